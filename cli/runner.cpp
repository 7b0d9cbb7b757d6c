/*
 * Runs one command-line collection from start to exit code: finds the settings folder, holds the
 * instance lock on it, loads the services and applies --api, starts the demo simulator when asked,
 * then builds the HTTP client and run context. The stop token is handed to `publish` before either
 * the check or the run begins, and withdrawn with nullptr before the result is reported or
 * returned on the check, exception and normal paths. Report and SuggestOtherService then write the
 * outcome to `err`, and the exit code is taken from the outcome.
 */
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
#include "run/changes_summary.h"
#include "run/driver.h"

namespace varunda::cli {
namespace {

// The demo's pauses: a hundredth of the real ones, unless VARUNDA_PAUSE_SCALE says otherwise.
constexpr double kDemoPauseScale = 0.01;

// The run's exit codes are the outcome's, decided in the core.
static_assert(kExitStores == 0 && kExitNothingFound == 1 && kExitUnreachable == 3 && kExitOutput == 4 &&
              kExitAlreadyRunning == 5 && kExitIncomplete == 6 && kExitUnrecognised == 7 && kExitInterrupted == 130 &&
              kExitFailed == 8);

// A service that gave nothing: the chain's other one may answer. The message names the one-run
// option and the settings file, section and key that make the switch last.
void SuggestOtherService(std::FILE* err, const RunResult& result, Chain chain, const Services& services,
                         const std::filesystem::path& iniFile) {
  // ServiceSwitchFor decides from the chain, the services in use and the result whether another
  // service is worth offering; with no offer nothing is printed.
  const std::optional<ServiceSwitch> offer = ServiceSwitchFor(chain, services, result);
  if (!offer) return;
  const std::string label(offer->chainLabel);
  const std::string key(offer->setting.key);
  const std::string value(offer->setting.ValueOf(offer->to));
  // `to` is the service the user would switch to, so the message names that one, not the one that
  // failed.
  const std::string which = offer->to == ChainService::Current ? "今のサービス" : "説明どおりのサービス";
  std::fprintf(err,
               "%sを%sから読むには、%s を付けて実行してください。続けてそうするには、設定ファイル %s の "
               "[%s] に %s=%s と書いてください。varunda-cli --check --chain %s でどちらが応答するか確かめられます。\n",
               label.c_str(), which.c_str(), std::string(offer->apiOption).c_str(), iniFile.c_str(), kServicesSection,
               key.c_str(), value.c_str(), std::string(offer->chainName).c_str());
}

void Report(std::FILE* err, const RunResult& result) {
  const std::string output = result.output.string();
  const std::string missed = MissedSummary(result);
  // An output of "-" means the stores went to standard output, so the messages below say so
  // instead of naming a file.
  const bool toStdout = result.output == "-";
  const int stores = result.tally.storesWritten;
  // The resume notice comes first and is printed whatever the outcome turns out to be.
  if (result.resumedPrefectures > 0)
    std::fprintf(err, "中断した取得の続きから再開しました (取得済みの %d 都道府県は読み直していません)。\n",
                 result.resumedPrefectures);
  switch (result.outcome) {
    case Outcome::OutputError:
    case Outcome::InUse:
      std::fprintf(err, "%s\n", result.error.c_str());
      // The --resume hint is only given for these two outcomes, and only when the run left
      // something to resume from.
      if (result.resumable)
        std::fputs("中断した取得の続きから再開するには、同じコマンドに --resume を付けて実行してください。\n", err);
      break;
    case Outcome::Failed:
      std::fprintf(err, "%s\n", result.error.c_str());
      // `kept` means the partial file was left at the output path, so it is worth naming.
      if (result.kept) std::fprintf(err, "%s にそれまでの情報を保存しました。\n", output.c_str());
      break;
    case Outcome::Cancelled:
      if (toStdout)
        std::fprintf(err, "取得処理を中断しました。中断までの情報 (%d 件) を標準出力に書き出しました。\n", stores);
      else if (result.kept)
        std::fprintf(err, "取得処理を中断しました。%s には中断までの情報 (%d 件) が保存されています。\n", output.c_str(),
                     stores);
      else
        std::fprintf(err, "取得処理を中断しました。\n");
      break;
    case Outcome::Unreachable:
      std::fprintf(err, "サイトにアクセスができませんでした。\nしばらく時間を置いてから再度実行してください。\n");
      break;
    case Outcome::Unrecognised:
      std::fprintf(err, "サイトは応答しましたが、読める形式の情報がありませんでした（サイトが変わった可能性があります）。\n"
                        "varunda-cli --check で各サイトを確かめられます。\n");
      break;
    case Outcome::Incomplete:
      if (toStdout)
        std::fputs("情報の取得は終わりましたが、一部の情報を取得できませんでした。取得できた分を標準出力に書き出しました。\n", err);
      else if (result.kept)
        std::fprintf(err, "情報の取得は終わりましたが、一部の情報を取得できませんでした。%s に取得できた分を保存しました。\n",
                     output.c_str());
      else
        std::fprintf(err, "情報の取得は終わりましたが、一部の情報を取得できませんでした。\n");
      break;
    case Outcome::NothingFound:
      std::fprintf(err, "該当する情報は見つかりませんでした。\n");
      break;
    case Outcome::Complete:
      if (toStdout)
        std::fprintf(err, "情報の取得が完了しました。%d 件の店舗を標準出力に書き出しました。\n", stores);
      else
        std::fprintf(err, "情報の取得が完了しました。%d 件の店舗を %s に保存しました。\n", stores, output.c_str());
      break;
  }
  // The changes lines follow the outcome message for every outcome, including failures.
  std::fputs(ChangesLines(result.changes).c_str(), err);
  if (!missed.empty()) std::fputs(missed.c_str(), err);
  // With the file on standard output, the report has no place beside it: it goes here.
  if (toStdout && result.tally.anythingMissed()) std::fputs(ReportText(result).c_str(), err);
  std::fflush(err);
}

}  // namespace

int RunCollection(const CliOptions& options, std::FILE* err, const std::function<void(StopToken*)>& publish) {
  auto warn = [err](const std::string& message) { std::fprintf(err, "%s\n", message.c_str()); };
  // Without a settings folder there is nowhere for the lock, the settings file or the scratch
  // file, so the run stops here with kExitOutput.
  const auto settings = FindSettingsFolder();
  if (!settings.ok()) {
    std::fprintf(err, "%s\n", settings.error.c_str());
    return kExitOutput;
  }
  const auto& folder = settings.folder;
  // The lock object lives until this function returns, covering the check or run below.
  auto lock = InstanceLock::Acquire(folder);
  // A lock file that cannot be opened is an output problem (exit 4); a lock held by another
  // instance is told apart below with exit 5.
  if (lock.status == InstanceLockResult::Status::CannotOpen) {
    std::fprintf(err, "%s\n", lock.error.c_str());
    return kExitOutput;
  }
  if (!lock) {
    std::fprintf(err,
                 "別の Varunda が実行中です (設定フォルダー %s)。終わってから実行するか、"
                 "同時にもう一つ実行するには別の設定フォルダーを VARUNDA_HOME で指定してください"
                 " (例: VARUNDA_HOME=~/.config/varunda-2 varunda-cli ...)。\n",
                 folder.c_str());
    return kExitAlreadyRunning;
  }

  IniFile ini(folder / kIniFileName);
  Services services = LoadServices(ini, warn);
  // --api chooses the services of both chains for this run only.
  const auto chooseApi = [&options](Services& chosen) {
    if (options.api == "current") {
      chosen.lawsonApi = ChainService::Current;
      chosen.familyMartApi = ChainService::Current;
    } else if (options.api == "described") {
      chosen.lawsonApi = ChainService::Described;
      chosen.familyMartApi = ChainService::Described;
    }
  };
  // The --api choice is applied to the services loaded from the settings file; without the option
  // they are left as loaded.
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
    // The simulator's services replace the loaded ones, so --api has to be applied again or it
    // would be lost in the demo.
    chooseApi(services);
    std::fprintf(err, "デモ: シミュレーター https://%s に接続します。\n", simulator.hostPort().c_str());
    // In the demo, pauses are a hundredth of the real ones unless VARUNDA_PAUSE_SCALE is set, in
    // which case PauseScale decides as in a real run.
    pauseScale = std::getenv("VARUNDA_PAUSE_SCALE") ? PauseScale(services, warn) : kDemoPauseScale;
  } else {
    pauseScale = PauseScale(services, warn);
  }

  // While the pauses are scaled down, nothing but this machine may be asked.
  HttpClient http(services, pauseScale != 1.0);
  // Progress is told whether `err` is a terminal.
  CliProgress progress(options.choices.chain, err, ::isatty(::fileno(err)) == 1);
  RunEnv env;
  env.services = services;
  env.http = &http;
  env.pauseScale = pauseScale;
  // The scratch file sits in the settings folder, which the instance lock keeps to one run at a
  // time.
  const RunContext context(std::move(env), folder / kScratchFileName);
  StopToken stop(&http);
  // Published before the check too, so a signal can stop either path.
  publish(&stop);
  if (options.check) {
    RunState checkState(options.choices.chain, context, stop, progress);
    const int code = RunCheck(options, checkState, stdout, err);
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
    // The error_code form keeps a failed removal from throwing inside the handler.
    std::filesystem::remove(context.ScratchFileName, ec);
    std::fprintf(err, "%s\n", FailureMessage(ExceptionText(std::current_exception())).c_str());
    return kExitFailed;
  }
  publish(nullptr);
  Report(err, result);
  // The service suggestion follows the report so it reads as advice after the outcome.
  SuggestOtherService(err, result, options.choices.chain, services, folder / kIniFileName);
  // The proxy hint is only relevant when nothing could be reached, and an empty hint prints
  // nothing.
  if (result.outcome == Outcome::Unreachable) {
    const std::string hint = ProxyHint(services);
    if (!hint.empty()) std::fprintf(err, "%s\n", hint.c_str());
  }
  // The static_assert above pins the values this mapping returns, e.g. Complete gives 0 and
  // Interrupted 130.
  return ExitCodeOf(result.outcome);
}

}  // namespace varunda::cli
