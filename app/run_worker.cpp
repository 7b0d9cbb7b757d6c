#include "app/run_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <atomic>
#include <exception>
#include <string>

#include "common/settings.h"

namespace varunda::ui {
namespace {

void Warn(const std::string& message) { qWarning("%s", message.c_str()); }

} // namespace

// Runs on the worker thread: hands each operation to the GUI thread and waits for it.
class RunWorker::Relay : public Progress {
public:
  explicit Relay(RunWorker& owner) : owner_(owner) {}

  void ProgressInit(const RunState& state) override { Hop(state, &Progress::ProgressInit); }
  void ProgressStep(const RunState& state) override { Hop(state, &Progress::ProgressStep); }
  void ShowFetchCount(const RunState& state) override { Hop(state, &Progress::ShowFetchCount); }
  void ShowCounting(const RunState& state) override { Hop(state, &Progress::ShowCounting); }
  void RunFinished(const RunState& state) override {
    Call([this, &state] {
      owner_.ended_ = true;
      if (!owner_.detached_)
        owner_.view_.RunFinished(state);
    });
  }

private:
  void Hop(const RunState& state, void (Progress::*op)(const RunState&)) {
    Call([this, &state, op] {
      if (!owner_.detached_)
        (owner_.view_.*op)(state);
    });
  }

  // Hands `op` to the GUI thread and waits until it has run there.
  template <class Op> void Call(Op op) {
    owner_.pending_ = std::move(op);
    owner_.toGui_.fetch_add(1, std::memory_order_release);
    QMetaObject::invokeMethod(&owner_, "Deliver", Qt::BlockingQueuedConnection);
    owner_.toWorker_.load(std::memory_order_acquire);
  }

  RunWorker& owner_;
};

void RunWorker::Deliver() {
  toGui_.load(std::memory_order_acquire);
  if (pending_)
    pending_();
  toWorker_.fetch_add(1, std::memory_order_release);
}

RunWorker::RunWorker(RunChoices choices, Adapters adapters, Progress& view,
                     const std::optional<FixedServices>& fixed, QObject* parent)
    : QObject(parent), choices_(std::move(choices)), adapters_(std::move(adapters)), view_(view) {
  const auto folder = SettingsFolder();
  RunEnv env;
  if (fixed) {
    env.services = fixed->services;
    env.pauseScale = fixed->pauseScale;
  } else {
    // The service hosts are read afresh for every run, so an edited "kvx.ini" takes effect
    // without a restart.
    try {
      IniFile ini(folder / kIniFileName);
      env.services = LoadServices(ini, Warn);
    } catch (const std::exception& e) {
      Warn(std::string("kvx.ini: ") + e.what() + "; using the default services");
    }
    env.pauseScale = PauseScale(env.services, Warn);
  }
  // Shortened pauses are for the simulator only: nothing else may then be asked.
  http_ = std::make_unique<HttpClient>(env.services, env.pauseScale != 1.0);
  env.http = http_.get();
  relay_ = std::make_unique<Relay>(*this);
  state_ = std::make_unique<RunState>(choices_.chain, *relay_, std::move(env), folder / kScratchFileName);
  thread_ = QThread::create([this] {
    Execute(*state_, choices_, adapters_);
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
  state_->Abort();
  // The worker may be waiting for a progress operation queued to this object; deliver those
  // (they no longer reach the view) until the thread has returned.
  while (!thread_->wait(QDeadlineTimer(20)))
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  returned_.load(std::memory_order_acquire);
}

void RunWorker::Abort() { state_->Abort(); }

void RunWorker::Start() {
  state_->Running = true;
  thread_->start();
}

} // namespace varunda::ui
