// The window's side of a run: start, cancel, close during a run, the end of a run and the
// progress display.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "app/dialogs.h"
#include "common/codepage.h"
#include "app/frm_main.h"
#include "app/run_worker.h"
#include "app/service_switch.h"
#include "app/window_settings.h"
#include "run/changes_summary.h"
#include "common/sjis.h"
#include "run/outcome.h"
#include "run/resume_state.h"
#include "run/run_state.h"

namespace varunda::ui {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The chosen name keeps its extension only when that is ".csv" in any case; the extension
// is what follows the last dot of the file name itself, so "list" and "a.txt" gain ".csv".
QString WithCsvExtension(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0 && name.mid(dot).compare(QStringLiteral(".csv"), Qt::CaseInsensitive) == 0)
    return path;
  return path + QStringLiteral(".csv");
}

// True when the chosen path is no place for a run's lines: a folder or another kind of
// non-file there, or another run writing it (it holds the lock on the temporary beside it).
// An existing file is not removed: the run's lines replace it only when the run ends, so a
// run that reaches nothing leaves it as it was.
bool OutputInUse(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return true;
  std::filesystem::path part = path;
  part += ".part";
  const int fd = ::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

} // namespace

void TFrmMain::btnActionClick() {
  if (!AnyItemChecked()) {
    MessageBox::Information(this, QStringLiteral("Error"),
                            U("取得する都道府県は1つ以上を指定してください。"));
    return;
  }
  // Each start proposes the chain's name afresh, not the previous path.
  SaveFileName = ChainLabel() + U("情報.csv");
  const QString chosen = FileDialog::getSaveFileName(*saveDlg, SaveFileName);
  if (chosen.isEmpty())
    return;
  SaveFileName = WithCsvExtension(chosen);
  const std::filesystem::path output(QFile::encodeName(SaveFileName).toStdString());
  if (OutputInUse(output)) {
    MessageBox::Information(
        this, QStringLiteral("Error"),
        U("選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。"));
    return;
  }

  RunChoices choices;
  choices.chain = CheckedChain();
  choices.output = output;
  for (int i = 0; i < clstArea->count(); ++i) {
    if (clstArea->item(i)->checkState() == Qt::Checked)
      choices.indexes.push_back(i);
  }
  if (!ChooseResume(choices))
    return;
  StartRun(std::move(choices));
}

bool TFrmMain::ChooseResume(RunChoices& choices) {
  const ResumeStateRead record = ReadResumeState(ResumeStatePath(choices.output));
  if (!record.state)
    return true;
  std::filesystem::path part = choices.output;
  part += ".part";
  std::error_code ec;
  const bool partLeft = std::filesystem::exists(std::filesystem::symlink_status(part, ec));
  const ChainService service = ServiceOf(choices.chain, RunServices(fixedServices_));
  const ResumeDifference difference = DifferenceOf(*record.state, choices, service);
  ResumeAction action = DecideResume(record.state, partLeft, difference, ResumeAnswer::NotAsked);
  if (action == ResumeAction::Ask) {
    const bool yes = MessageBox::Question(this, U("再開確認"), U("前回中断した取得の続きから再開しますか？"));
    action = DecideResume(record.state, partLeft, difference, yes ? ResumeAnswer::Yes : ResumeAnswer::No);
  }
  const QString path = QString::fromStdString(choices.output.string());
  switch (action) {
  case ResumeAction::Resume:
    choices.resume = true;
    return true;
  case ResumeAction::RefuseLeftover:
    MessageBox::Information(this, QStringLiteral("Error"),
                            path + QString::fromStdString(std::string(CsvWriter::ErrorText(CsvWriter::OpenError::Leftover))));
    return false;
  case ResumeAction::RefuseOtherChoices:
    MessageBox::Information(
        this, QStringLiteral("Error"),
        path + U(".part は前回中断した取得の途中までの内容ですが、今回とは別の選択で取得したものです。\n") +
            QString::fromStdString(DifferenceText(difference, *record.state, choices, service)) +
            U("。\n同じ選択で実行すると続きから再開できます。別の選択で取得するには、移動するか削除してから実行してください。"));
    return false;
  case ResumeAction::Fresh:
  case ResumeAction::Ask:
    break;
  }
  return true;
}

void TFrmMain::StartRun(RunChoices choices) {
  phase_ = RunPhase::Running;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  SetRunningControls(true);
  prgBar->setValue(0);
  prgBar->setVisible(true);
  lblStatus->setForegroundRole(QPalette::WindowText);
  lblStatus->setText(U("ページ情報取得中です。しばらくお待ちください。"));
  repaint();

  retired_.reset(); // a previous run's thread is past its last act; join it
  Worker = std::make_unique<RunWorker>(std::move(choices), adapters_, *this, fixedServices_);
  Worker->Start();
}

void TFrmMain::RetireWorker() {
  retired_ = std::move(Worker);
  if (!retired_)
    return;
  connect(retired_.get(), &RunWorker::finished, this, [this] { retired_.reset(); });
}

void TFrmMain::btnCancelClick() {
  // Once a stop is under way the button breaks off the request the worker still waits on.
  if (Stopping()) {
    AbortNow();
    return;
  }
  if (phase_ != RunPhase::Running)
    return;
  if (!MessageBox::Question(this, U("中断確認"), U("取得処理を中断します。\nよろしいですか？")))
    return;
  // A run that ends while the question is open dismisses it (as No) before its end is shown.
  if (phase_ != RunPhase::Running || !Worker)
    return;
  phase_ = RunPhase::Cancelling;
  Worker->Terminate();
  ShowStopping();
}

void TFrmMain::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery()) {
    event->accept();
    return;
  }
  event->ignore();
}

bool TFrmMain::FormCloseQuery() {
  if (quitting_)
    return true;
  if (phase_ == RunPhase::Idle) {
    // A settings file that cannot be written has been reported; closing goes on regardless,
    // or the window could not be closed while the folder stays read-only.
    SaveSettings();
    return true;
  }
  const bool alreadyStopping = Stopping();
  if (!MessageBox::Question(this, U("終了確認"), U("取得処理の実行中ですが終了しますか？")))
    return false;
  // A run that ends while the question is open dismisses it (as No): this is a Yes to a run
  // still going.
  if (phase_ == RunPhase::Idle || !Worker)
    return false;
  phase_ = RunPhase::Closing;
  Worker->Terminate();
  if (alreadyStopping) {
    // The user has asked twice and the worker is still waiting on a service that does not
    // answer: the request in flight is broken off instead of running to its time-out.
    AbortNow();
  } else {
    ShowStopping();
  }
  // The window closes when the worker has ended (RunFinished).
  return false;
}

void TFrmMain::ShowStopping() {
  // The worker finishes the request in flight before it stops, which may take until the
  // request's time-out: the window says how long at most instead of looking frozen, and the
  // cancel button now breaks the request off for a user who will not wait.
  btnCancel->setText(U("今すぐ中断 (&C)"));
  btnCancel->setEnabled(true);
  if (!stopCountdown_->isActive()) {
    stopDeadline_ = QDeadlineTimer(Worker->LongestStop());
    stopCountdown_->start();
  }
  ShowStopCountdown();
}

void TFrmMain::ShowStopCountdown() {
  const qint64 seconds = (stopDeadline_.remainingTime() + 999) / 1000;
  lblStatus->setText(seconds > 0 ? U("中断しています…（通信の終了まで最長 %1 秒）").arg(seconds)
                                 : U("中断しています…"));
  lblStatus->repaint();
}

void TFrmMain::AbortNow() {
  if (Worker)
    Worker->Abort();
  stopCountdown_->stop();
  // Nothing is left to hurry: the worker ends as soon as the broken-off request returns.
  btnCancel->setEnabled(false);
  lblStatus->setText(U("中断しています…"));
  lblStatus->repaint();
}

void TFrmMain::RunFinished(const RunResult& result) {
  // A cancel or close question still open asks about a run that is over: it goes first, as
  // answered No, so the end of the run is the only box and nothing acts on the worker later.
  MessageBox::DismissQuestions(this);
  stopCountdown_->stop();
  btnCancel->setText(U("キャンセル (&C)"));
  // What became of a file already there is said once, in the window's own words (EndRun).
  RunResult summarised = result;
  summarised.previousKept = false;
  missed_ = QString::fromStdString(MissedSummary(summarised));
  // The status line is a single line: the comparison's lines side by side.
  changes_ = QString::fromStdString(ChangesLines(result.changes)).trimmed().replace(QLatin1Char('\n'), U("　"));
  // A service that gave nothing: the end box offers the chain's other one.
  lastChoices_ = Worker->choices();
  switch_ = ServiceSwitchFor(lastChoices_.chain, Worker->services(), result);
  proxyHint_ = QString::fromStdString(ProxyHint(Worker->services()));
  // The run's lines replace the file only when it saved any; otherwise a file already there
  // is the one the user had.
  previousKept_ = !result.kept && QFileInfo::exists(SaveFileName);
  RetireWorker();

  const RunPhase phase = std::exchange(phase_, RunPhase::Idle);
  QApplication::restoreOverrideCursor();
  // Lines may be missing from the file: the error box says so, and neither the offer to open
  // the file nor "nothing found" follows it.
  if (result.outcome == Outcome::OutputError || result.outcome == Outcome::Failed)
    MessageBox::Information(this, QStringLiteral("Error"), QString::fromStdString(result.error));
  if (phase == RunPhase::Closing) {
    Quit();
    return;
  }
  // Only a file with stores in it is offered for opening.
  const bool saved = result.tally.storesWritten > 0;
  RunEnd end = RunEnd::Quiet;
  if (phase == RunPhase::Running) {
    switch (result.outcome) {
    case Outcome::Complete:
    case Outcome::Cancelled:
      end = saved ? RunEnd::Stores : RunEnd::Quiet;
      break;
    case Outcome::Incomplete:
      end = saved ? RunEnd::Stores : RunEnd::MissedAll;
      break;
    case Outcome::NothingFound:
      end = RunEnd::NothingFound;
      break;
    case Outcome::Unreachable:
      end = RunEnd::Unreachable;
      break;
    case Outcome::Unrecognised:
      end = RunEnd::Unrecognised;
      break;
    case Outcome::InUse:
      end = RunEnd::InUse;
      break;
    case Outcome::OutputError:
    case Outcome::Failed:
      end = RunEnd::Quiet;
      break;
    }
  }
  EndRun(end);
}

void TFrmMain::Quit() {
  btnCancel->setEnabled(false);
  SaveSettings();
  quitting_ = true;
  QCoreApplication::quit();
  close();
}

bool TFrmMain::EndBox(const QString& text) {
  if (!switch_) {
    MessageBox::Information(this, QStringLiteral("Error"), text);
    return false;
  }
  if (AskServiceSwitch(this, text, *switch_, SettingsFilePath()) != SwitchAnswer::Switched)
    return false;
  // The demo's services are fixed for every run: the switch is made there too.
  if (fixedServices_)
    ApplyServiceSwitch(fixedServices_->services, *switch_);
  return true;
}

void TFrmMain::EndRun(RunEnd end) {
  bool rerun = false;
  // A run that saved no store has left the file the user had where it was.
  const QString previous =
      previousKept_ ? U("以前のファイル（%1）はそのまま残しています。\n").arg(QFileInfo(SaveFileName).fileName())
                    : QString();
  switch (end) {
  case RunEnd::Stores:
    QApplication::beep();
    QApplication::alert(this);
    // Pages or postal codes the run could not get are told, with where the list of them is;
    // a run that got everything keeps its plain question.
    if (MessageBox::Question(this, U("処理終了"),
                             missed_.isEmpty()
                                 ? U("情報の取得が完了しました。\n保存したファイルを開きますか？")
                                 : U("情報の取得は終わりましたが、一部の情報を取得できませんでした。\n") +
                                       missed_ + U("保存したファイルを開きますか？"),
                             true)) {
      if (!QFileInfo::exists(SaveFileName)) {
        MessageBox::Information(this, U("処理終了"), U("該当するファイルが見つかりませんでした。"));
      } else if (!fileOpener_(QUrl::fromLocalFile(SaveFileName))) {
        // No program for CSV files on this desktop: the file is there all the same.
        MessageBox::Information(
            this, U("処理終了"),
            U("保存したファイルを開くことができませんでした。\nファイルは次の場所に保存されています。\n%1")
                .arg(QDir::toNativeSeparators(SaveFileName)));
      }
    }
    break;
  case RunEnd::NothingFound:
    MessageBox::Information(this, U("処理終了"), U("該当する情報は見つかりませんでした。"));
    break;
  case RunEnd::Unreachable:
    // The counts and the report that lists each request follow the described text.
    rerun = EndBox(U("サイトにアクセスができませんでした。\r\nしばらく時間を置いてから再度実行してください。\n") +
                   previous + missed_ + (proxyHint_.isEmpty() ? QString() : proxyHint_ + QStringLiteral("\n")));
    break;
  case RunEnd::Unrecognised:
    rerun = EndBox(
        U("サイトは応答しましたが、読める形式の情報がありませんでした（サイトが変わった可能性があります）。\n") +
        previous + missed_);
    break;
  case RunEnd::MissedAll:
    MessageBox::Information(this, U("処理終了"),
                            U("情報の取得は終わりましたが、店舗を1件も保存できませんでした。\n") +
                                previous + missed_);
    break;
  case RunEnd::InUse:
    MessageBox::Information(
        this, QStringLiteral("Error"),
        U("選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。"));
    break;
  case RunEnd::Quiet:
    break;
  }
  if (TaskbarReady)
    taskbar_.SetState(0);
  repaint();
  lblStatus->setText(changes_);
  lblStatus->setToolTip(changes_);
  prgBar->setValue(0);
  SetRunningControls(false);
  // The switch was made: the same run again, same prefectures and file, from the other
  // service. It starts once the ended run's worker, which waits for this end to be shown,
  // has been let go.
  if (rerun) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Not when the window was closed meanwhile, nor over another run or another's file.
          if (phase_ != RunPhase::Idle || quitting_ || !isVisible() || OutputInUse(lastChoices_.output))
            return;
          // The other service's run starts afresh: what the ended run read came from this one.
          RunChoices again = lastChoices_;
          again.resume = false;
          StartRun(std::move(again));
        },
        Qt::QueuedConnection);
  }
}

void TFrmMain::SetRunningControls(bool running) {
  btnAction->setEnabled(!running);
  btnClear->setEnabled(!running);
  btnCancel->setEnabled(running);
  for (QWidget* choice :
       {static_cast<QWidget*>(chkArea), static_cast<QWidget*>(clstArea), static_cast<QWidget*>(rdShop1),
        static_cast<QWidget*>(rdShop2), static_cast<QWidget*>(rdShop3), static_cast<QWidget*>(grp01)}) {
    choice->setEnabled(!running);
  }
}

void TFrmMain::ProgressInit(int prefectureCount) {
  prgBar->setRange(0, prefectureCount);
  prgBar->setValue(0);
}

void TFrmMain::ProgressStep() {
  prgBar->setValue(prgBar->value() + 1);
  prgBar->repaint();
  if (TaskbarReady) {
    taskbar_.SetValue(static_cast<quint64>(prgBar->value()), static_cast<quint64>(prgBar->maximum()));
  }
}

void TFrmMain::ShowFetchCount(const FetchProgress& fetch) {
  // The adapters report once more when they see the stop; the window keeps saying it stops.
  if (Stopping())
    return;
  lblStatus->setText(QStringLiteral("%1 - %2 : %3/%4")
                         .arg(ChainLabel(), QString::fromStdString(EncodeUtf8(fetch.AreaName, Unconvertible::Marked)))
                         .arg(fetch.StoreDone)
                         .arg(fetch.StoreTotal) +
                     U("件 取得中..."));
  lblStatus->repaint();
}

void TFrmMain::ShowCounting(const std::string& AreaName) {
  if (Stopping())
    return;
  lblStatus->setText(rdShop2->text().trimmed() + QStringLiteral(" - ") +
                     QString::fromStdString(EncodeUtf8(AreaName, Unconvertible::Marked)) + U(" : 店舗数をカウント中..."));
  lblStatus->repaint();
}

} // namespace varunda::ui
