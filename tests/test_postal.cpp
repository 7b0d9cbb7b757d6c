#include "chains/postal/postal_parse.h"
#include "common/codepage.h"

#include <gtest/gtest.h>

#include "chains/postal_lookup.h"
#include "common/sjis.h"
#include "run/progress.h"
#include "tests/support/run_support.h"
#include "tests/support/test_support.h"

namespace varunda {
namespace {

TEST(PostalCode, QueryTextIsTheTownBeforeTheFirstDigit) {
  struct Case {
    const char* address; // UTF-8
    const char* query;   // UTF-8
  };
  const Case cases[] = {
      {"東京都新宿区西新宿２－８－１", "東京都新宿区西新宿"},
      {"東京都新宿区西新宿2-8-1", "東京都新宿区西新宿"},
      // Cut before the number of a block written in kanji, not after it.
      {"東京都中央区銀座三丁目4-1", "東京都中央区銀座"},
      {"東京都中央区銀座九丁目", "東京都中央区銀座"},
      {"京都府京都市下京区四条通", ""},
      // 10 bytes are too short, 11 are examined.
      {"東京都港12", ""},
      {"東京都港123", "東京都港"},
      {"１２３４５６７８", ""},
      // Half-width text before the digit comes out full-width.
      {"東京都港区AB1-2", "東京都港区ＡＢ"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PostalQueryText(DecodeUtf8(c.address)), DecodeUtf8(c.query)) << c.address;
}

TEST(PostalCode, UrlEncodesTheQueryOnce) {
  EXPECT_EQ(PostalCodeUrl("127.0.0.1:9", DecodeUtf8("東京都")),
            "https://127.0.0.1:9/PostanWs.aspx?inputWords=%e6%9d%b1%e4%ba%ac%e9%83%bd");
}

TEST(PostalCode, AnswerGivesTheFirstZipCodeOfTheFirstLine) {
  const auto lines = [](const std::string& name) {
    return SplitLines(test::ReadFile(test::DataPath("postal/" + name)));
  };
  EXPECT_EQ(ParsePostalAnswer(lines("two_codes.xml")), DecodeUtf8("〒") + "100-0005");
  EXPECT_EQ(ParsePostalAnswer(lines("not_found.xml")), "");
  EXPECT_EQ(ParsePostalAnswer({}), "");
  EXPECT_EQ(ParsePostalAnswer({"<ZipCode>100-0005"}), "");
  EXPECT_EQ(ParsePostalAnswer({"<ZipCode></ZipCode>"}), "");
  EXPECT_EQ(ParsePostalAnswer({"  <ZipCode> 060-0000 </ZipCode>  "}), DecodeUtf8("〒") + "060-0000");
  // Found after UTF-8 text whose bytes look like CP932 lead bytes.
  EXPECT_EQ(ParsePostalAnswer({"\xE3\x81\x82<ZipCode>100-0005</ZipCode>"}), DecodeUtf8("〒") + "100-0005");
}

// Without a host the table shipped with the program answers; with one, addresses the lookup
// cannot use are never sent.
TEST(PostalCode, NoRequestWithoutHostOrUsableAddress) {
  test::TempDir dir;
  test::RecordingProgress progress;
  int pauses = 0;
  const auto lookup = [&](const std::string& host, const std::string& addressUtf8, int* requests) {
    Services services;
    services.postalCode = host;
    HttpClient http(services);
    const RunContext context(RunEnv{services, &http, 1.0, [&](std::chrono::milliseconds) { ++pauses; }, {}},
                             dir / "tmp.dat");
    RunState state(Chain::Lawson, context, progress.stop, progress);
    const std::string code = LookupPostalCode(state, DecodeUtf8(addressUtf8));
    *requests += http.requests();
    return code;
  };

  int requests = 0;
  EXPECT_EQ(lookup("", "東京都新宿区西新宿２－８－１", &requests), DecodeUtf8("〒160-0023"));
  EXPECT_EQ(lookup("127.0.0.1:1", "京都府京都市下京区四条通", &requests), "");
  EXPECT_EQ(lookup("127.0.0.1:1", "東京都港12", &requests), "");
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(pauses, 0);
}

} // namespace
} // namespace varunda
