#include "cli/runner.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "chains/adapters.h"
#include "cli/check.h"
#include "cli/cli_progress.h"
#include "cli/demo_simulator.h"
#include "common/http.h"
#include "common/instance_lock.h"
#include "common/settings.h"
#include "run/driver.h"

namespace varunda::cli {
namespace {

// The demo's pauses: a hundredth of the real ones, unless VARUNDA_PAUSE_SCALE says otherwise.
constexpr double kDemoPauseScale = 0.01;

int ExitCodeOf(const RunResult& result) {
  switch (result.outcome) {
    case Outcome::Complete: return kExitStores;
    case Outcome::NothingFound: return kExitNothingFound;
    case Outcome::Incomplete: return kExitIncomplete;
    case Outcome::Unreachable: return kExitUnreachable;
    case Outcome::Unrecognised: return kExitUnrecognised;
    case Outcome::OutputError: return kExitOutput;
    case Outcome::InUse: return kExitAlreadyRunning;
    case Outcome::Cancelled: return kExitInterrupted;
    case Outcome::Failed: return kExitFailed;
  }
  return kExitOutput;
}

// A described service that gave nothing: the service the chain uses today may answer; the
// message names the setting that switches to it (--check asks both).
void SuggestCurrentService(std::FILE* err, const RunResult& result, Chain chain, const Services& services) {
  if (result.outcome != Outcome::Unreachable && result.outcome != Outcome::Unrecognised) return;
  const std::optional<TodaysService> today = TodaysServiceFor(chain, services);
  if (!today) return;
  std::fprintf(err,
               "%.*sの今のサービスから読むには、設定 %.*s (または --api current) にしてください。"
               "varunda-cli --check --chain %.*s でどちらが応答するか確かめられます。\n",
               static_cast<int>(today->chainLabel.size()), today->chainLabel.data(),
               static_cast<int>(today->setting.size()), today->setting.data(),
               static_cast<int>(today->chainName.size()), today->chainName.data());
}

void Report(std::FILE* err, const RunResult& result) {
  const std::string output = result.output.string();
  const std::string missed = MissedSummary(result);
  const char* untouched = "（出力ファイルは変更していません）\n";
  switch (result.outcome) {
    case Outcome::OutputError:
    case Outcome::InUse:
      std::fprintf(err, "%s\n", result.error.c_str());
      break;
    case Outcome::Failed:
      std::fprintf(err, "%s\n", result.error.c_str());
      if (result.kept) std::fprintf(err, "%s にそれまでの情報を保存しました。\n", output.c_str());
      break;
    case Outcome::Cancelled:
      std::fprintf(err, "取得処理を中断しました。%s には中断までの情報が保存されています。\n", output.c_str());
      break;
    case Outcome::Unreachable:
      std::fprintf(err, "サイトにアクセスができませんでした。\nしばらく時間を置いてから再度実行してください。\n");
      if (!result.kept) std::fputs(untouched, err);
      break;
    case Outcome::Unrecognised:
      std::fprintf(err, "サイトは応答しましたが、読める形式の情報がありませんでした（サイトが変わった可能性があります）。\n"
                        "varunda-cli --check で各サイトを確かめられます。\n");
      if (!result.kept) std::fputs(untouched, err);
      break;
    case Outcome::Incomplete:
      std::fprintf(err, "情報の取得は終わりましたが、一部の情報を取得できませんでした。%s に取得できた分を保存しました。\n",
                   output.c_str());
      break;
    case Outcome::NothingFound:
      std::fprintf(err, "該当する情報は見つかりませんでした。\n");
      break;
    case Outcome::Complete:
      std::fprintf(err, "情報の取得が完了しました。%s に保存しました。\n", output.c_str());
      break;
  }
  if (!missed.empty()) std::fputs(missed.c_str(), err);
  // With the file on standard output, the report has no place beside it: it goes here.
  if (result.output == "-" && result.tally.anythingMissed()) std::fputs(ReportText(result).c_str(), err);
  std::fflush(err);
}

}  // namespace

int RunCollection(const CliOptions& options, std::FILE* err, const std::function<void(StopToken*)>& publish) {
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
  // --api chooses the services of both chains for this run only.
  const auto chooseApi = [&options](Services& chosen) {
    if (options.api == "current") {
      chosen.lawsonApi = "areamarker";
      chosen.familyMartApi = "points";
    } else if (options.api == "described") {
      chosen.lawsonApi = "emap";
      chosen.familyMartApi = "chizumaru";
    }
  };
  chooseApi(services);
  double pauseScale = 1.0;
  DemoSimulator simulator;
  if (options.demo) {
    std::string problem;
    const std::filesystem::path program = FindSimulator();
    if (program.empty() || !simulator.Start(program, options.demoStores, problem)) {
      if (!problem.empty()) std::fprintf(err, "%s\n", problem.c_str());
      std::fprintf(err, "デモ用のシミュレーターを起動できませんでした。\n");
      return kExitUnreachable;
    }
    services = simulator.services();
    chooseApi(services);
    std::fprintf(err, "デモ: シミュレーター https://%s に接続します。\n", simulator.hostPort().c_str());
    pauseScale = std::getenv("VARUNDA_PAUSE_SCALE") ? PauseScale(services, warn) : kDemoPauseScale;
  } else {
    pauseScale = PauseScale(services, warn);
  }

  // While the pauses are scaled down, nothing but this machine may be asked.
  HttpClient http(services, pauseScale != 1.0);
  CliProgress progress(options.choices.chain, err, ::isatty(::fileno(err)) == 1);
  RunEnv env;
  env.services = services;
  env.http = &http;
  env.pauseScale = pauseScale;
  const RunContext context(std::move(env), folder / kScratchFileName);
  StopToken stop(&http);
  publish(&stop);
  if (options.check) {
    RunState checkState(options.choices.chain, context, stop, progress);
    const int code = RunCheck(options, checkState, err);
    publish(nullptr);
    return code;
  }
  RunResult result;
  try {
    result = Execute(context, stop, progress, options.choices, ChainAdapters());
  } catch (...) {
    // The run's own barrier keeps the lines; this one catches what escapes around it.
    publish(nullptr);
    std::error_code ec;
    std::filesystem::remove(context.ScratchFileName, ec);
    std::fprintf(err, "%s\n", FailureMessage(ExceptionText(std::current_exception())).c_str());
    return kExitFailed;
  }
  publish(nullptr);
  Report(err, result);
  SuggestCurrentService(err, result, options.choices.chain, services);
  if (result.outcome == Outcome::Unreachable) {
    const std::string hint = ProxyHint(services);
    if (!hint.empty()) std::fprintf(err, "%s\n", hint.c_str());
  }
  return ExitCodeOf(result);
}

}  // namespace varunda::cli
