// varunda-cli --format: the same stores as UTF-8 CSV or as GeoJSON, through the same file frame.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/codepage.h"
#include "common/json_value.h"
#include "common/lines.h"
#include "common/settings.h"
#include "sim/simulator.h"
#include "support/run_support.h"
#include "support/test_support.h"

using namespace varunda;
using Cli = varunda::test::CliProcess;
using varunda::test::ReadFile;

namespace {

// Only the store count per prefecture is set; the other simulator settings keep their defaults.
sim::SimConfig Stores(int perPrefecture) {
  sim::SimConfig config;
  config.storesPerPrefecture = perPrefecture;
  return config;
}

// The CSV's fields of one line, quotes removed (the simulator's fields hold no quote).
std::vector<std::string> Fields(const std::string& line) {
  // Each field starts with a quote at `at` and ends at the next quote. `at = end + 2` steps over
  // the closing quote and the comma. For example, "a","" yields "a" and then an empty string. The
  // walk stops at the end of the line, at an unquoted field, or at an unmatched quote.
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < line.size() && line[at] == '"') {
    const std::size_t end = line.find('"', at + 1);
    if (end == std::string::npos) break;
    fields.push_back(line.substr(at + 1, end - at - 1));
    at = end + 2;
  }
  return fields;
}

// Returns the features array only if the value is an object whose "type" is "FeatureCollection"
// and whose "features" is an array, else null, so callers can check one pointer. The pointer
// points into `collection`, which must outlive it.
const JsonValue* Features(const std::optional<JsonValue>& collection) {
  if (!collection || collection->kind != JsonValue::Kind::Object) return nullptr;
  const JsonValue* type = collection->Member("type");
  if (type == nullptr || type->text != "FeatureCollection") return nullptr;
  const JsonValue* features = collection->Member("features");
  return features != nullptr && features->kind == JsonValue::Kind::Array ? features : nullptr;
}

}  // namespace

// For each chain the same prefecture is written in every format, to a file and to standard output.
// The test checks that the outputs agree, that the UTF-8 file is the CP932 text re-encoded, and
// that each GeoJSON feature matches its CSV line.
TEST(CliFormats, EachFormatHoldsTheCsvsStoresToAFileAndToStandardOutput) {
  struct Case {
    const char* chain;
    const char* prefecture;
    // This is the zero-based latitude column; longitude is the next column and the store URL the
    // one after.
    int latitudeColumn;  // the 7-Eleven file has no hours or remarks columns
  };
  for (const Case& c : {Case{"seven-eleven", "13", 6}, Case{"lawson", "1", 8}, Case{"familymart", "47", 8}}) {
    SCOPED_TRACE(c.chain);
    sim::Simulator sim(Stores(4));
    ASSERT_TRUE(sim.Start());
    Cli cli;
    ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
    cli.env.push_back("VARUNDA_PAUSE_SCALE=0");
    // An empty format omits --format, which exercises the default. Output "-" means standard
    // output, read back through cli.Out().
    const auto run = [&](const std::string& format, const std::string& output) {
      std::vector<std::string> args{"--chain", c.chain, "-p", c.prefecture, "-o", output};
      if (!format.empty()) args.insert(args.end(), {"--format", format});
      EXPECT_EQ(cli.Run(args), 0) << format << ": " << cli.Err();
      return output == "-" ? cli.Out() : ReadFile(output);
    };
    const std::string csv = run("", (cli.home / "out.csv").string());
    EXPECT_EQ(run("csv", (cli.home / "explicit.csv").string()), csv) << "csv is the default";
    const std::string utf8 = run("csv-utf8", (cli.home / "utf8.csv").string());
    const std::string geojson = run("geojson", (cli.home / "out.geojson").string());
    // Standard output must carry exactly the bytes the file got, for each format.
    for (const auto& [format, bytes] : {std::pair<std::string, std::string>{"csv", csv}, {"csv-utf8", utf8},
                                        {"geojson", geojson}}) {
      EXPECT_EQ(run(format, "-"), bytes) << format << " on standard output";
    }

    // The UTF-8 file: a byte-order mark, then the CP932 file's text decoded, CR LF kept.
    ASSERT_EQ(utf8.substr(0, 3), "\xEF\xBB\xBF");
    // After the three-byte byte-order mark, the file must equal the CP932 bytes converted to
    // UTF-8, so both hold the same text.
    EXPECT_EQ(utf8.substr(3), EncodeUtf8(csv, Unconvertible::Marked));
    EXPECT_NE(utf8.find("\r\n"), std::string::npos);

    // The GeoJSON: one feature per CSV line, in order, at the CSV's position and with its text.
    const std::optional<JsonValue> collection = ReadJson(geojson);
    const JsonValue* features = Features(collection);
    ASSERT_NE(features, nullptr) << geojson;
    // One header line plus the four stores that Stores(4) serves; the features skip the header,
    // hence one fewer.
    const std::vector<std::string> lines = SplitLines(EncodeUtf8(csv, Unconvertible::Marked));
    ASSERT_EQ(lines.size(), 1u + 4u);
    ASSERT_EQ(features->items.size(), lines.size() - 1);
    for (std::size_t i = 0; i < features->items.size(); ++i) {
      const JsonValue& feature = features->items[i];
      const std::vector<std::string> fields = Fields(lines[i + 1]);
      // The URL sits at latitudeColumn + 2, so the line needs more fields than that index.
      ASSERT_GT(fields.size(), static_cast<std::size_t>(c.latitudeColumn + 2));
      const JsonValue* geometry = feature.Member("geometry");
      ASSERT_NE(geometry, nullptr);
      ASSERT_NE(geometry->Member("coordinates"), nullptr);
      const auto& position = geometry->Member("coordinates")->items;
      ASSERT_EQ(position.size(), 2u);
      EXPECT_EQ(geometry->Member("type")->text, "Point");
      EXPECT_EQ(position[0].kind, JsonValue::Kind::Number);
      // GeoJSON puts longitude first, so coordinate 0 is the column after latitude. Both
      // coordinates are compared as text, so the numbers must keep the CSV's digits.
      EXPECT_EQ(position[0].text, fields[static_cast<std::size_t>(c.latitudeColumn) + 1]) << "longitude first";
      EXPECT_EQ(position[1].text, fields[static_cast<std::size_t>(c.latitudeColumn)]);
      const JsonValue* properties = feature.Member("properties");
      ASSERT_NE(properties, nullptr);
      EXPECT_EQ(properties->Member("chain")->text, c.chain);
      EXPECT_EQ(properties->Member("code")->text, fields[0]);
      EXPECT_EQ(properties->Member("name")->text, fields[1]);
      EXPECT_EQ(properties->Member("address")->text, fields[3]);
      EXPECT_EQ(properties->Member("url")->text, fields[static_cast<std::size_t>(c.latitudeColumn) + 2]);
    }
  }
}

// Store pages stall from the third on. The 600-second receive timeout keeps the stalled request
// waiting instead of failing, so the interrupt arrives mid-request.
TEST(CliFormats, ACancelledGeoJsonRunLeavesACompleteCollection) {
  // The store pages stall after the first two; a cancel then ends the run with those two.
  sim::Simulator sim(Stores(5));
  ASSERT_TRUE(sim.Start());
  Cli cli;
  ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
  sim.SetFault({sim::FaultKind::Stall, "/famima/detailMap", 2});
  IniFile ini(cli.home / "kvx.ini");
  ini.Write("Services", "ReceiveTimeout", "600");
  ASSERT_TRUE(ini.Save());
  const auto out = cli.home / "out.geojson";
  const pid_t pid =
      cli.Spawn({"--chain", "familymart", "-p", "13", "--format", "geojson", "--output", out.string()}, "0");
  ASSERT_GT(pid, 0);
  // Waits up to ten seconds (400 × 25 ms) for four requests to reach the simulator, then 100 ms
  // more.
  for (int i = 0; i < 400 && sim.requests().size() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGINT);
  EXPECT_EQ(Cli::Wait(pid), 130) << cli.Err();
  const std::string bytes = ReadFile(out);
  const std::optional<JsonValue> collection = ReadJson(bytes);
  const JsonValue* features = Features(collection);
  ASSERT_NE(features, nullptr) << bytes;
  EXPECT_EQ(features->items.size(), 2u) << "the two stores read before the stall";
}

// An unknown format is a usage error: exit 2, the exact two-line message, and no output file
// created.
TEST(CliFormats, AnUnknownFormatIsAUsageError) {
  Cli cli;
  const auto out = cli.home / "out.csv";
  EXPECT_EQ(cli.Run({"--chain", "lawson", "-p", "13", "--format", "xlsx", "--output", out.string()}), 2);
  EXPECT_EQ(cli.Err(), "varunda-cli: 不明な --format: xlsx\n使い方: varunda-cli --help\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}
