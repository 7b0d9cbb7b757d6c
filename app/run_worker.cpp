#include "app/run_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "chains/politeness.h"
#include "common/settings.h"

namespace varunda::ui {
namespace {

void Warn(const std::string& message) { qWarning("%s", message.c_str()); }

} // namespace

// Runs on the worker thread: queues each operation for the GUI thread. The queue is guarded by
// a mutex of the program's own, so the hand-over of the values is visible to ThreadSanitizer
// (Qt's event queue is not built with it); Qt's queued call only says there is work. The
// worker does not wait for the window, so a count the window has not shown yet is replaced
// by the next one: a 7-Eleven prefecture writes thousands of stores from one answer.
class RunWorker::Relay : public Progress {
public:
  explicit Relay(RunWorker& owner) : owner_(owner) {}

  void ProgressInit(int prefectureCount) override {
    Post({[prefectureCount](Progress& view) { view.ProgressInit(prefectureCount); }});
  }
  void ProgressStep() override {
    Post({[](Progress& view) { view.ProgressStep(); }});
  }
  void ShowFetchCount(const FetchProgress& fetch) override {
    Post({[fetch](Progress& view) { view.ShowFetchCount(fetch); }, true});
  }
  void ShowCounting(const std::string& AreaName) override {
    Post({[AreaName](Progress& view) { view.ShowCounting(AreaName); }});
  }
  // The worker waits here until the window has answered the end of the run (its closing
  // message box included): the thread ends only after that.
  void RunFinished(const RunResult& result) override {
    {
      const std::lock_guard lock(owner_.pendingMutex_);
      owner_.finish_ = [result](Progress& view) { view.RunFinished(result); };
    }
    QMetaObject::invokeMethod(&owner_, "Finish", Qt::BlockingQueuedConnection);
  }

private:
  void Post(Pending pending) {
    {
      const std::lock_guard lock(owner_.pendingMutex_);
      std::deque<Pending>& queue = owner_.pending_;
      if (pending.count && !queue.empty() && queue.back().count) {
        queue.back() = std::move(pending);
        return;
      }
      queue.push_back(std::move(pending));
      // A queue that already held something has a Deliver on its way, which takes it all.
      if (queue.size() > 1)
        return;
    }
    QMetaObject::invokeMethod(&owner_, "Deliver", Qt::QueuedConnection);
  }

  RunWorker& owner_;
};

void RunWorker::Deliver() {
  // One call may find several operations queued, or none when an earlier call took them.
  for (;;) {
    Operation next;
    {
      const std::lock_guard lock(pendingMutex_);
      if (pending_.empty())
        return;
      next = std::move(pending_.front().op);
      pending_.pop_front();
    }
    if (!detached_)
      next(view_);
  }
}

void RunWorker::Finish() {
  Deliver(); // queued calls arrive in order: nothing is left, but the end never overtakes
  Operation last;
  {
    const std::lock_guard lock(pendingMutex_);
    last = std::move(finish_);
  }
  ended_ = true;
  if (!detached_ && last)
    last(view_);
}

Services RunServices(const std::optional<FixedServices>& fixed) {
  if (fixed)
    return fixed->services;
  // The service hosts are read afresh for every run, so an edited "kvx.ini" takes effect
  // without a restart.
  try {
    IniFile ini(SettingsFolder() / kIniFileName);
    return LoadServices(ini, Warn);
  } catch (const std::exception& e) {
    Warn(std::string("kvx.ini: ") + e.what() + "; using the default services");
  }
  return {};
}

RunWorker::RunWorker(RunChoices choices, Adapters adapters, Progress& view,
                     const std::optional<FixedServices>& fixed, QObject* parent)
    : QObject(parent), choices_(std::move(choices)), adapters_(std::move(adapters)), view_(view) {
  const auto folder = SettingsFolder();
  RunEnv env;
  env.services = RunServices(fixed);
  env.pauseScale = fixed ? fixed->pauseScale : PauseScale(env.services, Warn);
  // Shortened pauses are for the simulator only: nothing else may then be asked.
  http_ = std::make_unique<HttpClient>(env.services, env.pauseScale != 1.0);
  env.http = http_.get();
  context_ = std::make_unique<const RunContext>(std::move(env), folder / kScratchFileName);
  stop_ = std::make_unique<StopToken>(http_.get());
  relay_ = std::make_unique<Relay>(*this);
  thread_ = QThread::create([this] {
    // No exception may end the worker's thread (it would end the program): the run's own
    // barrier keeps the lines, this one catches what escapes around it.
    try {
      Execute(*context_, *stop_, *relay_, choices_, adapters_);
    } catch (...) {
      std::error_code ec;
      std::filesystem::remove(context_->ScratchFileName, ec);
      RunResult failed;
      failed.outcome = Outcome::Failed;
      failed.error = FailureMessage(ExceptionText(std::current_exception()));
      try {
        relay_->RunFinished(failed);
      } catch (...) {
        Warn(failed.error);
      }
    }
    returned_.store(true, std::memory_order_release);
  });
  thread_->setParent(this);
  connect(thread_, &QThread::finished, this, &RunWorker::finished);
}

RunWorker::~RunWorker() {
  detached_ = true;
  if (thread_ == nullptr || !thread_->isRunning()) {
    returned_.load(std::memory_order_acquire); // the worker's last writes come before the teardown
    return;
  }
  // Nothing waits for the request in flight once the window is gone: it is broken off.
  stop_->Abort();
  // The worker may be waiting for the end of the run it handed to this object; deliver it
  // (it no longer reaches the view) until the thread has returned.
  while (!thread_->wait(QDeadlineTimer(20)))
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  returned_.load(std::memory_order_acquire);
}

void RunWorker::Start() { thread_->start(); }

std::chrono::milliseconds RunWorker::LongestStop() const {
  const std::chrono::milliseconds longestPause =
      std::max({kSevenElevenPause, kLawsonPause, kPostalCodePause, kFamilyMartPause});
  const auto scaledPause = std::chrono::milliseconds(
      static_cast<long long>(static_cast<double>(longestPause.count()) * context_->env.pauseScale));
  return std::chrono::duration_cast<std::chrono::milliseconds>(context_->env.services.requestTimeout) +
         scaledPause;
}

} // namespace varunda::ui
