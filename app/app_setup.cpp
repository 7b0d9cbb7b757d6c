#include "app/app_setup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// The resource initialiser lives in the global namespace; the library is static, so the
// linker keeps the icons only when this is called.
static void InitResources() { Q_INIT_RESOURCE(varunda); }

namespace varunda::ui {

QIcon WindowIcon() {
  InitResources();
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64})
    icon.addFile(QStringLiteral(":/icons/varunda-%1.png").arg(size), QSize(size, size));
  return icon;
}

bool SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Varunda"));
  // No display name: Qt would append it to every window title ("中断確認 — Varunda"), and a
  // narrow box then shows its own caption cut short. The main window is titled "Varunda" anyway.
  QApplication::setApplicationVersion(QStringLiteral(VARUNDA_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("varunda"));
  QApplication::setWindowIcon(WindowIcon());

  // The window speaks Japanese only, so Qt's own texts (はい / いいえ on the boxes, the save
  // dialog, its overwrite question) are Japanese whatever the desktop's language is.
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  auto* translator = new QTranslator(&app);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qtbase_ja"), folder)) {
    qWarning("Qt's Japanese translations (qtbase_ja.qm) are missing from %s", qUtf8Printable(folder));
    delete translator;
    return false;
  }
  QApplication::installTranslator(translator);
  return true;
}

} // namespace varunda::ui
