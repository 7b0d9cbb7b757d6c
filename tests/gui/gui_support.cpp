/*
 * Gives the window tests a settings folder under $VARUNDA_HOME or a temporary folder, byte-exact
 * file reading and writing, CR LF line splitting, and FakeChain. FakeChain's adapters record each
 * argument under mutex_. They then write numbered records into the RunState, updating StoreDone,
 * StoreTotal and the ledger as a run would. Hold blocks the run thread on gate_ until Step, Open
 * or a stop lets it go.
 */
#include "gui_support.h"
#include "common/codepage.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/http.h"
#include "common/sjis.h"
#include "run/csv_writer.h"
#include "run/progress.h"
#include "run/run_state.h"

namespace varunda::test {

std::filesystem::path Home() {
  const char* home = std::getenv("VARUNDA_HOME");
  return home != nullptr ? std::filesystem::path(home)
                         : std::filesystem::temp_directory_path() / "varunda-gui-test";
}

void ClearHome() {
  std::error_code ec;
  std::filesystem::remove_all(Home(), ec);
  // Recreated at once so tests can write into it; the error_code overload keeps a missing folder
  // from throwing.
  std::filesystem::create_directories(Home());
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> CsvLines(const std::filesystem::path& file) {
  const std::string bytes = ReadBytes(file);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\r\nb\r\nc" gives a, b and c; a trailing CR LF adds no empty line.
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  if (start < bytes.size())
    lines.push_back(bytes.substr(start)); // an unterminated tail
  return lines;
}

QStringList FakeChain::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// The three adapters turn a code, a name or an index into one text argument: a name as UTF-8 with
// unconvertible characters marked, an index in decimal.
Adapters FakeChain::MakeAdapters() {
  return {
      [this](RunState& state, const std::string& code) { Run(state, code); },
      [this](RunState& state, const std::string& name) { Run(state, EncodeUtf8(name, Unconvertible::Marked)); },
      [this](RunState& state, int index) { Run(state, std::to_string(index)); },
  };
}

void FakeChain::Hold(const RunState& state) {
  using namespace std::chrono_literals;
  // Waits in 10 ms slices so a stop or an aborted request is noticed; open_ skips waiting, and
  // each acquire lets exactly one hold through.
  while (!open_ && !gate_.try_acquire_for(10ms)) {
    if (state.Terminated() && !ignoreStop)
      return;
    if (endOnAbort && state.context.env.http != nullptr && state.context.env.http->aborted())
      return;
  }
}

void FakeChain::Run(RunState& state, const std::string& argument) {
  {
    std::lock_guard lock(mutex_);
    calls_.append(QString::fromStdString(argument));
  }
  // Counters restart at zero for each prefecture.
  state.StoreDone = 0;
  state.StoreTotal = 0;
  if (countFirst) {
    state.ShowCounting();
    Hold(state);
  }
  state.StoreTotal = storesPerPrefecture;
  // With no stores the loop never reports, so the count is shown once here.
  if (storesPerPrefecture == 0)
    state.ShowFetchCount();
  for (int i = 0; i < storesPerPrefecture; ++i) {
    if (state.Terminated())
      break;
    StoreRecord record;
    // Codes run argument-1, argument-2 and so on, unique within one prefecture.
    record.code = argument + "-" + std::to_string(i + 1);
    record.name = state.AreaName;
    record.address = state.AreaName;
    state.WriteRecord(record);
    ++state.StoreDone;
    state.ShowFetchCount();
    if (holdAfterStore)
      Hold(state);
  }
  if (missPages > 0) {
    // The list that named the pages was read.
    RequestResult list;
    list.status = RequestStatus::Answered;
    state.ledger().Requested(list);
    state.ledger().Read();
  }
  for (int i = 0; i < missPages; ++i) {
    RequestResult cut;
    cut.status = RequestStatus::BrokenOff;
    state.ledger().Requested(cut);
    state.ledger().Missing("店舗ページ", "https://127.0.0.1/p/" + argument + "/" + std::to_string(i), cut);
  }
  if (unreachable) {
    // What a run that reached no service counts: a request without an answer.
    RequestResult refused;
    refused.status = RequestStatus::Unreachable;
    state.ledger().Requested(refused);
    state.ledger().Missing("店舗一覧", "https://127.0.0.1:1/" + argument, refused);
  }
}

} // namespace varunda::test
