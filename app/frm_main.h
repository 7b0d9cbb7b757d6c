#pragma once
// The main window: the chain and prefecture choices, the buttons that start, cancel and
// clear, and the progress display. It holds the run-control state machine; the run itself
// lives in RunWorker, the remembered choices in window_settings, the dialogs behind the seams
// of dialogs.h and the task-button progress in TaskbarProgress.
#include <QDeadlineTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/run_worker.h"
#include "app/taskbar_progress.h"
#include "chains/adapters.h"
#include "run/driver.h"
#include "run/progress.h"

class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QUrl;

namespace varunda::ui {

// Where the window's run control stands.
enum class RunPhase {
  Idle,       // no run: the choices can be changed and a run started
  Running,    // a run is going
  Cancelling, // a confirmed cancel waits for the worker to end
  Closing,    // a confirmed close waits for the worker to end; the program then ends
};

// The box that tells the user how a run ended.
enum class RunEnd {
  Stores,       // stores were saved: offer to open the file (saying what is missing, if anything)
  NothingFound, // every page was read and no store matched
  MissedAll,    // pages were missed and no store was saved
  Unreachable,  // not one request was answered
  Unrecognised, // the services answered, but nothing the readers recognise
  InUse,        // another run is writing the same output file
  Quiet,        // a cancelled run, or one whose output error has been shown: no further box
};

class TFrmMain : public QWidget, public Progress {
  Q_OBJECT
public:
  // `adapters`: the chain adapters a run calls; tests hand in their own.
  explicit TFrmMain(Adapters adapters = ChainAdapters(), QWidget* parent = nullptr);
  ~TFrmMain() override;

  // Restores the chain and the prefecture checks from "kvx.ini".
  void LoadSettings();
  // Writes both keys; on failure shows "%s に書き込めません" and returns false.
  bool SaveSettings();

  // The progress operations, run on the GUI thread in the order the worker made them.
  void ProgressInit(int prefectureCount) override;
  void ProgressStep() override;
  void ShowFetchCount(const FetchProgress& fetch) override;
  void ShowCounting(const std::string& AreaName) override;
  // The end of the run; the worker waits until it has been answered.
  void RunFinished(const RunResult& result) override;

  // The offline demo: every run goes to `services` with pauses scaled by `pauseScale`, and
  // the title bar says it is a demo.
  void SetDemo(const Services& services, double pauseScale);
  // How "Yes, open the file" opens it; QDesktopServices::openUrl unless a test says otherwise.
  void setFileOpener(std::function<bool(const QUrl&)> opener) { fileOpener_ = std::move(opener); }

  RunPhase runPhase() const { return phase_; }
  const QString& saveFileName() const { return SaveFileName; }

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildControls();
  void chkAreaClick();
  void clstAreaClickCheck();
  void btnClearClick();
  void btnActionClick();
  // When the chosen file has a record of an interrupted run beside it: asks whether to
  // continue it (choices.resume) or refuses a leftover that a fresh run would meet. False
  // when the run is not to start.
  bool ChooseResume(RunChoices& choices);
  // Starts a run of `choices` into SaveFileName, which `choices.output` names.
  void StartRun(RunChoices choices);
  void btnCancelClick();
  bool FormCloseQuery();
  void EndRun(RunEnd end);
  // The error box of a run that reached nothing, or the switch question in its place; true
  // when the user switched services and the run is to start again.
  bool EndBox(const QString& text);

  void SetItemChecks(bool checked);
  bool AnyItemChecked() const;
  bool AllItemsChecked() const;
  QString ChainLabel() const;
  Chain CheckedChain() const;
  void SetRunningControls(bool running);
  void RetireWorker();
  // A stop has been asked for (cancel or close) and the worker has not ended yet.
  bool Stopping() const { return phase_ == RunPhase::Cancelling || phase_ == RunPhase::Closing; }
  void ShowStopping();
  // The stopping status with the longest the worker may still take.
  void ShowStopCountdown();
  // Breaks off the request in flight instead of waiting for its answer or its time-out.
  void AbortNow();
  // Saves the settings and ends the program: a close asked for during a run, now carried out.
  void Quit();
  void FollowCheckedChain();

  QGroupBox* grp01 = nullptr;
  QRadioButton* rdShop1 = nullptr;
  QRadioButton* rdShop2 = nullptr;
  QRadioButton* rdShop3 = nullptr;
  QCheckBox* chkArea = nullptr;
  QListWidget* clstArea = nullptr;
  QPushButton* btnAction = nullptr;
  QPushButton* btnClear = nullptr;
  QPushButton* btnCancel = nullptr;
  QLabel* lblStatus = nullptr;
  QProgressBar* prgBar = nullptr;
  QFileDialog* saveDlg = nullptr;

  Adapters adapters_;
  std::optional<FixedServices> fixedServices_;
  std::function<bool(const QUrl&)> fileOpener_;
  TaskbarProgress taskbar_;
  std::unique_ptr<RunWorker> Worker;
  // A worker whose run has ended but whose thread may still be returning; dropped (joined)
  // once the thread has finished, or before the next run starts.
  std::unique_ptr<RunWorker> retired_;
  bool TaskbarReady = false;
  RunPhase phase_ = RunPhase::Idle;
  QString SaveFileName;
  QString missed_;     // what the run could not get and where its report is, for EndRun
  QString changes_;    // what changed since the previous file, shown in the status line after the run
  // The chain's other service, offered when the run reached nothing; with the run's choices
  // for the run again that the offer starts.
  std::optional<ServiceSwitch> switch_;
  RunChoices lastChoices_;
  QString proxyHint_;  // the Proxy setting, when the environment names a proxy the run did not use
  bool previousKept_ = false; // the run saved nothing and the file it would have replaced is still there
  QTimer* stopCountdown_ = nullptr;
  QDeadlineTimer stopDeadline_; // by when a worker asked to stop has ended at the latest
  bool shownOnce_ = false;
  bool settingChecks_ = false; // item checks being set in code, not by the user
  bool quitting_ = false;      // a close during a run has been carried out
};

} // namespace varunda::ui
