// varunda-sim: the simulated services on one loopback HTTPS port, until SIGINT or SIGTERM.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "sim/simulator.h"

namespace {

using varunda::sim::FaultKind;

// Printed whole to stdout for --help and to stderr after each command-line error, so both show the
// same text.
constexpr const char* kUsage =
    "usage: varunda-sim [--port N] [--stores N] [--cert-dir DIR] [--fixtures DIR]\n"
    "                   [--write-services INI] [--fault KIND[:PATHPREFIX]]\n"
    "  --port N             port on 127.0.0.1 (default: a free one)\n"
    "  --stores N           stores per prefecture (default 5)\n"
    "  --cert-dir DIR       take ca.pem, server.pem and server.key from DIR, made there when missing\n"
    "  --fixtures DIR       files that override responses (see sim/simulator.h for the names)\n"
    "  --write-services INI write the [Services] section for this simulator into INI\n"
    "                       (a missing folder is made, mode 0700)\n"
    "  --fault KIND         refuse, reset, cut-body, stall, error-status, empty, bad-encoding,\n"
    "                       huge-line, garbage or endless-pages; on paths starting with PATHPREFIX\n"
    "Prints \"listening 127.0.0.1:PORT\" once serving.\n";

// Maps a fault name to its kind by exact, case-sensitive comparison; an unknown name gives
// nullopt, which main turns into a usage error.
std::optional<FaultKind> ParseFaultKind(std::string_view name) {
  static constexpr std::pair<std::string_view, FaultKind> kinds[] = {
      {"refuse", FaultKind::Refuse},
      {"reset", FaultKind::Reset},
      {"cut-body", FaultKind::CutBody},
      {"stall", FaultKind::Stall},
      {"error-status", FaultKind::ErrorStatus},
      {"cut-error", FaultKind::CutError},
      {"empty", FaultKind::Empty},
      {"bad-encoding", FaultKind::BadEncoding},
      {"huge-line", FaultKind::HugeLine},
      {"garbage", FaultKind::Garbage},
      {"endless-pages", FaultKind::EndlessPages},
  };
  for (const auto& [text, kind] : kinds)
    if (text == name)
      return kind;
  return std::nullopt;
}

std::optional<int> ParseCount(const std::string& text, int low, int high) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // strtol stops at the first non-digit, so "80x" leaves end on 'x' and is refused; an empty text
  // is refused outright, and a value strtol clamps on overflow lies outside every range used here.
  if (text.empty() || *end != '\0' || value < low || value > high)
    return std::nullopt;
  return static_cast<int>(value);
}

// The folder of the services file is made when it is missing, every missing level for the
// owner alone (mode 0700): it becomes a settings folder (VARUNDA_HOME), and the programs refuse
// one that others can write. A folder that is there is left as it is.
bool MakeFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // An empty path, the parent of a bare file name, needs no folder; through ec, is_directory
  // reports false instead of throwing when it fails.
  if (folder.empty() || std::filesystem::is_directory(folder, ec))
    return true;
  // Parents are made first, so for a/b/c every missing level from the top down gets mode 0700.
  if (!MakeFolder(folder.parent_path()))
    return false;
  if (::mkdir(folder.c_str(), 0700) == 0)
    return true;
  // Another process may make the folder between the check and mkdir; EEXIST still counts as
  // success when the path is now a folder.
  return errno == EEXIST && std::filesystem::is_directory(folder, ec);
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "varunda-sim: %s\n%s", problem.c_str(), kUsage);
  // Exit status 2 marks a command-line error, apart from 1 for failures while starting or writing,
  // and 0 for a normal stop or --help.
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  int port = 0;
  varunda::sim::SimConfig config;
  std::filesystem::path certDir;
  std::filesystem::path servicesIni;
  varunda::sim::Fault fault;

  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Every option except --help and -h takes the next argument as its value, so a last option
    // without one is an error.
    if (i + 1 >= argc)
      return Usage("missing value for " + option);
    const std::string value = argv[++i];
    if (option == "--port") {
      const auto parsed = ParseCount(value, 0, 65535);
      if (!parsed)
        return Usage("bad port: " + value);
      port = *parsed;
    } else if (option == "--stores") {
      const auto parsed = ParseCount(value, 0, 1000000);
      if (!parsed)
        return Usage("bad store count: " + value);
      config.storesPerPrefecture = *parsed;
    } else if (option == "--cert-dir") {
      certDir = value;
    } else if (option == "--fixtures") {
      config.fixturesDir = value;
    } else if (option == "--write-services") {
      servicesIni = value;
    } else if (option == "--fault") {
      // For "stall:/smt" the kind is "stall" and the prefix "/smt"; without a colon, substr(0,
      // npos) takes the whole value as the kind and the prefix stays empty. A later --fault
      // replaces an earlier one.
      const std::size_t colon = value.find(':');
      const auto kind = ParseFaultKind(std::string_view(value).substr(0, colon));
      if (!kind)
        return Usage("unknown fault: " + value);
      fault.kind = *kind;
      fault.pathPrefix = colon == std::string::npos ? "" : value.substr(colon + 1);
    } else {
      return Usage("unknown option: " + option);
    }
  }

  // Block the stop signals before any server thread starts, so they all inherit the mask
  // and the signals wait for sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  varunda::sim::Simulator simulator(config);
  simulator.SetFault(fault);
  if (!simulator.Start(port, certDir)) {
    std::fprintf(stderr, "varunda-sim: cannot serve on 127.0.0.1:%d\n", port);
    return 1;
  }
  // The services file is written only after Start succeeds, so a server that could not start
  // leaves no file behind.
  if (!servicesIni.empty() && !MakeFolder(servicesIni.parent_path())) {
    std::fprintf(stderr, "varunda-sim: cannot make the folder %s: %s\n", servicesIni.parent_path().c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (!servicesIni.empty() && !simulator.WriteServices(servicesIni)) {
    std::fprintf(stderr, "varunda-sim: cannot write %s\n", servicesIni.c_str());
    return 1;
  }
  // stdout is fully buffered when it is a pipe; the flush lets a parent waiting for this line read
  // it at once.
  std::printf("listening %s\n", simulator.hostPort().c_str());
  std::fflush(stdout);

  int received = 0;
  // Waits until SIGINT or SIGTERM arrives; because both are blocked in every thread, the default
  // action never ends the process first.
  sigwait(&stopSignals, &received);
  simulator.Stop();
  return 0;
}
