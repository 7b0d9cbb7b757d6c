// The main window's layout, the remembered choices and the rules that keep the prefecture
// list and its select-all box in step.
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QtTest>
#include <memory>

#include "app/dialogs.h"
#include "app/frm_main.h"
#include "app/window_settings.h"
#include "common/settings.h"
#include "gui_support.h"

namespace {

const std::string kIni = "kvx.ini";

} // namespace

class TestMainWindow : public QObject {
  Q_OBJECT

private:
  // The window each test builds through Open; cleanup destroys it before the next test's init
  // clears the home folder.
  std::unique_ptr<TFrmMain> window_;

  // Finds a child by object name and type, giving null when none matches, so each caller relies on
  // the name being right before it dereferences the result.
  template <class T> T* W(const char* name) const {
    return window_->findChild<T*>(QString::fromLatin1(name));
  }
  QListWidget* List() const { return W<QListWidget>("clstArea"); }

  // Creates and shows the window and waits for its settings to be applied.
  void Open() {
    window_ = std::make_unique<TFrmMain>(varunda::Adapters{});
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // QTRY retries until the current row is set, and the checks below read the list only after
    // that.
    QTRY_VERIFY(List()->currentRow() >= 0);
  }

  // "1" or "0" per list item.
  QString Checks() const {
    // One character per item in list order, so the string's length is the item count; a partially
    // checked item counts as '0'. For example, only the last of 47 checked gives 46 zeros then
    // '1'.
    QString checks;
    for (int i = 0; i < List()->count(); ++i) {
      checks += List()->item(i)->checkState() == Qt::Checked ? QLatin1Char('1') : QLatin1Char('0');
    }
    return checks;
  }

  // Maps rdShop1, rdShop2 and rdShop3 to 0, 1 and 2, the numbering SelShop uses in kvx.ini, and
  // gives -1 when none is checked.
  int CheckedShop() const {
    if (W<QRadioButton>("rdShop2")->isChecked())
      return 1;
    if (W<QRadioButton>("rdShop3")->isChecked())
      return 2;
    return W<QRadioButton>("rdShop1")->isChecked() ? 0 : -1;
  }

  // Toggles the check of item `row` with the keyboard, as a user would.
  void ToggleByUser(int row) {
    // Space toggles the current item only while the list has focus, so the row is made current and
    // focused first; a key press goes through the same path as a user rather than calling
    // setCheckState.
    List()->setCurrentRow(row);
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_Space);
  }

private slots:
  // Each test starts with no kvx.ini unless it writes one itself, which is what
  // freshStartWithoutSettingsFile relies on.
  void init() { vt::ClearHome(); }

  void cleanup() {
    window_.reset();
    // Drops answers a test queued but never used, then discards the record of shown boxes, so the
    // next test's counts start from zero.
    MessageBox::clearNextAnswers();
    MessageBox::takeShown();
  }

  // One row per widget: its object name, its geometry in window coordinates and a caption that
  // layout compares only for buttons and group boxes.
  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::newRow("grp01") << "grp01" << QRect(8, 16, 160, 88) << U(" コンビニ店舗の選択 ");
    QTest::newRow("rdShop1") << "rdShop1" << QRect(12, 20, 129, 17) << U(" セブンイレブン店舗");
    QTest::newRow("rdShop2") << "rdShop2" << QRect(12, 40, 129, 17) << U(" ローソン店舗");
    QTest::newRow("rdShop3") << "rdShop3" << QRect(12, 60, 129, 17) << U(" ファミリーマート店舗");
    QTest::newRow("clstArea") << "clstArea" << QRect(178, 32, 130, 196) << QString();
    QTest::newRow("btnAction") << "btnAction" << QRect(8, 138, 160, 28) << U("取得開始 (&R)");
    QTest::newRow("btnClear") << "btnClear" << QRect(8, 168, 160, 28) << U("クリア (&N)");
    QTest::newRow("btnCancel") << "btnCancel" << QRect(8, 198, 160, 28) << U("キャンセル (&C)");
    QTest::newRow("prgBar") << "prgBar" << QRect(0, 245, 317, 16) << QString();
  }

  void layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    Open();
    auto* widget = window_->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->geometry(), geometry);
    // qobject_cast gives null for other types, so the list and progress bar rows skip the caption
    // check.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
      QCOMPARE(button->text(), caption);
    if (auto* group = qobject_cast<QGroupBox*>(widget))
      QCOMPARE(group->title(), caption);
  }

  void selectAllBoxIsDrawnWhole() {
    // Where the design puts it (12 px from 14 down), but as tall as its square needs.
    Open();
    auto* box = W<QCheckBox>("chkArea");
    QCOMPARE(box->text(), U(" 都道府県の選択 :"));
    QCOMPARE(box->x(), 181);
    QCOMPARE(box->width(), 117);
    // The box may be taller than the design's 12 px, and no shorter than its size hint.
    QVERIFY(box->height() >= 12);
    QVERIFY(box->height() >= box->sizeHint().height());
    QStyleOptionButton option;
    option.initFrom(box);
    // The indicator's rect comes from the style in use, so the check holds whichever style draws
    // the box.
    const QRect square = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QVERIFY2(box->rect().contains(square), qPrintable(QStringLiteral("%1 px square in a %2 px box")
                                                          .arg(square.height())
                                                          .arg(box->height())));
    // The design rect's centre is at y (14 + 25) / 2 = 19; a taller box must stay centred there
    // within 1 px.
    QVERIFY(qAbs(box->geometry().center().y() - QRect(181, 14, 117, 12).center().y()) <= 1);
    // Its bottom must stay above the list's top at y 32, so growing the box cannot overlap the
    // list.
    QVERIFY(box->geometry().bottom() < W<QListWidget>("clstArea")->y());
  }

  void windowFrame() {
    Open();
    // The window system places the window, so a second copy does not cover the first.
    QVERIFY(!window_->testAttribute(Qt::WA_Moved));
    QCOMPARE(window_->windowTitle(), QStringLiteral("Varunda"));
    QCOMPARE(window_->size(), QSize(317, 261));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    QVERIFY(!window_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(window_->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(window_->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QCOMPARE(window_->font().pixelSize(), 12);
    QCOMPARE(List()->font().pixelSize(), 13);
    QCOMPARE(List()->count(), 47);
    QCOMPARE(List()->item(12)->text(), U("東京都"));
    QCOMPARE(List()->visualItemRect(List()->item(1)).height(), 16);
    QVERIFY(!List()->testAttribute(Qt::WA_InputMethodEnabled));
    QVERIFY(!W<QPushButton>("btnCancel")->isEnabled());
    auto* status = W<QLabel>("lblStatus");
    // Two ideographic spaces (U+3000), not an empty string.
    QCOMPARE(status->text(), U("\u3000\u3000"));
    // The label is right-aligned and its right edge, x plus width, sits at 308.
    QCOMPARE(status->geometry().x() + status->geometry().width(), 308);
    QCOMPARE(status->geometry().top(), 232);
    QVERIFY(status->alignment().testFlag(Qt::AlignRight));
    auto* dialog = W<QFileDialog>("saveDlg");
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->windowTitle(), U("取得情報の保存先を指定してください"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog->nameFilters(), QStringList{U("CSVファイル (*.csv)")});
    // Overwrite confirmation must stay on.
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(dialog->isSizeGripEnabled());
  }

  void tabStopsOnTheCheckedChain_data() {
    QTest::addColumn<QString>("chain");
    QTest::newRow("7-Eleven") << "rdShop1";
    QTest::newRow("Lawson") << "rdShop2";
    QTest::newRow("FamilyMart") << "rdShop3";
  }

  void tabStopsOnTheCheckedChain() {
    QFETCH(QString, chain);
    Open();
    // Tab and Backtab move focus only in the active window, so the test waits for it to be active.
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    auto* checked = window_->findChild<QRadioButton*>(chain);
    checked->click();
    // Into the group from either side: the checked button; out of it: the next control.
    W<QCheckBox>("chkArea")->setFocus();
    // Backtab from the select-all box enters the radio group at the checked button, not at its
    // first one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), checked);
    // Tab leaves the group at once, skipping the unchecked radio buttons.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), W<QCheckBox>("chkArea"));
    W<QPushButton>("btnClear")->setFocus(); // the cancel button is disabled: Tab wraps round
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), checked);
  }

  void currentPrefectureShowsAFocusRectangle() {
    Open();
    // The current item drawn with and without the focus.
    QStyleOptionViewItem option;
    option.initFrom(List());
    option.widget = List();
    // The flag follows the style, as the list's own painting would.
    option.showDecorationSelected =
        List()->style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, List());
    // Row height 16, as windowFrame checks for item rows.
    option.rect = QRect(0, 0, 120, 16);
    option.state |= QStyle::State_Selected | QStyle::State_Active;
    option.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
    const QModelIndex index = List()->model()->index(3, 0);
    // Paints item 3 onto a white image with the focus flag set or cleared; the copy leaves the
    // shared option unchanged between the two drawings.
    auto draw = [&](bool focus) {
      QImage image(option.rect.size(), QImage::Format_ARGB32);
      image.fill(Qt::white);
      QStyleOptionViewItem o = option;
      o.state.setFlag(QStyle::State_HasFocus, focus);
      QPainter painter(&image);
      List()->itemDelegate()->paint(&painter, o, index);
      return image;
    };
    // The frame runs round the whole item, also down its right edge, and stands out from the
    // highlight (Fusion's own mark there is a shade darker, which nobody sees).
    const QImage focused = draw(true);
    const QImage unfocused = draw(false);
    // Counts rows whose rightmost pixel (x 119) changes lightness by 64 or more between the
    // focused and unfocused drawings.
    int frame = 0;
    for (int y = 0; y < option.rect.height(); ++y) {
      const int x = option.rect.width() - 1;
      frame +=
          std::abs(QColor(focused.pixel(x, y)).lightness() - QColor(unfocused.pixel(x, y)).lightness()) >= 64;
    }
    // At least a third of the height must differ: 16 / 3 gives 5 rows.
    QVERIFY2(frame >= option.rect.height() / 3, qPrintable(QString::number(frame)));
  }

  void freshStartWithoutSettingsFile() {
    Open();
    QCOMPARE(CheckedShop(), 0);
    QCOMPARE(Checks(), QString(47, QLatin1Char('0')));
    QCOMPARE(List()->currentRow(), 0);
    QVERIFY(!W<QCheckBox>("chkArea")->isChecked());
  }

  // Each row gives the file's bytes and the shop, the checks, the select-all state and the current
  // row expected after Open; the current row is expected to be the first checked item, or 0 when
  // none is.
  void loadSettings_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("shop");
    QTest::addColumn<QString>("checks");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<int>("highlighted");
    const QString zeros(47, QLatin1Char('0'));
    const QString all(47, QLatin1Char('1'));
    const QString okinawa = QString(46, QLatin1Char('0')) + QLatin1Char('1');
    // A SelArea shorter than the list checks its first items and leaves the rest unchecked.
    const QString ten = QString(10, QLatin1Char('1')) + QString(37, QLatin1Char('0'));
    QTest::newRow("FamilyMart, all prefectures")
        << QByteArray("[Config]\r\nSelShop=2\r\nSelArea=" + all.toLatin1() + "\r\n") << 2 << all << true << 0;
    QTest::newRow("only Okinawa") << QByteArray("[Config]\r\nSelShop=1\r\nSelArea=" + okinawa.toLatin1() +
                                                "\r\n")
                                  << 1 << okinawa << false << 46;
    QTest::newRow("ten ones") << QByteArray("[Config]\r\nSelArea=1111111111\r\n") << 0 << ten << false << 0;
    // SelShop 7 falls back to 0. In "0x1" the 'x' counts as unchecked, so only item 2 is checked
    // and becomes the current row.
    QTest::newRow("shop out of range, stray characters")
        << QByteArray("[Config]\r\nSelShop=7\r\nSelArea=0x1\r\n") << 0
        << QString(QStringLiteral("001") + zeros.left(44)) << false << 2;
    // A non-numeric SelShop falls back to 0; the two characters past the 47th are ignored, so
    // every item is checked and the box with them.
    QTest::newRow("shop not a number, area longer than the list")
        << QByteArray("[Config]\r\nSelShop=abc\r\nSelArea=" + all.toLatin1() + "01\r\n") << 0 << all << true
        << 0;
    QTest::newRow("file without the keys") << QByteArray("[Other]\r\nx=1\r\n") << 0 << zeros << false << 0;
  }

  void loadSettings() {
    QFETCH(QByteArray, ini);
    QFETCH(int, shop);
    QFETCH(QString, checks);
    QFETCH(bool, selectAll);
    QFETCH(int, highlighted);
    // Written before Open so the window reads it when it starts.
    vt::WriteBytes(vt::Home() / kIni, ini.toStdString());
    Open();
    QCOMPARE(CheckedShop(), shop);
    QCOMPARE(Checks(), checks);
    QCOMPARE(W<QCheckBox>("chkArea")->isChecked(), selectAll);
    QCOMPARE(List()->currentRow(), highlighted);
  }

  void selectAllBoxChecksAndClearsTheList() {
    Open();
    QApplication::setActiveWindow(window_.get());
    auto* box = W<QCheckBox>("chkArea");
    // The current row and focus are moved away first, so the test can see the click bring both
    // back.
    List()->setCurrentRow(20);
    W<QPushButton>("btnAction")->setFocus();
    box->click();
    // One click checks every item; the second clears every item, and both make row 0 current and
    // focus the list.
    QCOMPARE(Checks(), QString(47, QLatin1Char('1')));
    QCOMPARE(List()->currentRow(), 0);
    QTRY_VERIFY(List()->hasFocus());

    List()->setCurrentRow(20);
    W<QPushButton>("btnAction")->setFocus();
    box->click();
    QCOMPARE(Checks(), QString(47, QLatin1Char('0')));
    QCOMPARE(List()->currentRow(), 0);
    QTRY_VERIFY(List()->hasFocus());
  }

  void itemChecksKeepTheSelectAllBoxInStep() {
    // Every item but the last checked by hand: the box stays unchecked.
    QString checks = QString(46, QLatin1Char('1')) + QLatin1Char('0');
    // 46 ones then a '0': all checked except the last.
    vt::WriteBytes(vt::Home() / kIni, "[Config]\r\nSelArea=" + checks.toStdString() + "\r\n");
    Open();
    QApplication::setActiveWindow(window_.get());
    auto* box = W<QCheckBox>("chkArea");
    QVERIFY(!box->isChecked());

    // Checking the last unchecked item makes the list full, which checks the box.
    ToggleByUser(46); // the last unchecked one
    QVERIFY(box->isChecked());
    QCOMPARE(Checks(), QString(47, QLatin1Char('1')));

    // Unchecking one item of a full list unchecks the box but leaves the other 46 items checked.
    ToggleByUser(5); // one of a full list
    QVERIFY(!box->isChecked());
    checks = QString(47, QLatin1Char('1'));
    checks[5] = QLatin1Char('0');
    QCOMPARE(Checks(), checks);
  }

  void clearAsksFirst() {
    const std::string ini = "[Config]\r\nSelShop=2\r\nSelArea=" + std::string(47, '1') + "\r\n";
    vt::WriteBytes(vt::Home() / kIni, ini);
    Open();
    // A row other than 0, so the test can tell whether answering No left it alone.
    List()->setCurrentRow(9);

    // Each queued answer is taken by the next box shown.
    MessageBox::setNextAnswer(QMessageBox::No);
    W<QPushButton>("btnClear")->click();
    auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].caption, U("変更確認"));
    QCOMPARE(shown[0].text, U("設定した条件を初期化します。\nよろしいですか？"));
    QCOMPARE(shown[0].icon, QMessageBox::Question);
    QCOMPARE(shown[0].defaultButton, QMessageBox::Yes);
    QCOMPARE(CheckedShop(), 2);
    QCOMPARE(Checks(), QString(47, QLatin1Char('1')));
    QVERIFY(W<QCheckBox>("chkArea")->isChecked());
    QCOMPARE(List()->currentRow(), 9);

    // Yes restores the fresh-start state: the first shop, nothing checked, row 0 and the box
    // unchecked.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    W<QPushButton>("btnClear")->click();
    QCOMPARE(CheckedShop(), 0);
    QCOMPARE(Checks(), QString(47, QLatin1Char('0')));
    QVERIFY(!W<QCheckBox>("chkArea")->isChecked());
    QCOMPARE(List()->currentRow(), 0);
    QCOMPARE(vt::ReadBytes(vt::Home() / kIni), ini); // written only when the window closes
  }

  void closeWritesTheChoicesAndKeepsTheRestOfTheFile() {
    const std::string services =
        "; hosts for the local simulator\r\n[Services]\r\nLawson=127.0.0.1:8443\r\n\r\n";
    // The [Config] section sits between two others, so the test checks that the text on both sides
    // survives the write.
    vt::WriteBytes(vt::Home() / kIni,
                   services + "[Config]\r\nSelShop=0\r\nSelArea=\r\n[Extra]\r\nKeep=me\r\n");
    Open();
    // rdShop2 is saved as SelShop 1; items 12 and 13 give 12 zeros, "11", then 33 zeros, 47
    // characters in all.
    W<QRadioButton>("rdShop2")->click();
    ToggleByUser(12); // 東京都
    ToggleByUser(13); // 神奈川県
    QVERIFY(window_->close());

    const std::string written = vt::ReadBytes(vt::Home() / kIni);
    // rfind from position 0 is a starts-with test: the file must begin with the services block
    // unchanged, its comment line included.
    QVERIFY2(written.rfind(services, 0) == 0, written.c_str());
    QVERIFY(written.find("[Extra]\r\nKeep=me\r\n") != std::string::npos);
    const auto choices = varunda::ui::ReadWindowChoices(vt::Home() / kIni);
    QVERIFY(choices.has_value());
    QCOMPARE(choices->selShop, 1LL);
    QCOMPARE(choices->selArea, std::string(12, '0') + "11" + std::string(33, '0'));
    // The value must appear in the file as a literal SelArea line ending in CRLF.
    QVERIFY(written.find("SelArea=" + choices->selArea + "\r\n") != std::string::npos);
  }

  void closeWithAnUnwritableSettingsFileReportsItAndStillCloses() {
    // A folder where the file should be: it cannot be written.
    std::filesystem::create_directories(vt::Home() / kIni / "x");
    Open();
    // The answer for the error box the failed write shows.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // Close still succeeds after the failed write.
    QVERIFY(window_->close());
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Critical);
    // The message names the absolute path of the file.
    const QString path = QString::fromStdString((std::filesystem::absolute(vt::Home()) / kIni).string());
    QCOMPARE(shown[0].text, path + U(" に書き込めません"));
  }
};

// Creates the application and runs each private slot in order, with init before it and cleanup
// after it.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
