// varunda-sim: the simulated services on one loopback HTTPS port, until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "sim/simulator.h"

namespace {

using varunda::sim::FaultKind;

constexpr const char* kUsage =
    "usage: varunda-sim [--port N] [--stores N] [--cert-dir DIR] [--fixtures DIR]\n"
    "                   [--write-services INI] [--fault KIND[:PATHPREFIX]]\n"
    "  --port N             port on 127.0.0.1 (default: a free one)\n"
    "  --stores N           stores per prefecture (default 5)\n"
    "  --cert-dir DIR       take ca.pem, server.pem and server.key from DIR, made there when missing\n"
    "  --fixtures DIR       files that override responses (see sim/simulator.h for the names)\n"
    "  --write-services INI write the [Services] section for this simulator into INI\n"
    "  --fault KIND         refuse, reset, cut-body, stall, error-status, empty, bad-encoding,\n"
    "                       huge-line, garbage or endless-pages; on paths starting with PATHPREFIX\n"
    "Prints \"listening 127.0.0.1:PORT\" once serving.\n";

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
  if (text.empty() || *end != '\0' || value < low || value > high)
    return std::nullopt;
  return static_cast<int>(value);
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "varunda-sim: %s\n%s", problem.c_str(), kUsage);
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
  if (!servicesIni.empty() && !simulator.WriteServices(servicesIni)) {
    std::fprintf(stderr, "varunda-sim: cannot write %s\n", servicesIni.c_str());
    return 1;
  }
  std::printf("listening %s\n", simulator.hostPort().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  simulator.Stop();
  return 0;
}
