#include "run/run_state.h"

#include <thread>

#include "run/csv_writer.h"

namespace varunda {

void RunEnv::Pause(std::chrono::milliseconds ms) const {
  auto scaled = std::chrono::milliseconds(static_cast<long long>(static_cast<double>(ms.count()) * pauseScale));
  if (sleep) {
    sleep(scaled);
    return;
  }
  if (scaled.count() > 0) std::this_thread::sleep_for(scaled);
}

std::tm RunEnv::Now() const {
  if (localTime) return localTime();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

RunState::RunState(Chain chain, Progress& progress, RunEnv env, std::filesystem::path scratchFile)
    : chain(chain), progress(progress), env(std::move(env)), ScratchFileName(std::move(scratchFile)) {}

void RunState::WriteRecord(const Record& record) {
  if (OutFile != nullptr && OutFile->WriteLine(RecordLine(record))) return;
  // The file can take no more (a full disk, a vanished folder): stop as a cancel would,
  // keeping every line written so far.
  if (OutputError.empty() && OutFile != nullptr) OutputError = OutFile->path().string();
  Terminate();
}

}  // namespace varunda
