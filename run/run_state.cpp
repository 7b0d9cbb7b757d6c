/*
 * Names the chains, supplies the run environment's scaled pause and its Japan clock, and carries
 * out RunState's record writing, output-failure bookkeeping and copying of the first unrecognised
 * answer.
 */
#include "run/run_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "common/write_all.h"
#include "run/csv_writer.h"

namespace varunda {

std::string_view ChainName(Chain chain) {
  switch (chain) {
    case Chain::SevenEleven: return "seven-eleven";
    case Chain::Lawson: return "lawson";
    case Chain::FamilyMart: return "familymart";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

// An exact, case-sensitive match against ChainName.
std::optional<Chain> ChainNamed(std::string_view name) {
  for (const Chain chain : {Chain::SevenEleven, Chain::Lawson, Chain::FamilyMart}) {
    if (name == ChainName(chain)) return chain;
  }
  return std::nullopt;
}

void RunEnv::Pause(std::chrono::milliseconds ms) const {
  // Example: 500 ms at pauseScale 0.5 gives 250 ms, with any fraction cut off. A supplied sleep
  // function receives even a zero pause; the default sleep skips it.
  auto scaled = std::chrono::milliseconds(static_cast<long long>(static_cast<double>(ms.count()) * pauseScale));
  if (sleep) {
    sleep(scaled);
    return;
  }
  if (scaled.count() > 0) std::this_thread::sleep_for(scaled);
}

std::tm RunEnv::Now() const {
  if (japanTime) return japanTime();
  // Japan keeps no daylight saving: UTC+9 all year.
  const std::time_t japan = std::time(nullptr) + 9 * 60 * 60;
  std::tm time{};
  gmtime_r(&japan, &time);
  return time;
}

RunContext::RunContext(RunEnv env, std::filesystem::path scratchFile)
    : env(std::move(env)), ScratchFileName(std::move(scratchFile)) {}

// The stop is set before the request is broken off, so the worker sees it as soon as the request
// returns.
void StopToken::Abort() {
  Terminate();
  if (http_ != nullptr) http_->Abort();
}

RunState::RunState(Chain chain, const RunContext& context, const StopToken& stop, Progress& progress)
    : chain(chain), context(context), stop(stop), progress(progress) {}

// With no output set, every record counts as a write failure.
void RunState::WriteRecord(const StoreRecord& record) {
  if (out_ != nullptr && out_->WriteRecord(chain, record)) {
    ledger_.StoreWritten();
    return;
  }
  // The file can take no more (a full disk, a vanished folder): the run ends as a stop would,
  // keeping every line written so far.
  OutputFailed(out_ != nullptr ? out_->path() : std::filesystem::path());
  writeFailed_ = true;
}

void RunState::OutputFailed(const std::filesystem::path& file) {
  ledger_.OutputFailed();
  // Only the first failing file is kept as the error.
  if (outputError_.empty()) outputError_ = file.string();
}

namespace {

// Copies `from` to a fresh `to` (never through a link or an existing name).
bool CopyFresh(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  // Clearing the old name lets O_EXCL create the file; O_EXCL with O_NOFOLLOW also refuses to
  // write through a link placed at `to`.
  std::filesystem::remove(to, ec);
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  char buffer[64 * 1024];
  while (ok) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) break;
    ok = got > 0 && WriteAll(out, buffer, static_cast<std::size_t>(got));
  }
  ::close(in);
  // A failed close also fails the copy.
  if (out >= 0) ok = ::close(out) == 0 && ok;
  return ok;
}

}  // namespace

void RunState::Unrecognised(std::string_view what, const std::string& url) {
  ledger_.Unrecognised(what, url);
  // If an earlier copy failed, unrecognisedCopy_ is still empty, so the next unrecognised answer
  // tries the copy again.
  if (!unrecognisedCopy_.empty()) return;
  const std::filesystem::path& scratch = context.ScratchFileName;
  // The scratch file is copied as it stands, beside it, under the chain's name.
  const std::filesystem::path copy = scratch.parent_path() / UnrecognisedCopyName(ChainName(chain));
  if (CopyFresh(scratch, copy)) unrecognisedCopy_ = copy;
}

}  // namespace varunda
