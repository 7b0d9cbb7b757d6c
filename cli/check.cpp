#include "cli/check.h"
#include "common/codepage.h"

#include <optional>
#include <string>

#include "chains/familymart_list_parse.h"
#include "chains/familymart_page_parse.h"
#include "chains/familymart_points_parse.h"
#include "chains/fetch.h"
#include "chains/lawson_list_parse.h"
#include "chains/lawson_page_parse.h"
#include "chains/lawson_search_parse.h"
#include "chains/politeness.h"
#include "chains/postal_parse.h"
#include "chains/seven_eleven_parse.h"
#include "common/sjis.h"

namespace varunda::cli {
namespace {

constexpr int kTokyoIndex = 12;  // 東京都, a prefecture every chain has stores in

class Checker {
public:
  Checker(RunState& state, std::FILE* err) : state_(state), err_(err) {}

  // Prints the verdict on one answer; true when it was recognised.
  bool Verdict(const char* label, const std::string& host, const Fetched& lines, bool recognised) {
    std::string verdict;
    if (lines) {
      verdict = recognised ? "応答あり・形式一致" : "応答あり・形式不明";
    } else if (!state_.tally().missed.empty()) {
      const MissedPage& missed = state_.tally().missed.back();
      verdict = missed.reason;
      if (missed.httpStatus != 0 && missed.reason == RequestStatusText(RequestStatus::ErrorStatus))
        verdict += " " + std::to_string(missed.httpStatus);
    } else {
      verdict = "要求できません";
    }
    std::fprintf(err_, "%-24s %-40s %s\n", label, host.c_str(), verdict.c_str());
    std::fflush(err_);
    allRecognised_ = allRecognised_ && lines && recognised;
    return lines && recognised;
  }

  bool allRecognised() const { return allRecognised_; }
  RunState& state() { return state_; }

private:
  RunState& state_;
  std::FILE* err_;
  bool allRecognised_ = true;
};

void CheckSevenEleven(Checker& check) {
  RunState& state = check.state();
  const Services& services = state.context.env.services;
  const std::string url = "https://" + services.sevenEleven + kSevenElevenSearchPath;
  const auto lines = PostLines(state, "セブン-イレブン検索", url, SevenElevenSearchBody("13", state.context.env.Now()),
                               "https://" + services.sevenElevenMap + "/",
                               SevenElevenSearchPolicy(services.sevenElevenMap));
  check.Verdict("seven-eleven 検索", services.sevenEleven, lines, lines && SevenElevenAnswerRecognised(*lines));
}

bool CheckLawson(Checker& check) {
  RunState& state = check.state();
  const std::string& host = state.context.env.services.lawson;
  const auto list =
      FetchLines(state, "ローソン店舗一覧", LawsonListUrl(host, MakeLawsonKeyword(DecodeUtf8("東京都")), 1), LawsonPolicy());
  const LawsonListPage page = list ? ParseLawsonListPage(*list) : LawsonListPage{};
  if (!check.Verdict("lawson 店舗一覧", host, list, page.endOfList || !page.storeIds.empty()))
    return false;
  if (page.storeIds.empty())
    return true;
  const auto store = FetchLines(state, "ローソン店舗ページ", LawsonPageUrl(host, page.storeIds.front()), LawsonPolicy());
  const bool named =
      store && !ParseLawsonPage(*store, DecodeUtf8("東京都"), [] { return false; }).record.name.empty();
  return check.Verdict("lawson 店舗ページ", host, store, named);
}

bool CheckFamilyMart(Checker& check) {
  RunState& state = check.state();
  const std::string& host = state.context.env.services.familyMart;
  const auto never = [] { return false; };
  const auto list =
      FetchLines(state, "ファミリーマート店舗一覧", FamilyMartListUrl(host, kTokyoIndex), FamilyMartPolicy());
  if (!check.Verdict("familymart 店舗一覧", host, list, list && FamilyMartListRecognised(*list))) return false;
  const auto links = FamilyMartStoreLinks(*list, FamilyMartStoreTotal(*list, never), never);
  if (links.empty()) return true;
  const auto store =
      FetchLines(state, "ファミリーマート店舗ページ", FamilyMartPageUrl(host, links.front().code), FamilyMartPolicy());
  const bool named = store && !ParseFamilyMartPage(*store, never).record.name.empty();
  return check.Verdict("familymart 店舗ページ", host, store, named);
}

// Today's search service of Lawson: the first page of 東京都.
bool CheckLawsonCurrent(Checker& check) {
  RunState& state = check.state();
  const Services& services = state.context.env.services;
  const std::string url = "https://" + services.lawsonSearch + kLawsonSearchPath;
  const auto lines = PostLines(state, "ローソン検索", url, LawsonSearchBody("13", ""),
                               "https://" + services.lawsonMap + "/", LawsonSearchPolicy(services.lawsonMap));
  return check.Verdict("lawson 検索 (current)", services.lawsonSearch, lines,
                       lines && ParseLawsonSearch(*lines, services.lawsonMap).recognised);
}

// Today's points service of FamilyMart: the first of its cells.
bool CheckFamilyMartCurrent(Checker& check) {
  RunState& state = check.state();
  const std::string& host = state.context.env.services.familyMartPoints;
  const auto lines = FetchLines(state, "ファミリーマート店舗 (points)",
                                FamilyMartPointsUrl(host, FamilyMartPointsCells().front()), FamilyMartPointsPolicy());
  std::string json;
  if (lines) {
    for (const std::string& line : *lines) json += line + "\n";
  }
  return check.Verdict("familymart points (current)", host, lines,
                       lines && ParseFamilyMartPoints(json, host, state.context.env.Now()).recognised);
}

void CheckPostalCode(Checker& check) {
  RunState& state = check.state();
  const std::string& host = state.context.env.services.postalCode;
  if (host.empty()) return;
  const std::string query = PostalQueryText(DecodeUtf8("東京都千代田区千代田１－１"));
  const auto lines = FetchLines(state, "郵便番号", PostalCodeUrl(host, query), PostalCodePolicy());
  check.Verdict("郵便番号", host, lines, lines && !ParsePostalAnswer(*lines).empty());
}

}  // namespace

int RunCheck(const CliOptions& options, RunState& state, std::FILE* err) {
  Checker check(state, err);
  const Chain chain = options.choices.chain;
  if (options.anyChain || chain == Chain::SevenEleven) CheckSevenEleven(check);
  // Both services of a chain are asked, so a user sees which one answers; when only today's
  // does, the setting that switches to it is named.
  if (options.anyChain || chain == Chain::Lawson) {
    const bool described = CheckLawson(check);
    if (CheckLawsonCurrent(check) && !described)
      std::fprintf(err, "ローソンは今のサービスが応答しています: 設定 LawsonApi=areamarker (または --api current) で読めます。\n");
  }
  if (options.anyChain || chain == Chain::FamilyMart) {
    const bool described = CheckFamilyMart(check);
    if (CheckFamilyMartCurrent(check) && !described)
      std::fprintf(err, "ファミリーマートは今のサービスが応答しています: 設定 FamilyMartApi=points (または --api current) で読めます。\n");
  }
  if (options.anyChain || chain != Chain::SevenEleven) CheckPostalCode(check);
  std::error_code ec;
  std::filesystem::remove(state.context.ScratchFileName, ec);
  return check.allRecognised() ? kExitStores : kExitUnrecognised;
}

}  // namespace varunda::cli
