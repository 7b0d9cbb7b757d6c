/*
 * Drives one collector run against the local simulator. The constructor configures the simulator
 * with a store count per prefecture and a fixtures folder, and Start launches it and takes its
 * service endpoints. Run needs a successful Start first. It writes out.csv under dir, logs every
 * pause the run requests, and checks that no answer was left unsettled. The remaining helpers read
 * back the CSV, the request targets and the request headers.
 */
#include "tests/support/sim_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/codepage.h"
#include "common/lines.h"
#include "common/sjis.h"

namespace varunda::test {

namespace {

sim::SimConfig Config(int storesPerPrefecture, std::filesystem::path fixtures) {
  sim::SimConfig config;
  config.storesPerPrefecture = storesPerPrefecture;
  config.fixturesDir = std::move(fixtures);
  return config;
}

} // namespace

// An empty fixtureDir selects dir/fixtures. The simulator is configured from the resolved fixtures
// path, so fixtures has to be set before sim.
SimRun::SimRun(Chain runChain, int storesPerPrefecture, std::filesystem::path fixtureDir)
    : chain(runChain),
      fixtures(fixtureDir.empty() ? dir / "fixtures" : std::move(fixtureDir)),
      sim(Config(storesPerPrefecture, fixtures)) {}

bool SimRun::Start() {
  if (!sim.Start())
    return false;
  services = sim.services();
  return true;
}

RunResult SimRun::Run(const std::vector<int>& indexes) {
  // The client is created on the first Run from the services Start obtained, and later runs reuse
  // it.
  if (!http)
    http = std::make_unique<HttpClient>(services);
  RunEnv env{services, http.get(), 1.0,
             [this](std::chrono::milliseconds ms) {
               // Each requested pause is logged with the simulator's request count at that moment,
               // so tests can tell which requests came before each pause.
               pauses.push_back(ms);
               requestsAtPause.push_back(sim.requests().size());
               if (onPause)
                 onPause();
             },
             japanTime};
  const RunContext context(std::move(env), dir / "tmp.dat");
  // The run's stop token is progress.stop, so a progress hook or onPause can cancel it mid-run.
  result = Execute(context, progress.stop, progress, RunChoices{chain, indexes, dir / "out.csv"}, adapters);
  // This records whether the scratch file still exists once Execute has returned.
  scratchLeft = std::filesystem::exists(dir / "tmp.dat");
  // Every answer of a run is given its fate by its reader; one left unsettled is a fault of
  // the adapter, whatever the run's outcome.
  EXPECT_EQ(result.tally.unsettled, 0) << "an answer no reader settled";
  return result;
}

void SimRun::WriteFixture(const std::string& name, const std::string& bytes) const {
  std::filesystem::create_directories(fixtures);
  WriteFile(fixtures / name, bytes);
}

std::string SimRun::Csv() const { return ReadFile(dir / "out.csv"); }

std::vector<std::string> SimRun::CsvLinesUtf8() const {
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(Csv()))
    lines.push_back(EncodeUtf8(line, Unconvertible::Marked));
  return lines;
}

std::vector<std::string> SimRun::Targets() const {
  std::vector<std::string> targets;
  for (const sim::LoggedRequest& request : sim.requests())
    targets.push_back(request.target);
  return targets;
}

// Names are lowercased before the comparison, so lowerName must already be lowercase. A repeated
// header yields all of its values in the order received.
std::vector<std::string> HeaderValues(const sim::LoggedRequest& request, std::string_view lowerName) {
  std::vector<std::string> values;
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == lowerName)
      values.push_back(value);
  }
  return values;
}

} // namespace varunda::test
