// What a user on any desktop sees of Qt's own parts: the boxes' buttons and the save dialog
// in Japanese, box titles exactly as the program sets them, nothing cut short, our own icon.
// The boxes and the dialog are shown for real here, not answered through the test seams.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <functional>

#include "app/app_setup.h"
#include "common/codepage.h"
#include "app/dialogs.h"
#include "app/frm_main.h"
#include "app/window_font.h"
#include "common/sjis.h"
#include "gui_support.h"
#include "run/run_state.h"

namespace {

// Texts of the visible buttons of `parent`'s button boxes, sorted (the order on screen is the
// desktop style's).
QStringList ButtonTexts(const QWidget* parent) {
  QStringList texts;
  for (auto* box : parent->findChildren<QDialogButtonBox*>()) {
    for (QAbstractButton* button : box->buttons()) {
      if (button->isVisible())
        texts << button->text();
    }
  }
  texts.sort();
  return texts;
}

// Every visible label and button of `window` shows its whole text.
QStringList CutShort(const QWidget* window) {
  QStringList cut;
  for (auto* label : window->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty() || label->wordWrap())
      continue;
    if (label->sizeHint().width() > label->width())
      cut << label->text();
  }
  for (auto* button : window->findChildren<QPushButton*>()) {
    if (button->isVisible() && button->sizeHint().width() > button->width())
      cut << button->text();
  }
  return cut;
}

// True when the text has no ASCII letters, access keys such as "(&S)" aside: an untranslated
// Qt text would have them.
bool Japanese(QString text) {
  text.remove(QRegularExpression(QStringLiteral("\\(&[A-Za-z]\\)")));
  for (QChar c : text) {
    if (c.unicode() < 0x80 && c.isLetter())
      return false;
  }
  return !text.isEmpty();
}

} // namespace

class TestJapaneseDesktop : public QObject {
  Q_OBJECT

private:
  // Runs `look` on the next modal window other than `over` once it is up, from the event
  // loop the code under test enters to show it; `look` must close it. Gives up after five
  // seconds.
  static void WhenModal(std::function<void(QWidget*)> look, QWidget* over = nullptr) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, look, over, tries = 0]() mutable {
      QWidget* modal = QApplication::activeModalWidget();
      const bool up = modal != nullptr && modal != over && modal->isVisible();
      if (!up && ++tries < 500)
        return;
      timer->stop();
      timer->deleteLater();
      if (up)
        look(modal);
    });
    timer->start();
  }

private slots:
  void initTestCase() {
    QVERIFY(varunda::ui::SetUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())));
  }

  void init() { vt::ClearHome(); }

  void boxes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("defaultButton");
    const QStringList ok{QStringLiteral("OK")};
    QStringList yesNo{U("はい(&Y)"), U("いいえ(&N)")};
    yesNo.sort();
    QTest::newRow("error, information kind") << 0 << QStringLiteral("Error") << ok << QStringLiteral("OK");
    QTest::newRow("settings error, stop kind") << 1 << QStringLiteral("Error") << ok << QStringLiteral("OK");
    QTest::newRow("cancel question") << 2 << U("中断確認") << yesNo << U("はい(&Y)");
    QTest::newRow("close question") << 2 << U("終了確認") << yesNo << U("はい(&Y)");
    QTest::newRow("clear question") << 2 << U("変更確認") << yesNo << U("はい(&Y)");
    QTest::newRow("end question, No preselected") << 3 << U("処理終了") << yesNo << U("いいえ(&N)");
  }

  void boxes() {
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(QStringList, buttons);
    QFETCH(QString, defaultButton);
    QWidget owner;
    owner.setFont(varunda::ui::JapaneseFont(12));
    QString title;
    QFont font;
    QStringList shownButtons;
    QString shownDefault;
    QStringList cut;
    WhenModal([&](QWidget* box) {
      title = box->windowTitle();
      font = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->font();
      shownButtons = ButtonTexts(box);
      auto* message = qobject_cast<QMessageBox*>(box);
      if (message != nullptr && message->defaultButton() != nullptr)
        shownDefault = message->defaultButton()->text();
      cut = CutShort(box);
      message->escapeButton()->click();
    });
    const QString text = U("取得処理を中断します。\nよろしいですか？");
    switch (kind) {
    case 0:
      MessageBox::Information(&owner, caption, text);
      break;
    case 1:
      MessageBox::Critical(&owner, caption, text);
      break;
    default:
      QVERIFY(!MessageBox::Question(&owner, caption, text, kind == 3));
      break;
    }
    QCOMPARE(title, caption);
    // In the window's face, not the desktop's.
    QCOMPARE(font.families(), owner.font().families());
    QCOMPARE(font.pixelSize(), 12);
    QCOMPARE(shownButtons, buttons);
    QCOMPARE(shownDefault, defaultButton);
    QCOMPARE(cut, QStringList());
  }

  void noNameIsAppendedToTitles() {
    // Qt appends the application's display name to every title the window system shows,
    // once one is set; what it falls back to then follows the application name.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("probe"));
    const QString display = QGuiApplication::applicationDisplayName();
    QCoreApplication::setApplicationName(name);
    QCOMPARE(display, QStringLiteral("probe"));
    TFrmMain window(varunda::Adapters{});
    QCOMPARE(window.windowTitle(), QStringLiteral("Varunda"));
  }

  void saveDialogSpeaksJapanese() {
    TFrmMain window(varunda::Adapters{});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* dialog = window.findChild<QFileDialog*>(QStringLiteral("saveDlg"));
    QVERIFY(dialog != nullptr);
    const auto existing = vt::Home() / "existing.csv";
    vt::WriteBytes(existing, "x\r\n");
    dialog->setDirectory(QString::fromStdString(vt::Home().string()));

    std::filesystem::create_directories(vt::Home() / "folder");
    QStringList buttons;
    QStringList labels;
    QStringList columns; // what the list shows of the folder and of the file
    QStringList cut;
    QString question;
    QStringList questionButtons;
    bool dialogStayed = false;
    WhenModal([&](QWidget* shown) {
      buttons = ButtonTexts(shown);
      for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
        labels << shown->findChild<QLabel*>(QString::fromLatin1(name))->text();
      cut = CutShort(shown);
      auto* list = shown->findChild<QTreeView*>(QStringLiteral("treeView"));
      QAbstractItemModel* model = list->model();
      // The folder is read in the background.
      const bool listed = QTest::qWaitFor([&] { return model->rowCount(list->rootIndex()) >= 2; }, 5000);
      if (!listed)
        columns << QStringLiteral("(the folder was not listed)");
      for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
        for (int column = 1; column < model->columnCount(list->rootIndex()); ++column) {
          const QString shownText = model->index(row, column, list->rootIndex()).data().toString();
          if (!shownText.isEmpty())
            columns << shownText;
        }
      }
      // Choosing a file that is there brings the overwrite question, in Japanese too.
      shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("existing.csv"));
      WhenModal(
          [&, shown](QWidget* box) {
            question = qobject_cast<QMessageBox*>(box)->text();
            questionButtons = ButtonTexts(box);
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::No)->click();
            QTimer::singleShot(50, shown, [&, shown] {
              dialogStayed = shown->isVisible();
              qobject_cast<QDialog*>(shown)->reject();
            });
          },
          shown);
      QMetaObject::invokeMethod(shown, "accept", Qt::QueuedConnection);
    });
    QCOMPARE(FileDialog::getSaveFileName(*dialog, U("セブンイレブン店舗情報.csv")), QString());

    QStringList saveCancel{U("保存(&S)"), U("キャンセル")};
    saveCancel.sort();
    QCOMPARE(buttons, saveCancel);
    QCOMPARE(labels.size(), 3);
    for (const QString& label : labels)
      QVERIFY2(Japanese(label), qPrintable(label));
    QCOMPARE(cut, QStringList());
    // Size, type and date of "folder" and "existing.csv", whatever the desktop's language.
    QVERIFY2(columns.size() >= 5, qPrintable(columns.join(QLatin1Char('|'))));
    QVERIFY2(columns.contains(U("フォルダー")), qPrintable(columns.join(QLatin1Char('|'))));
    for (const QString& column : columns) {
      QString text = column;
      text.remove(QStringLiteral("CSV")); // the file type's name
      QVERIFY2(!QRegularExpression(QStringLiteral("[A-Za-z]")).match(text).hasMatch(), qPrintable(column));
    }
    QVERIFY2(question.contains(U("existing.csv")) && Japanese(QString(question).remove(U("existing.csv"))),
             qPrintable(question));
    QStringList yesNo{U("はい(&Y)"), U("いいえ(&N)")};
    yesNo.sort();
    QCOMPARE(questionButtons, yesNo);
    QVERIFY(dialogStayed); // No keeps the dialog open for another name
  }

  void longestStatusFits() {
    // The widest status a run shows: the longest chain and prefecture names, four-digit
    // counts (a prefecture has at most a few thousand stores of one chain).
    TFrmMain window(varunda::Adapters{});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.findChild<QRadioButton*>(QStringLiteral("rdShop3"))->setChecked(true);
    window.ShowFetchCount(varunda::FetchProgress{varunda::DecodeUtf8("鹿児島県"), 9999, 9999});
    auto* status = window.findChild<QLabel*>(QStringLiteral("lblStatus"));
    QVERIFY(status->text().contains(U("ファミリーマート店舗 - 鹿児島県 : 9999/9999件")));
    QCOMPARE(CutShort(&window), QStringList());
  }

  void windowIconIsOurOwn() {
    TFrmMain window(varunda::Adapters{});
    const QIcon icon = window.windowIcon();
    QVERIFY(!icon.isNull());
    const auto sizes = icon.availableSizes();
    QVERIFY(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(48, 48)));
    QVERIFY(!icon.pixmap(32).toImage().isNull());
  }
};

QTEST_MAIN(TestJapaneseDesktop)
#include "test_japanese_desktop.moc"
