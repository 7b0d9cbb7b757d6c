/*
 * Implements the test helpers declared in run_support.h. RecordingProgress stores each fetch count
 * with its area name in UTF-8 and counts the counting reports, then calls the optional hooks.
 * SplitFields parses one quoted record line, and HalfWidthDigits normalizes the addresses the
 * simulator writes. CliProcess builds an environment in Spawn, then SpawnWith adds the arguments
 * and the inherited non-VARUNDA_ variables and starts the program with posix_spawn. The child's
 * standard output and error go to files in its home folder, which Out and Err read once Wait has
 * reaped the child.
 */
#include "tests/support/run_support.h"
#include "common/codepage.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string_view>
#include <utility>

#include "common/sjis.h"
#include "run/run_state.h"
#include "sim/sim_data.h"

extern char** environ;

namespace varunda::test {

void RecordingProgress::ShowFetchCount(const FetchProgress& fetch) {
  // The count is stored before the hook runs, so a hook that stops the run still finds this report
  // in counts.
  counts.push_back({EncodeUtf8(fetch.AreaName, Unconvertible::Marked), fetch.StoreDone, fetch.StoreTotal});
  if (onFetchCount)
    onFetchCount(fetch);
}

void RecordingProgress::ShowCounting(const std::string&) {
  ++counting;
  if (onCounting)
    onCounting();
}

// Every field must be quoted and followed by a comma, the last one included: "a","b""c", gives {a,
// b"c}. An unterminated quote, unquoted text or a missing trailing comma gives an empty vector,
// and so does an empty line.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '"')
      return {};
    std::string field;
    ++i;
    for (;;) {
      if (i >= line.size())
        return {};
      if (line[i] == '"') {
        // Two quotes in a row are one literal quote inside the field; a lone quote ends the field.
        if (i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      field += line[i++];
    }
    if (i >= line.size() || line[i] != ',')
      return {};
    ++i;
    fields.push_back(std::move(field));
  }
  return fields;
}

std::string HalfWidthDigits(std::string text) {
  const auto replaceAll = [&text](std::string_view from, std::string_view to) {
    // The search resumes past the inserted text, so a replacement is never scanned again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
  replaceAll(sim::kFullWidthHyphen, "-");
  for (std::size_t digit = 0; digit < sim::kFullWidthDigits.size(); ++digit)
    replaceAll(sim::kFullWidthDigits[digit], std::string(1, static_cast<char>('0' + digit)));
  return text;
}

pid_t CliProcess::Spawn(const std::vector<std::string>& args) const {
  // VARUNDA_HOME comes first, then the extra entries; SpawnWith appends the inherited variables
  // after them.
  std::vector<std::string> envStore = {"VARUNDA_HOME=" + home.path().string()};
  envStore.insert(envStore.end(), env.begin(), env.end());
  return SpawnWith(args, std::move(envStore));
}

pid_t CliProcess::Spawn(const std::vector<std::string>& args, const std::string& pauseScale) const {
  std::vector<std::string> envStore = {"VARUNDA_HOME=" + home.path().string(),
                                       "VARUNDA_PAUSE_SCALE=" + pauseScale};
  envStore.insert(envStore.end(), env.begin(), env.end());
  return SpawnWith(args, std::move(envStore));
}

// argv and envp point into argStore and envStore, so both must stay alive until posix_spawn
// returns.
pid_t CliProcess::SpawnWith(const std::vector<std::string>& args, std::vector<std::string> envStore) const {
  std::vector<std::string> argStore = {program.string()};
  argStore.insert(argStore.end(), args.begin(), args.end());
  // Settings the developer's shell may carry must not steer the child.
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("VARUNDA_"))
      envStore.emplace_back(*e);
  }
  std::vector<char*> argv;
  // The pointers are taken only after all insertions, so no later reallocation can invalidate
  // them.
  for (std::string& a : argStore)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : envStore)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string errPath = (home / "stderr.txt").string();
  const std::string outPath = (home / "stdout.txt").string();
  // File actions run in order: descriptors 1 and 2 are opened on truncated files, and closeStdout
  // then closes descriptor 1 after it has been opened.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (closeStdout)
    posix_spawn_file_actions_addclose(&actions, 1);
  pid_t pid = -1;
  // argv[0] is used as the path itself, with no PATH search, so program must name the file.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int CliProcess::Wait(pid_t pid) {
  // waitpid(-1) would reap any child, and with none left its -1 would pass for this one.
  if (pid <= 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid)
    return -1;
  // A child killed by signal 9 gives 1009, which keeps signal deaths apart from ordinary exit
  // codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

std::string CliProcess::Err() const { return ReadFile(home / "stderr.txt"); }

std::string CliProcess::Out() const { return ReadFile(home / "stdout.txt"); }

} // namespace varunda::test
