// Starting, cancelling, closing during and ending a run, driven through the real window with
// a fake chain adapter on the worker thread.
#include <QCheckBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/dialogs.h"
#include "app/frm_main.h"
#include "app/window_settings.h"
#include "common/codepage.h"
#include "common/fnv.h"
#include "common/sjis.h"
#include "gui_support.h"
#include "run/csv_writer.h"
#include "run/outcome.h"
#include "run/resume_state.h"

namespace {

const char* const kChoiceNames[] = {"chkArea", "clstArea", "rdShop1",   "rdShop2",
                                    "rdShop3", "grp01",    "btnAction", "btnClear"};

} // namespace

class TestRunControl : public QObject {
  Q_OBJECT

public slots:
  void openUrl(const QUrl& url) { opened_.append(url); }

private:
  std::unique_ptr<vt::FakeChain> chain_;
  std::unique_ptr<TFrmMain> window_;
  QList<QUrl> opened_;

  template <class T> T* W(const char* name) const {
    return window_->findChild<T*>(QString::fromLatin1(name));
  }
  QString Status() const { return W<QLabel>("lblStatus")->text(); }
  QProgressBar* Bar() const { return W<QProgressBar>("prgBar"); }

  void Open(const char* chain, std::initializer_list<int> rows) {
    window_ = std::make_unique<TFrmMain>(chain_->MakeAdapters());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QTRY_VERIFY(W<QListWidget>("clstArea")->currentRow() >= 0);
    W<QRadioButton>(chain)->click();
    for (int row : rows)
      W<QListWidget>("clstArea")->item(row)->setCheckState(Qt::Checked);
  }

  // Idle: every choice enabled and only the cancel button disabled; running is the inverse.
  bool InState(bool running) const {
    for (const char* name : kChoiceNames) {
      if (W<QWidget>(name)->isEnabled() == running)
        return false;
    }
    return W<QPushButton>("btnCancel")->isEnabled() == running;
  }
  bool Idle() const { return InState(false) && QApplication::overrideCursor() == nullptr; }
  // A confirmed cancel or close waits for the worker: the window says for how long at most,
  // and the cancel button now offers to break the request off.
  bool Stopping() const {
    for (const char* name : kChoiceNames) {
      if (W<QWidget>(name)->isEnabled())
        return false;
    }
    auto* cancel = W<QPushButton>("btnCancel");
    return cancel->isEnabled() && cancel->text() == U("今すぐ中断 (&C)") && QApplication::overrideCursor() != nullptr &&
           Status().startsWith(U("中断しています…（通信の終了まで最長 "));
  }
  bool Running() const {
    return InState(true) && QApplication::overrideCursor() != nullptr &&
           QApplication::overrideCursor()->shape() == Qt::BusyCursor;
  }

  std::filesystem::path Out(const char* name) const { return vt::Home() / name; }

  void Start(const std::filesystem::path& file) {
    FileDialog::setNextFileName(QString::fromStdString(file.string()));
    W<QPushButton>("btnAction")->click();
  }

  static void ExpectBoxes(const QList<MessageBox::Shown>& shown, const QStringList& captions,
                          const QStringList& texts) {
    QStringList gotCaptions;
    QStringList gotTexts;
    for (const auto& box : shown) {
      gotCaptions << box.caption;
      gotTexts << box.text;
    }
    QCOMPARE(gotCaptions, captions);
    QCOMPARE(gotTexts, texts);
  }

private slots:
  void init() {
    vt::ClearHome();
    chain_ = std::make_unique<vt::FakeChain>();
    opened_.clear();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
  }

  void cleanup() {
    chain_->Open();
    window_.reset();
    chain_.reset();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    MessageBox::clearNextAnswers();
    MessageBox::takeShown();
    FileDialog::clearNextFileNames();
    while (QApplication::overrideCursor() != nullptr)
      QApplication::restoreOverrideCursor();
  }

  void startWithoutPrefectureIsRefused() {
    Open("rdShop2", {});
    MessageBox::setNextAnswer(QMessageBox::Ok);
    W<QPushButton>("btnAction")->click();
    const auto shown = MessageBox::takeShown();
    ExpectBoxes(shown, {QStringLiteral("Error")}, {U("取得する都道府県は1つ以上を指定してください。")});
    QCOMPARE(shown[0].icon, QMessageBox::Information);
    QVERIFY(window_->saveFileName().isEmpty()); // no dialog was offered
    QVERIFY(Idle());
    QVERIFY(W<QRadioButton>("rdShop2")->isChecked());
  }

  void proposedFileNamePerChain_data() {
    QTest::addColumn<QString>("chain");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("7-Eleven") << "rdShop1" << U("セブンイレブン店舗情報.csv");
    QTest::newRow("Lawson") << "rdShop2" << U("ローソン店舗情報.csv");
    QTest::newRow("FamilyMart") << "rdShop3" << U("ファミリーマート店舗情報.csv");
  }

  void proposedFileNamePerChain() {
    QFETCH(QString, chain);
    QFETCH(QString, proposed);
    Open(chain.toLatin1().constData(), {3});
    FileDialog::setNextFileName(QString()); // the user cancels the dialog
    W<QPushButton>("btnAction")->click();
    QCOMPARE(FileDialog::lastProposedName(), proposed);
    QVERIFY(Idle());
    QVERIFY(MessageBox::takeShown().isEmpty());
    QVERIFY(chain_->calls().isEmpty());
  }

  void chosenNameGetsTheCsvExtension_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("other extension") << "a.txt"
                                     << "a.txt.csv";
    QTest::newRow("no extension") << "list"
                                  << "list.csv";
    QTest::newRow("mixed case kept") << "A.Csv"
                                     << "A.Csv";
    QTest::newRow("upper case kept") << "x.CSV"
                                     << "x.CSV";
    QTest::newRow("dot in a folder name only") << "v1.0/list"
                                               << "v1.0/list.csv";
  }

  void chosenNameGetsTheCsvExtension() {
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    std::filesystem::create_directories(vt::Home() / "v1.0");
    chain_->storesPerPrefecture = 0;
    Open("rdShop1", {0});
    MessageBox::setNextAnswer(QMessageBox::Ok);
    Start(vt::Home() / typed.toStdString());
    QTRY_VERIFY(Idle());
    const auto expected = vt::Home() / saved.toStdString();
    QCOMPARE(window_->saveFileName(), QString::fromStdString(expected.string()));
    QVERIFY(std::filesystem::exists(expected));
    QCOMPARE(vt::CsvLines(expected),
             std::vector<std::string>{varunda::HeaderLine(varunda::Chain::SevenEleven)});
  }

  void existingFileIsReplacedButAnUndeletableOneRefused() {
    // A folder in the file's place cannot be removed: refused before anything changes.
    std::filesystem::create_directories(Out("busy.csv") / "inside");
    Open("rdShop3", {0});
    MessageBox::setNextAnswer(QMessageBox::Ok);
    Start(Out("busy.csv"));
    const auto shown = MessageBox::takeShown();
    ExpectBoxes(shown, {QStringLiteral("Error")},
                {U("選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。")});
    QVERIFY(Idle());
    QCOMPARE(Status(), U("\u3000\u3000"));
    QVERIFY(chain_->calls().isEmpty());
    QVERIFY(std::filesystem::is_directory(Out("busy.csv") / "inside"));

    // An ordinary file of that name is removed and the run writes a new one.
    vt::WriteBytes(Out("old.csv"), "old content that must go\r\n");
    MessageBox::setNextAnswer(QMessageBox::No);
    Start(Out("old.csv"));
    QTRY_VERIFY(Idle());
    QCOMPARE(vt::CsvLines(Out("old.csv")).size(), std::size_t{2});
    QCOMPARE(vt::CsvLines(Out("old.csv"))[0], varunda::HeaderLine(varunda::Chain::FamilyMart));
  }

  void anInterruptedRunIsContinuedOnlyWhenAskedAndOnlyWithItsChoices() {
    Open("rdShop1", {0, 1, 2});
    MessageBox::setNextAnswer(QMessageBox::No); // for the closing question
    Start(Out("whole.csv"));
    QTRY_VERIFY(Idle());
    const std::string whole = vt::ReadBytes(Out("whole.csv"));
    const std::vector<std::string> lines = vt::CsvLines(Out("whole.csv"));
    QCOMPARE(lines.size(), std::size_t{4});

    // A run killed in its third prefecture: two prefectures' lines and part of a third.
    std::string done;
    for (std::size_t i = 0; i < 3; ++i)
      done += lines[i] + "\r\n";
    varunda::ResumeState record;
    record.indexes = {0, 1, 2};
    record.done = {{0, true}, {1, true}};
    record.length = done.size();
    record.fingerprint = varunda::Fnv1a64(done);
    record.tally.storesWritten = 2;
    const auto part = Out("cut.csv.part");
    const auto recordFile = Out("cut.csv.resume");
    vt::WriteBytes(part, done + "\"half a line");
    vt::WriteBytes(recordFile, varunda::ResumeStateText(record));
    const QString cut = QString::fromStdString(Out("cut.csv").string());
    const QString question = U("前回中断した取得の続きから再開しますか？");
    const int callsBefore = static_cast<int>(chain_->calls().size());
    MessageBox::takeShown();

    // No: the leftover stays and the run is refused as for any leftover.
    MessageBox::setNextAnswer(QMessageBox::No);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    Start(Out("cut.csv"));
    ExpectBoxes(MessageBox::takeShown(), {U("再開確認"), QStringLiteral("Error")},
                {question, cut + U(".part が残っています（以前の実行の途中までの内容です）。移動するか削除してから実行してください。")});
    // Another chain: refused without the question, saying why.
    W<QRadioButton>("rdShop2")->click();
    MessageBox::setNextAnswer(QMessageBox::Ok);
    Start(Out("cut.csv"));
    const auto refused = MessageBox::takeShown();
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused[0].text.contains(U("別の選択で取得したもの")), qPrintable(refused[0].text));
    QVERIFY2(refused[0].text.contains(U("チェーンが違います（前回 seven-eleven、今回 lawson）")),
             qPrintable(refused[0].text));
    QVERIFY(Idle());
    QCOMPARE(static_cast<int>(chain_->calls().size()), callsBefore);
    QCOMPARE(vt::ReadBytes(part), done + "\"half a line");

    // Yes: only the third prefecture is asked for, and the file is the uninterrupted run's.
    W<QRadioButton>("rdShop1")->click();
    MessageBox::setNextAnswer(QMessageBox::Yes);
    MessageBox::setNextAnswer(QMessageBox::No); // for the closing question
    Start(Out("cut.csv"));
    QTRY_VERIFY(Idle());
    ExpectBoxes(MessageBox::takeShown(), {U("再開確認"), U("処理終了")},
                {question, U("情報の取得が完了しました。\n保存したファイルを開きますか？")});
    QCOMPARE(chain_->calls().mid(callsBefore), QStringList{QStringLiteral("03")});
    QCOMPARE(vt::ReadBytes(Out("cut.csv")), whole);
    QVERIFY(!std::filesystem::exists(part));
    QVERIFY(!std::filesystem::exists(recordFile));
  }

  void runStepsThroughThreePrefectures() {
    chain_->holdAfterStore = true;
    Open("rdShop1", {0, 12, 46});
    MessageBox::setNextAnswer(QMessageBox::No); // for the closing question
    Start(Out("seven.csv"));
    QVERIFY(Running());
    QCOMPARE(Status(), U("ページ情報取得中です。しばらくお待ちください。"));

    const char* names[] = {"北海道", "東京都", "沖縄県"};
    for (int i = 0; i < 3; ++i) {
      QTRY_COMPARE(Status(), U("セブンイレブン店舗 - ") + U(names[i]) + U(" : 1/1件 取得中..."));
      QCOMPARE(Bar()->maximum(), 3);
      QCOMPARE(Bar()->value(), i + 1);
      QVERIFY(Running());
      chain_->Step();
    }
    QTRY_VERIFY(Idle());
    const auto shown = MessageBox::takeShown();
    ExpectBoxes(shown, {U("処理終了")}, {U("情報の取得が完了しました。\n保存したファイルを開きますか？")});
    QCOMPARE(shown[0].icon, QMessageBox::Question);
    QCOMPARE(shown[0].defaultButton, QMessageBox::No);
    QVERIFY(opened_.isEmpty());
    QCOMPARE(Status(), QString());
    QCOMPARE(Bar()->value(), 0);
    QCOMPARE(chain_->calls(),
             (QStringList{QStringLiteral("01"), QStringLiteral("13"), QStringLiteral("47")}));
    const auto lines = vt::CsvLines(Out("seven.csv"));
    QCOMPARE(lines.size(), std::size_t{4});
    QVERIFY(lines[3].rfind("\"47-1\",", 0) == 0);
    QVERIFY(!std::filesystem::exists(vt::Home() / "tmp.dat"));
  }

  void lawsonCountingAndFetchTexts() {
    chain_->countFirst = true;
    chain_->holdAfterStore = true;
    chain_->storesPerPrefecture = 12;
    Open("rdShop2", {25});
    MessageBox::setNextAnswer(QMessageBox::No);
    Start(Out("lawson.csv"));
    QTRY_COMPARE(Status(), U("ローソン店舗 - 京都府 : 店舗数をカウント中..."));
    chain_->Step();
    QTRY_COMPARE(Status(), U("ローソン店舗 - 京都府 : 1/12件 取得中..."));
    chain_->Open();
    QTRY_VERIFY(Idle());
    QCOMPARE(chain_->calls(), QStringList{U("京都府")});
    QCOMPARE(vt::CsvLines(Out("lawson.csv")).size(), std::size_t{13});
  }

  void cancelAnsweredNoThenYes() {
    chain_->holdAfterStore = true;
    chain_->storesPerPrefecture = 2;
    Open("rdShop3", {0, 2});
    Start(Out("famima.csv"));
    // At once after the start, before the worker has reported anything, a click is a cancel
    // request, not the end of the run.
    MessageBox::setNextAnswer(QMessageBox::No);
    W<QPushButton>("btnCancel")->click();
    ExpectBoxes(MessageBox::takeShown(), {U("中断確認")}, {U("取得処理を中断します。\nよろしいですか？")});
    QVERIFY(Running());
    QTRY_COMPARE(Status(), U("ファミリーマート店舗 - 北海道 : 1/2件 取得中..."));

    MessageBox::setNextAnswer(QMessageBox::No);
    W<QPushButton>("btnCancel")->click();
    ExpectBoxes(MessageBox::takeShown(), {U("中断確認")}, {U("取得処理を中断します。\nよろしいですか？")});
    QCOMPARE(window_->runPhase(), varunda::ui::RunPhase::Running);
    chain_->Step();
    QTRY_COMPARE(Status(), U("ファミリーマート店舗 - 北海道 : 2/2件 取得中..."));
    QVERIFY(Running());

    MessageBox::setNextAnswer(QMessageBox::Yes);
    W<QPushButton>("btnCancel")->click();
    QTRY_VERIFY(Idle());
    ExpectBoxes(MessageBox::takeShown(), {U("中断確認")}, {U("取得処理を中断します。\nよろしいですか？")});
    QCOMPARE(window_->runPhase(), varunda::ui::RunPhase::Idle);
    QCOMPARE(Status(), QString());
    QCOMPARE(chain_->calls(), QStringList{QStringLiteral("0")}); // 岩手県 never started
    QCOMPARE(vt::CsvLines(Out("famima.csv")).size(), std::size_t{3});
  }

  void aStopCanBeHurried() {
    // The worker hangs in a request that a stop request does not end, only an abort.
    varunda::test::WriteBytes(vt::Home() / "kvx.ini", "[Services]\r\nRequestTimeout=20\r\n");
    chain_->holdAfterStore = true;
    chain_->ignoreStop = true;
    chain_->endOnAbort = true;
    chain_->storesPerPrefecture = 3;
    Open("rdShop1", {0, 1});
    Start(Out("slow.csv"));
    QTRY_VERIFY(Status().contains(U("1/3件")));
    chain_->Step();
    QTRY_VERIFY(Status().contains(U("2/3件")));
    MessageBox::setNextAnswer(QMessageBox::Yes);
    W<QPushButton>("btnCancel")->click();
    QCOMPARE(MessageBox::takeShown().size(), 1);
    QVERIFY(Stopping());
    // The request's time-out and the pause kept after it (7-Eleven's second).
    QCOMPARE(Status(), U("中断しています…（通信の終了まで最長 21 秒）"));
    QTRY_VERIFY_WITH_TIMEOUT(Status() != U("中断しています…（通信の終了まで最長 21 秒）"), 10000);
    QVERIFY(Stopping()); // the count goes down and the worker still waits

    // No question this time: the user has already confirmed the stop.
    MessageBox::setNextAnswer(QMessageBox::No); // must stay unused
    W<QPushButton>("btnCancel")->click();
    QVERIFY(!W<QPushButton>("btnCancel")->isEnabled());
    QCOMPARE(Status(), U("中断しています…"));
    QTRY_VERIFY(Idle());
    QVERIFY(MessageBox::takeShown().isEmpty());
    QVERIFY(MessageBox::hasQueuedAnswers());
    MessageBox::clearNextAnswers();
    QCOMPARE(W<QPushButton>("btnCancel")->text(), U("キャンセル (&C)"));
    QCOMPARE(Status(), QString());
    QCOMPARE(chain_->calls(), QStringList{QStringLiteral("01")});
    // Every complete line stays: the header and the two stores written.
    const auto lines = vt::CsvLines(Out("slow.csv"));
    QCOMPARE(lines.size(), std::size_t{3});
    QVERIFY(lines[2].rfind("\"01-2\",", 0) == 0);
  }

  void theEndOfARunDismissesAnOpenQuestion_data() {
    QTest::addColumn<bool>("closing");
    QTest::newRow("cancel question") << false;
    QTest::newRow("close question") << true;
  }

  void theEndOfARunDismissesAnOpenQuestion() {
    // The run ends while the user still reads the question; the answer Yes comes after it.
    QFETCH(bool, closing);
    chain_->holdAfterStore = true;
    Open("rdShop2", {12});
    Start(Out("ended.csv"));
    QTRY_VERIFY(Status().contains(U("1/1件")));
    MessageBox::setNextAnswer(QMessageBox::Yes, [this] {
      chain_->Open();
      QTRY_COMPARE(window_->runPhase(), varunda::ui::RunPhase::Idle);
    });
    MessageBox::setNextAnswer(QMessageBox::No); // the end question, shown meanwhile
    if (closing)
      QVERIFY(!window_->close());
    else
      W<QPushButton>("btnCancel")->click();
    const QString question = closing ? U("終了確認") : U("中断確認");
    const QString asked = closing ? U("取得処理の実行中ですが終了しますか？") : U("取得処理を中断します。\nよろしいですか？");
    ExpectBoxes(MessageBox::takeShown(), {question, U("処理終了")},
                {asked, U("情報の取得が完了しました。\n保存したファイルを開きますか？")});
    // The question counted as No: the window stays, idle, and the next run starts afresh.
    QVERIFY(window_->isVisible());
    QVERIFY(Idle());
    QVERIFY(!std::filesystem::exists(vt::Home() / "kvx.ini"));
    QCOMPARE(vt::CsvLines(Out("ended.csv")).size(), std::size_t{2});
    chain_->holdAfterStore = false;
    MessageBox::setNextAnswer(QMessageBox::No);
    Start(Out("again.csv"));
    QTRY_VERIFY(Idle());
    QCOMPARE(MessageBox::takeShown().size(), 1);
    QCOMPARE(vt::CsvLines(Out("again.csv")).size(), std::size_t{2});
  }

  void aDismissedQuestionIsAnsweredNo() {
    // The stand-in the tests answer boxes with honours a dismissal as a shown box does, and
    // only for questions over the window whose run ended.
    QWidget window;
    QWidget other;
    MessageBox::setNextAnswer(QMessageBox::Yes, [&] { MessageBox::DismissQuestions(&other); });
    QVERIFY(MessageBox::Question(&window, U("中断確認"), U("取得処理を中断します。\nよろしいですか？")));
    MessageBox::setNextAnswer(QMessageBox::Yes, [&] { MessageBox::DismissQuestions(&window); });
    QVERIFY(!MessageBox::Question(&window, U("中断確認"), U("取得処理を中断します。\nよろしいですか？")));
    QCOMPARE(MessageBox::takeShown().size(), 2);
  }

  void theEndOfARunClosesARealQuestionFirst() {
    // The same with the boxes on screen: the end question appears only once the cancel
    // question has gone, and answering it leaves nothing open over an idle window.
    chain_->holdAfterStore = true;
    Open("rdShop3", {0});
    Start(Out("real.csv"));
    QTRY_VERIFY(Status().contains(U("1/1件")));

    QPointer<QWidget> cancelBox;
    bool cancelBoxGoneFirst = false;
    bool staleQuestion = false;
    QString endText;
    auto* timer = new QTimer(window_.get());
    timer->setInterval(10);
    connect(timer, &QTimer::timeout, timer, [&, timer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible())
        return;
      if (cancelBox.isNull()) {
        cancelBox = box; // the cancel question: the run now ends under it
        chain_->Open();
        return;
      }
      if (box == cancelBox) {
        if (!endText.isEmpty()) {
          staleQuestion = true; // left open over the ended run: answered, so the test can end
          timer->stop();
          box->button(QMessageBox::No)->click();
        }
        return;
      }
      cancelBoxGoneFirst = !cancelBox->isVisible();
      endText = box->text();
      box->button(QMessageBox::No)->click();
    });
    timer->start();
    W<QPushButton>("btnCancel")->click();
    timer->stop();
    QVERIFY(cancelBoxGoneFirst);
    QVERIFY(!staleQuestion);
    QCOMPARE(endText, U("情報の取得が完了しました。\n保存したファイルを開きますか？"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(Idle());
    QVERIFY(window_->isVisible());
    QCOMPARE(vt::CsvLines(Out("real.csv")).size(), std::size_t{2});
  }

  void closeDuringRunAnsweredNoThenYes() {
    chain_->holdAfterStore = true;
    chain_->ignoreStop = true;
    Open("rdShop3", {0, 1});
    Start(Out("closing.csv"));
    QTRY_VERIFY(Status().contains(U("1/1件")));

    MessageBox::setNextAnswer(QMessageBox::No);
    QVERIFY(!window_->close());
    QVERIFY(window_->isVisible());
    QVERIFY(Running());
    QCOMPARE(window_->runPhase(), varunda::ui::RunPhase::Running);

    MessageBox::setNextAnswer(QMessageBox::Yes);
    QVERIFY(!window_->close());
    QCOMPARE(window_->runPhase(), varunda::ui::RunPhase::Closing);
    // A second close while the worker winds down asks again and keeps stopping.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QVERIFY(!window_->close());
    QCOMPARE(window_->runPhase(), varunda::ui::RunPhase::Closing);
    QTest::qWait(50);
    QVERIFY(window_->isVisible()); // not before the worker has ended
    QVERIFY(!std::filesystem::exists(vt::Home() / "kvx.ini"));

    chain_->Open();
    QTRY_VERIFY(!window_->isVisible());
    ExpectBoxes(MessageBox::takeShown(), {U("終了確認"), U("終了確認"), U("終了確認")},
                {U("取得処理の実行中ですが終了しますか？"), U("取得処理の実行中ですが終了しますか？"),
                 U("取得処理の実行中ですが終了しますか？")});
    const auto choices = varunda::ui::ReadWindowChoices(vt::Home() / "kvx.ini");
    QVERIFY(choices.has_value());
    QCOMPARE(choices->selShop, 2LL);
    QCOMPARE(choices->selArea, "11" + std::string(45, '0'));
    QCOMPARE(chain_->calls(), QStringList{QStringLiteral("0")});
    QCOMPARE(vt::CsvLines(Out("closing.csv")).size(), std::size_t{2});
  }

  void stoppingStateAndASecondCloseBreaksOffTheRequest() {
    // The worker hangs in a request that a stop request does not end, only an abort.
    chain_->holdAfterStore = true;
    chain_->ignoreStop = true;
    chain_->endOnAbort = true;
    Open("rdShop2", {12, 13});
    Start(Out("hanging.csv"));
    QTRY_VERIFY(Status().contains(U("1/1件")));

    MessageBox::setNextAnswer(QMessageBox::Yes);
    QVERIFY(!window_->close());
    QVERIFY(Stopping());
    QTest::qWait(100);
    QVERIFY(window_->isVisible()); // still waiting for the request in flight

    MessageBox::setNextAnswer(QMessageBox::Yes);
    QVERIFY(!window_->close());
    QTRY_VERIFY(!window_->isVisible()); // the request was broken off and the run ended
    ExpectBoxes(MessageBox::takeShown(), {U("終了確認"), U("終了確認")},
                {U("取得処理の実行中ですが終了しますか？"), U("取得処理の実行中ですが終了しますか？")});
    QCOMPARE(chain_->calls(), QStringList{U("東京都")});
    QCOMPARE(vt::CsvLines(Out("hanging.csv")).size(), std::size_t{2}); // the line written stays
    QVERIFY(std::filesystem::exists(vt::Home() / "kvx.ini"));
  }

  void destroyingTheWindowDuringARunStopsTheWorker() {
    // The worker writes stores as fast as it can when the window goes.
    chain_->storesPerPrefecture = 1000000;
    Open("rdShop1", {0, 1});
    Start(Out("busy.csv"));
    QTRY_VERIFY(Status().contains(U("/1000000件")));
    window_.reset();
    QCOMPARE(chain_->calls(), QStringList{QStringLiteral("01")});
    const auto lines = vt::CsvLines(Out("busy.csv"));
    QVERIFY(lines.size() >= 2);
    QVERIFY(lines.back().size() > 2 && lines.back().back() == ','); // complete lines only
    QVERIFY(vt::ReadBytes(Out("busy.csv")).ends_with("\r\n"));
  }

  void endMessages_data() {
    QTest::addColumn<int>("missPages");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<bool>("previous"); // a file of that name was there before the run
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text"); // how the text begins
    const QString nothing = U("該当する情報は見つかりませんでした。");
    const QString unreachable = U("サイトにアクセスができませんでした。\r\nしばらく時間を置いてから再度実行してください。\n");
    const QString missedAll = U("情報の取得は終わりましたが、店舗を1件も保存できませんでした。\n");
    QTest::newRow("nothing found") << 0 << false << false << U("処理終了") << nothing;
    QTest::newRow("services unreachable") << 0 << true << false << QStringLiteral("Error") << unreachable;
    QTest::newRow("services unreachable, a file kept") << 0 << true << true << QStringLiteral("Error") << unreachable;
    QTest::newRow("pages missed, no store") << 2 << false << false << U("処理終了") << missedAll;
    QTest::newRow("pages missed, no store, a file there") << 2 << false << true << U("処理終了") << missedAll;
  }

  void endMessages() {
    // A run that saved no store says so, in an information box: nothing to open.
    QFETCH(int, missPages);
    QFETCH(bool, unreachable);
    QFETCH(bool, previous);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    chain_->storesPerPrefecture = 0;
    chain_->missPages = missPages;
    chain_->unreachable = unreachable;
    if (previous)
      vt::WriteBytes(Out("none.csv"), "previous lines\r\n");
    Open("rdShop1", {4});
    MessageBox::setNextAnswer(QMessageBox::Ok);
    Start(Out("none.csv"));
    QTRY_VERIFY(Idle());
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].caption, caption);
    QVERIFY2(shown[0].text.startsWith(text), qPrintable(shown[0].text));
    QVERIFY2(!shown[0].text.contains(U("一部")), qPrintable(shown[0].text));
    QCOMPARE(shown[0].icon, QMessageBox::Information);
    QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // What became of a file already there is told exactly when it is still as it was.
    const bool kept = previous && vt::ReadBytes(Out("none.csv")) == "previous lines\r\n";
    QCOMPARE(shown[0].text.contains(U("以前のファイル（none.csv）はそのまま残しています。\n")), kept);
    if (unreachable)
      QVERIFY(kept == previous); // a run that reached nothing leaves the file alone
    // Whatever was missed is listed in the report, and the box names it.
    const auto report = Out("none.csv.log");
    QCOMPARE(std::filesystem::exists(report), missPages > 0 || unreachable);
    QCOMPARE(shown[0].text.contains(QString::fromStdString(report.string())), missPages > 0 || unreachable);
    QVERIFY(opened_.isEmpty());
  }

  // A run of Lawson or FamilyMart that reached nothing asks whether to read the chain from
  // its other service: はい saves the setting in kvx.ini and runs the same choices into the
  // same file again (which, unreachable too, offers the way back); いいえ changes nothing.
  void aServiceThatGaveNothingOffersTheOtherOne_data() {
    QTest::addColumn<QString>("chain");
    QTest::addColumn<QString>("configured"); // the [Services] line kvx.ini starts with, if any
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("asked");      // the question of the first box
    QTest::addColumn<QString>("saved");      // the line kvx.ini holds afterwards, if any
    QTest::newRow("FamilyMart, はい") << "rdShop3" << "" << true
                                      << U("ファミリーマートを今のサービスから読むように設定を変えて（FamilyMartApi=points）、もう一度実行しますか？")
                                      << "FamilyMartApi=points";
    QTest::newRow("Lawson, いいえ") << "rdShop2" << "" << false
                                    << U("ローソンを今のサービスから読むように設定を変えて（LawsonApi=areamarker）、もう一度実行しますか？")
                                    << "";
    QTest::newRow("Lawson today's, はい: the way back")
        << "rdShop2" << "LawsonApi=areamarker" << true
        << U("ローソンを説明どおりのサービスから読むように設定を変えて（LawsonApi=emap）、もう一度実行しますか？")
        << "LawsonApi=emap";
  }

  void aServiceThatGaveNothingOffersTheOtherOne() {
    QFETCH(QString, chain);
    QFETCH(QString, configured);
    QFETCH(bool, yes);
    QFETCH(QString, asked);
    QFETCH(QString, saved);
    const std::filesystem::path ini = vt::Home() / "kvx.ini";
    if (!configured.isEmpty())
      vt::WriteBytes(ini, "[Services]\r\n" + configured.toStdString() + "\r\n");
    const std::string before = std::filesystem::exists(ini) ? vt::ReadBytes(ini) : std::string();
    chain_->storesPerPrefecture = 0;
    chain_->unreachable = true;
    Open(chain.toLatin1().constData(), {12});
    MessageBox::setNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
    // The run again reaches nothing too: its own offer is declined.
    if (yes)
      MessageBox::setNextAnswer(QMessageBox::No);
    Start(Out("switch.csv"));
    QTRY_VERIFY(!MessageBox::hasQueuedAnswers());
    QTRY_VERIFY(Idle());
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), yes ? 2 : 1);
    for (const auto& box : shown) {
      QCOMPARE(box.caption, QStringLiteral("Error"));
      QCOMPARE(box.icon, QMessageBox::Question);
      QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
      QVERIFY2(box.text.startsWith(U("サイトにアクセスができませんでした。")), qPrintable(box.text));
    }
    QVERIFY2(shown[0].text.endsWith(U("\n") + asked), qPrintable(shown[0].text));
    const std::string after = std::filesystem::exists(ini) ? vt::ReadBytes(ini) : std::string();
    if (!yes) {
      QCOMPARE(after, before);
      QCOMPARE(chain_->calls().size(), 1);
      return;
    }
    QVERIFY2(after.find("[Services]") != std::string::npos, after.c_str());
    QVERIFY2(after.find(saved.toStdString() + "\r\n") != std::string::npos, after.c_str());
    if (!configured.isEmpty())
      QVERIFY2(after.find(configured.toStdString() + "\r\n") == std::string::npos, after.c_str());
    // The same prefecture again, into the same file, and the second run read the saved setting:
    // it offers the way back.
    QCOMPARE(chain_->calls().size(), 2);
    QCOMPARE(chain_->calls()[0], chain_->calls()[1]);
    QCOMPARE(window_->saveFileName(), QString::fromStdString(Out("switch.csv").string()));
    QVERIFY2(!shown[1].text.endsWith(U("\n") + asked), qPrintable(shown[1].text));
  }

  void aRunThatReachedNothingLeavesThePreviousFileAndALockedOutputIsInUse() {
    vt::WriteBytes(Out("kept.csv"), "previous lines\r\n");
    chain_->storesPerPrefecture = 0;
    chain_->unreachable = true;
    Open("rdShop1", {4});
    MessageBox::setNextAnswer(QMessageBox::Ok);
    Start(Out("kept.csv"));
    QTRY_VERIFY(Idle());
    QCOMPARE(MessageBox::takeShown().size(), 1);
    QCOMPARE(vt::ReadBytes(Out("kept.csv")), std::string("previous lines\r\n"));

    // Another run holds the output: the in-use box, before anything changes.
    varunda::CsvWriter other(Out("busy.csv"));
    QVERIFY(other.ok());
    const int callsBefore = static_cast<int>(chain_->calls().size());
    MessageBox::setNextAnswer(QMessageBox::Ok);
    Start(Out("busy.csv"));
    QVERIFY(Idle());
    ExpectBoxes(MessageBox::takeShown(), {QStringLiteral("Error")},
                {U("選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。")});
    QCOMPARE(static_cast<int>(chain_->calls().size()), callsBefore);
    other.Finish(false);
  }

  void endMessageTellsWhatWasMissed() {
    chain_->missPages = 2;
    Open("rdShop2", {12});
    MessageBox::setNextAnswer(QMessageBox::No);
    Start(Out("partial.csv"));
    QTRY_VERIFY(Idle());
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].caption, U("処理終了"));
    QCOMPARE(shown[0].defaultButton, QMessageBox::No);
    const QString text = shown[0].text;
    const QString report = QString::fromStdString(Out("partial.csv.log").string());
    QVERIFY2(text.startsWith(U("情報の取得は終わりましたが、一部の情報を取得できませんでした。\n")),
             qPrintable(text));
    QVERIFY2(text.contains(U("保存した店舗: 1 件\n")) && text.contains(U("読めなかったページ: 2 件")),
             qPrintable(text));
    QVERIFY2(text.contains(report), qPrintable(text));
    QVERIFY(text.endsWith(U("\n保存したファイルを開きますか？")));
    QVERIFY(std::filesystem::exists(Out("partial.csv.log")));
    QCOMPARE(vt::CsvLines(Out("partial.csv")).size(), std::size_t{2});
  }

  void outputThatCannotBeWrittenIsReported() {
    Open("rdShop2", {0});
    MessageBox::setNextAnswer(QMessageBox::Ok);
    const auto file = vt::Home() / "no-such-folder" / "out.csv";
    Start(file);
    QTRY_VERIFY(Idle());
    const auto shown = MessageBox::takeShown();
    ExpectBoxes(shown, {QStringLiteral("Error")},
                {QString::fromStdString(file.string()) + U(" に書き込めません")});
    QVERIFY(chain_->calls().isEmpty());
  }

  void openingTheSavedFile() {
    Open("rdShop1", {0});
    MessageBox::setNextAnswer(QMessageBox::Yes);
    Start(Out("open.csv"));
    QTRY_VERIFY(Idle());
    QCOMPARE(MessageBox::takeShown().size(), 1);
    QCOMPARE(opened_, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(Out("open.csv").string()))});

    // The file vanished before the answer: said so, nothing opened.
    opened_.clear();
    MessageBox::setNextAnswer(QMessageBox::Yes, [this] { std::filesystem::remove(Out("gone.csv")); });
    MessageBox::setNextAnswer(QMessageBox::Ok);
    Start(Out("gone.csv"));
    QTRY_VERIFY(Idle());
    ExpectBoxes(MessageBox::takeShown(), {U("処理終了"), U("処理終了")},
                {U("情報の取得が完了しました。\n保存したファイルを開きますか？"),
                 U("該当するファイルが見つかりませんでした。")});
    QVERIFY(opened_.isEmpty());
  }

  // A run that replaces a file of the same chain tells in the status line what changed since;
  // the end box keeps its text.
  void theStatusLineTellsWhatChangedSinceThePreviousFile() {
    using namespace varunda;
    // The fake chain writes store "0-1" named after the prefecture, its address the
    // prefecture's name.
    StoreRecord renamed;
    renamed.code = "0-1";
    renamed.name = DecodeUtf8("旧店名");
    renamed.address = DecodeUtf8("北海道");
    StoreRecord closed;
    closed.code = "0-9";
    closed.name = DecodeUtf8("閉店した店");
    closed.address = DecodeUtf8("北海道札幌市中央区");
    const Chain chain = Chain::FamilyMart;
    vt::WriteBytes(Out("fm.csv"), HeaderLine(chain) + "\r\n" + RecordLine(chain, renamed) + "\r\n" +
                                      RecordLine(chain, closed) + "\r\n");
    Open("rdShop3", {0});
    MessageBox::setNextAnswer(QMessageBox::No);
    Start(Out("fm.csv"));
    QTRY_VERIFY(Idle());
    ExpectBoxes(MessageBox::takeShown(), {U("処理終了")}, {U("情報の取得が完了しました。\n保存したファイルを開きますか？")});
    const auto changes = Out("fm.csv.changes.csv");
    QVERIFY(std::filesystem::exists(changes));
    QCOMPARE(Status(), U("前回から: 新規 0 件、掲載終了 1 件、変更 1 件（詳細: ") +
                           QString::fromStdString(changes.string()) + U("）"));
  }

  void savedFileThatNoProgramOpensIsReportedWithItsPlace() {
    Open("rdShop3", {0});
    window_->setFileOpener([](const QUrl&) { return false; });
    MessageBox::setNextAnswer(QMessageBox::Yes);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    Start(Out("kept.csv"));
    QTRY_VERIFY(Idle());
    const QString path = QString::fromStdString(Out("kept.csv").string());
    const auto shown = MessageBox::takeShown();
    ExpectBoxes(
        shown, {U("処理終了"), U("処理終了")},
        {U("情報の取得が完了しました。\n保存したファイルを開きますか？"),
         U("保存したファイルを開くことができませんでした。\nファイルは次の場所に保存されています。\n") +
             path});
    QCOMPARE(shown[1].icon, QMessageBox::Information);
    QVERIFY(std::filesystem::exists(Out("kept.csv")));
  }
};

QTEST_MAIN(TestRunControl)
#include "test_run_control.moc"
