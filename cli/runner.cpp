#include "cli/runner.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "cli/cli_progress.h"
#include "common/http.h"
#include "common/instance_lock.h"
#include "common/settings.h"
#include "run/driver.h"
#include "sim/simulator.h"

namespace varunda::cli {
namespace {

// The demo's pauses: a hundredth of the real ones, unless VARUNDA_PAUSE_SCALE says otherwise.
constexpr double kDemoPauseScale = 0.01;

int ExitCodeOf(const RunState& state) {
  if (!state.OutputError.empty()) return kExitOutput;
  if (state.Terminated()) return kExitInterrupted;
  if (state.RunStatus == 9) return kExitUnreachable;
  if (state.RunStatus == 0) return kExitNothingFound;
  return kExitStores;
}

void Report(std::FILE* err, const RunState& state, const RunChoices& choices) {
  switch (ExitCodeOf(state)) {
    case kExitOutput:
      std::fprintf(err, "%s に書き込めません\n", state.OutputError.c_str());
      break;
    case kExitInterrupted:
      std::fprintf(err, "取得処理を中断しました。%s には中断までの情報が保存されています。\n",
                   choices.output.c_str());
      break;
    case kExitUnreachable:
      std::fprintf(err, "サイトにアクセスができませんでした。\nしばらく時間を置いてから再度実行してください。\n");
      break;
    case kExitNothingFound:
      std::fprintf(err, "該当する情報は見つかりませんでした。\n");
      break;
    default:
      std::fprintf(err, "情報の取得が完了しました。%s に保存しました。\n", choices.output.c_str());
      break;
  }
}

}  // namespace

int RunCollection(const CliOptions& options, std::FILE* err, const std::function<void(RunState*)>& publish) {
  auto warn = [err](const std::string& message) { std::fprintf(err, "%s\n", message.c_str()); };
  const auto settings = FindSettingsFolder();
  if (!settings.ok()) {
    std::fprintf(err, "%s\n", settings.error.c_str());
    return kExitOutput;
  }
  const auto& folder = settings.folder;
  auto lock = InstanceLock::Acquire(folder);
  if (lock.status == InstanceLockResult::Status::CannotOpen) {
    std::fprintf(err, "%s\n", lock.error.c_str());
    return kExitOutput;
  }
  if (!lock) {
    std::fprintf(err, "別の Varunda が実行中です (%s)。終わってから実行してください。\n", folder.c_str());
    return kExitAlreadyRunning;
  }

  IniFile ini(folder / kIniFileName);
  Services services = LoadServices(ini, warn);
  double pauseScale = 1.0;
  std::unique_ptr<sim::Simulator> simulator;
  if (options.demo) {
    sim::SimConfig config;
    config.storesPerPrefecture = options.demoStores;
    config.logRequests = false;
    simulator = std::make_unique<sim::Simulator>(config);
    if (!simulator->Start()) {
      std::fprintf(err, "デモ用のシミュレーターを起動できませんでした。\n");
      return kExitUnreachable;
    }
    services = simulator->services();
    std::fprintf(err, "デモ: シミュレーター https://%s に接続します。\n", simulator->hostPort().c_str());
    pauseScale = std::getenv("VARUNDA_PAUSE_SCALE") ? PauseScale(services, warn) : kDemoPauseScale;
  } else {
    pauseScale = PauseScale(services, warn);
  }

  HttpClient http(services);
  CliProgress progress(err, ::isatty(::fileno(err)) == 1);
  RunEnv env;
  env.services = services;
  env.http = &http;
  env.pauseScale = pauseScale;
  RunState state(options.choices.chain, progress, env, folder / kScratchFileName);
  state.Running = true;
  publish(&state);
  Execute(state, options.choices, ChainAdapters());
  publish(nullptr);
  Report(err, state, options.choices);
  return ExitCodeOf(state);
}

}  // namespace varunda::cli
