#pragma once
// One run on its own thread. The worker body is the core's Execute; the five progress
// operations it calls are carried to the GUI thread with blocking queued calls, so the worker
// waits while the window shows them, and the window reads the run state only then or after
// the run. The window asks the run to stop only through Terminate.
#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "common/http.h"
#include "run/driver.h"
#include "run/progress.h"
#include "run/run_state.h"

namespace varunda::ui {

// Services and pause factor that hold for every run instead of those "kvx.ini" names: the
// demo's simulator.
struct FixedServices {
  Services services;
  double pauseScale = 1.0;
};

class RunWorker : public QObject {
  Q_OBJECT
public:
  // `view` gets the progress operations, always on the GUI thread. Without `fixed`, the
  // services come from "kvx.ini", read afresh for every run.
  RunWorker(RunChoices choices, Adapters adapters, Progress& view, const std::optional<FixedServices>& fixed = {},
            QObject* parent = nullptr);
  // Asks a run still going to stop and waits for its thread; progress operations that arrive
  // meanwhile no longer reach the view.
  ~RunWorker() override;
  RunWorker(const RunWorker&) = delete;
  RunWorker& operator=(const RunWorker&) = delete;

  // Starts the thread. Running is on before the thread exists, so a cancel click in the first
  // instant is taken for a run in progress and not for its end.
  void Start();
  void Terminate() { state_->Terminate(); }
  // Stops the run and breaks off the request in flight at once, instead of letting it run to
  // its answer or its time-out.
  void Abort();
  const RunState& state() const { return *state_; }
  // True once RunFinished has reached the GUI thread: the run has ended on the worker's side.
  bool ended() const { return ended_; }

signals:
  // The thread has returned (queued to the GUI thread).
  void finished();

private:
  class Relay;

  // Runs the operation the worker has handed over; called on the GUI thread through a
  // blocking queued call while the worker waits. The blocking call already orders the
  // worker's writes before the window's reads and the window's work before the worker goes
  // on; the release/acquire pair on toGui_/toWorker_ states that order in the program's own
  // code, where ThreadSanitizer can check it (Qt's hand-over is not built with it).
  Q_INVOKABLE void Deliver();

  RunChoices choices_;
  Adapters adapters_;
  Progress& view_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<RunState> state_;
  QThread* thread_ = nullptr; // child of this object
  bool detached_ = false;     // GUI thread only
  bool ended_ = false;        // GUI thread only
  std::atomic<bool> returned_{false}; // set by the worker as its last act
  std::function<void()> pending_;     // written by the worker, run by the GUI thread
  std::atomic<unsigned> toGui_{0};
  std::atomic<unsigned> toWorker_{0};
};

} // namespace varunda::ui
