// varunda-cli: one collection run from the command line, on the same core as the window.
#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/args.h"
#include "cli/compare_cli.h"
#include "cli/postal_cli.h"
#include "cli/runner.h"
#include "common/standard_descriptors.h"
#include "run/driver.h"

namespace {

// SIGINT, SIGTERM and SIGHUP act as the cancel button: the request in flight finishes, the
// file keeps every complete line, the scratch file is removed. A second one does not wait for
// the request in flight: it is broken off at once. They are taken by sigwait on a thread of
// their own, so no handler runs inside the worker.
class StopOnSignal {
 public:
  StopOnSignal() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGHUP);
    sigaddset(&set_, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    thread_ = std::thread([this] { Wait(); });
  }
  ~StopOnSignal() {
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
  }
  void Publish(varunda::StopToken* stop) {
    std::lock_guard lock(mutex_);
    stop_ = stop;
    Stop();
  }

 private:
  void Wait() {
    for (;;) {
      int signal = 0;
      if (sigwait(&set_, &signal) != 0) continue;
      if (signal == SIGUSR1) return;
      std::lock_guard lock(mutex_);
      ++signals_;
      Stop();
    }
  }

  void Stop() {
    if (stop_ == nullptr || signals_ == 0) return;
    if (signals_ == 1)
      stop_->Terminate();
    else
      stop_->Abort();
  }

  sigset_t set_{};
  std::thread thread_;
  std::mutex mutex_;
  varunda::StopToken* stop_ = nullptr;
  int signals_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace varunda::cli;
  if (!varunda::OpenClosedStandardDescriptors()) return kExitOutput;
  // Taken before anything else: a signal that comes while the arguments are read must still
  // find them blocked, or it would end the program without a word.
  StopOnSignal stop;
  std::vector<std::string> args(argv, argv + argc);
  auto parsed = ParseArgs(args);
  if (!parsed.options) {
    std::fprintf(stderr, "varunda-cli: %s\n%s\n", parsed.error.c_str(), UsageHint());
    return kExitUsage;
  }
  if (parsed.options->help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (parsed.options->version) {
    std::printf("varunda-cli %s\n", VARUNDA_VERSION);
    return 0;
  }
  if (!parsed.options->postalAddresses.empty())
    return PrintPostalCodes(parsed.options->postalAddresses, stdout, stderr);
  if (!parsed.options->compare.empty()) return CompareKeptFiles(*parsed.options, stderr);

  // A closed stderr (a pipe to `head`) only ends the status lines, never the run.
  signal(SIGPIPE, SIG_IGN);
  // Without the TLS library set up no request could be made safely.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fputs("varunda-cli: 通信ライブラリ (libcurl) を初期化できませんでした。\n", stderr);
    return kExitUnreachable;
  }
  int code = 0;
  try {
    code = RunCollection(*parsed.options, stderr, [&stop](varunda::StopToken* token) { stop.Publish(token); });
  } catch (...) {
    std::fprintf(stderr, "varunda-cli: %s\n",
                 varunda::FailureMessage(varunda::ExceptionText(std::current_exception())).c_str());
    code = kExitFailed;
  }
  curl_global_cleanup();
  return code;
}
