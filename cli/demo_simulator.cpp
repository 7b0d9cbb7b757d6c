/*
 * Finds the simulator executable and runs it as a child process for the demo mode. Start makes a
 * private temporary folder and forks. The child execs the simulator with the store count,
 * certificate folder and services file as arguments. The parent reads the child's stdout through a
 * pipe until the first full line, which must give the listening address, then loads the services
 * file the child wrote. The destructor stops and reaps the child and deletes the folder, so both
 * are cleaned up even when Start fails partway.
 */
#include "cli/demo_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace varunda::cli {
namespace {

constexpr int kStartTimeoutMs = 20000;  // the first start makes the certificates

bool IsExecutable(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::filesystem::path FindSimulator() {
  std::error_code ec;
  // /proc/self/exe gives this program's own path. If it cannot be read, only the installed
  // location is tried.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::vector<std::filesystem::path> candidates;
  if (!ec) {
    candidates.push_back(self.parent_path() / "varunda-sim");
    candidates.push_back(self.parent_path().parent_path() / "varunda-sim");
  }
  candidates.emplace_back(VARUNDA_INSTALL_BINDIR "/varunda-sim");
  // Candidates are tried in order, so a copy beside the program wins over the build-tree and
  // installed ones.
  for (const auto& candidate : candidates) {
    if (IsExecutable(candidate)) return candidate;
  }
  return {};
}

DemoSimulator::~DemoSimulator() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // waitpid is retried while a signal interrupts it, so the child is reaped before the folder is
    // removed.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

bool DemoSimulator::Start(const std::filesystem::path& program, int stores, std::string& error) {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "varunda-demo-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the folder's actual name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "一時フォルダーを作れません";
    return false;
  }
  folder_ = pattern;
  const std::string servicesIni = (folder_ / "services.ini").string();
  const std::string certDir = (folder_ / "ca").string();
  const std::string storeCount = std::to_string(stores);

  int out[2];
  // O_CLOEXEC keeps the pipe's ends from leaking into the exec'd program. The dup2 onto stdout
  // produces a descriptor without that flag.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = "pipe";
    return false;
  }
  // Taken before fork so the child can tell whether the parent already exited before
  // PR_SET_PDEATHSIG took effect.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    error = "fork";
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  if (pid_ == 0) {
    // The child: its own process group, so the terminal's Ctrl-C reaches only the collector
    // (which lets the request in flight finish); gone with the collector even if that is
    // killed; no signal blocked that the collector blocked for its own use.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(out[1], STDOUT_FILENO);
    const char* argv[] = {program.c_str(), "--stores", storeCount.c_str(), "--cert-dir", certDir.c_str(),
                          "--write-services", servicesIni.c_str(), nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);

  // The child says "listening 127.0.0.1:PORT" once it serves.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{out[0], POLLIN, 0};
    // The loop ends on timeout, poll error or hangup, and on end of file or read error below.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  // Anything it prints later is not needed; with the pipe closed it is dropped.
  ::close(out[0]);
  const std::string prefix = "listening ";
  const std::size_t end = line.find('\n');
  // The first line must begin with the prefix; anything after the first newline is ignored.
  if (end == std::string::npos || line.rfind(prefix, 0) != 0) {
    error = program.string() + " がポートを知らせませんでした";
    return false;
  }
  hostPort_ = line.substr(prefix.size(), end - prefix.size());
  std::string problems;
  // Every problem the loader reports is collected, and any problem at all makes Start fail.
  services_ = LoadServices(IniFile(servicesIni), [&problems](const std::string& problem) { problems += problem; });
  if (!problems.empty()) {
    error = problems;
    return false;
  }
  return true;
}

}  // namespace varunda::cli
