#pragma once
// One run on its own thread. The worker body is the core's Execute. Its progress reaches the
// window as values, queued to the GUI thread in order; the end of the run is handed over
// while the worker waits, so the worker ends only after the window has answered it. The
// window asks the run to stop only through Terminate and Abort.
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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

// The services the next run reads: the fixed ones, or those "kvx.ini" names now.
Services RunServices(const std::optional<FixedServices>& fixed);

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

  void Start();
  // Asks the run to stop after the request in flight.
  void Terminate() { stop_->Terminate(); }
  // Stops the run and breaks off the request in flight at once, instead of letting it run to
  // its answer or its time-out.
  void Abort() { stop_->Abort(); }
  // What the run was given; it does not change while the run goes.
  const RunChoices& choices() const { return choices_; }
  const Services& services() const { return context_->env.services; }
  // The longest a run asked to stop may still take: the request in flight may run to its
  // time-out, and the politeness pause after it is still kept.
  std::chrono::milliseconds LongestStop() const;
  // True once RunFinished has reached the GUI thread: the run has ended on the worker's side.
  bool ended() const { return ended_; }

signals:
  // The thread has returned (queued to the GUI thread).
  void finished();

private:
  class Relay;

  using Operation = std::function<void(Progress&)>;
  struct Pending {
    Operation op;
    bool count = false; // a ShowFetchCount, which the next one replaces while both wait
  };

  // Run on the GUI thread. Deliver hands the progress operations the worker has queued to the
  // view, in order; Finish hands over the end of the run, the worker waiting meanwhile.
  Q_INVOKABLE void Deliver();
  Q_INVOKABLE void Finish();

  const RunChoices choices_;
  const Adapters adapters_;
  Progress& view_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<const RunContext> context_;
  std::unique_ptr<StopToken> stop_;
  std::unique_ptr<Relay> relay_;
  QThread* thread_ = nullptr; // child of this object
  bool detached_ = false;     // GUI thread only
  bool ended_ = false;        // GUI thread only
  std::atomic<bool> returned_{false}; // set by the worker as its last act
  std::mutex pendingMutex_;
  std::deque<Pending> pending_; // queued by the worker, taken by the GUI thread
  Operation finish_;              // RunFinished, the same way
};

} // namespace varunda::ui
