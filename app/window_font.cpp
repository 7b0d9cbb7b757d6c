#include "app/window_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace varunda::ui {

QString JapaneseFontFamily() {
  static const QString chosen = [] {
    const QStringList installed = QFontDatabase::families();
    // "ＭＳ Ｐゴシック" is the Windows face the layout was measured with; IPA P Gothic keeps
    // its widths, so captions fit the same boxes.
    const QString preferred[] = {QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                                 QStringLiteral("IPAPGothic"), QString::fromUtf8("IPA Pゴシック")};
    for (const QString& family : preferred) {
      if (installed.contains(family, Qt::CaseInsensitive))
        return family;
    }
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    return japanese.isEmpty() ? QString() : japanese.first();
  }();
  return chosen;
}

QFont JapaneseFont(int pixels) {
  QFont font;
  const QString family = JapaneseFontFamily();
  if (!family.isEmpty())
    font.setFamilies({family});
  font.setPixelSize(pixels);
  return font;
}

} // namespace varunda::ui
