/*
 * Checks each store and postal service with one request and prints a result table one row at a
 * time. A Checker owns the table: its constructor sizes the columns and prints the heading,
 * Verdict prints one row and records a CheckedService, and SetUsed marks whether the rows that
 * follow count toward the exit code. The Check* functions make their requests through the shared
 * RunState, each with its own policy, and pass the parsed outcome to Verdict. RunCheck calls them
 * in a fixed order and switches SetUsed around each chain's two services. It then removes the
 * scratch file and turns the recorded verdicts into the exit code.
 */
#include "cli/check.h"
#include "common/codepage.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chains/familymart/familymart_list_parse.h"
#include "chains/familymart/familymart_page_parse.h"
#include "chains/familymart/familymart_points_parse.h"
#include "chains/fetch.h"
#include "chains/lawson/lawson_list_parse.h"
#include "chains/lawson/lawson_page_parse.h"
#include "chains/lawson/lawson_search_parse.h"
#include "chains/politeness.h"
#include "chains/postal/postal_parse.h"
#include "chains/seven_eleven/seven_eleven_parse.h"
#include "cli/check_exit.h"
#include "cli/display_width.h"
#include "common/sjis.h"

namespace varunda::cli {
namespace {

constexpr int kTokyoIndex = 12;  // 東京都, a prefecture every chain has stores in

// The services' names in the table's first column.
constexpr const char* kLabels[] = {
    "seven-eleven 検索",   "lawson 店舗一覧",      "lawson 店舗ページ",           "lawson 検索 (current)",
    "familymart 店舗一覧", "familymart 店舗ページ", "familymart points (current)", "郵便番号",
};

// The table goes out a line at a time, as each answer comes in after its pause; its columns
// are as wide as the widest label and host that can appear, counted in terminal columns.
class Checker {
public:
  Checker(RunState& state, std::FILE* out) : state_(state), out_(out) {
    // Widths are counted in terminal columns rather than bytes, so the kanji and kana labels line
    // up with the ASCII ones.
    for (const char* label : kLabels) labelWidth_ = std::max(labelWidth_, DisplayWidth(label));
    const Services& s = state.context.env.services;
    // The map hosts are left out because no row ever shows them.
    for (const std::string* host : {&s.sevenEleven, &s.lawson, &s.lawsonSearch, &s.familyMart, &s.familyMartPoints,
                                    &s.postalCode})
      hostWidth_ = std::max(hostWidth_, DisplayWidth(*host));
    // The heading is printed here, before any request is made, so a Checker belongs to exactly one
    // table.
    Row("サービス", "ホスト", "結果");
  }

  // Prints the verdict on one answer; true when it was recognised.
  bool Verdict(const char* label, const std::string& host, const Fetched& lines, bool recognised) {
    std::string verdict;
    if (lines) {
      verdict = recognised ? "応答あり・形式一致" : "応答あり・形式不明";
    } else if (!state_.tally().missed.empty()) {
      const MissedPage& missed = state_.tally().missed.back();
      verdict = missed.reason;
      // The HTTP status is added only to the error-status reason and only when it is non-zero, for
      // example that reason followed by " 503".
      if (missed.httpStatus != 0 && missed.reason == RequestStatusText(RequestStatus::ErrorStatus))
        verdict += " " + std::to_string(missed.httpStatus);
    } else {
      // No missed page is recorded at all, so the row says the request could not be made.
      verdict = "要求できません";
    }
    Row(label, host, verdict);
    // Each verdict takes the used_ flag as it stands now, so SetUsed must be called before the
    // Check* function whose rows it should govern.
    verdicts_.push_back({!lines ? CheckVerdict::NoAnswer
                                : recognised ? CheckVerdict::Recognised : CheckVerdict::NotRecognised,
                         used_});
    return lines && recognised;
  }

  // Whether the services asked from now on are ones the configured run would use.
  void SetUsed(bool used) { used_ = used; }
  const std::vector<CheckedService>& verdicts() const { return verdicts_; }
  RunState& state() { return state_; }

private:
  // The label and host are padded to the column widths with two blanks between columns. The output
  // is flushed so each row appears as soon as its answer arrives, not at the end of the check.
  void Row(const std::string& label, const std::string& host, const std::string& verdict) {
    const std::string line = PadToWidth(label, labelWidth_) + "  " + PadToWidth(host, hostWidth_) + "  " + verdict;
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  }

  RunState& state_;
  std::FILE* out_;
  int labelWidth_ = 0;
  int hostWidth_ = 0;
  // Starts true so rows printed before any SetUsed call count toward the exit code.
  bool used_ = true;
  std::vector<CheckedService> verdicts_;
};

// Posts a single search and prints one row. Nothing is returned because this chain has only one
// service to compare.
void CheckSevenEleven(Checker& check) {
  RunState& state = check.state();
  const Services& services = state.context.env.services;
  const std::string url = "https://" + services.sevenEleven + kSevenElevenSearchPath;
  const auto lines = PostLines(state, "セブン-イレブン検索", url, SevenElevenSearchBody("13", state.context.env.Now()),
                               "https://" + services.sevenElevenMap + "/",
                               SevenElevenSearchPolicy(services.sevenElevenMap));
  // The lines && test keeps *lines from being read when the request failed.
  check.Verdict("seven-eleven 検索", services.sevenEleven, lines, lines && SevenElevenAnswerRecognised(*lines));
}

// Fetches page 1 of the list for the keyword built from 東京都, then the page of the first store
// listed. Returns false when the list is missing or unrecognised. Returns true with no second row
// when the list is recognised but names no store. Otherwise the store page's verdict is the
// result.
bool CheckLawson(Checker& check) {
  RunState& state = check.state();
  const std::string& host = state.context.env.services.lawson;
  const auto list =
      FetchLines(state, "ローソン店舗一覧", LawsonListUrl(host, MakeLawsonKeyword(DecodeUtf8("東京都")), 1), LawsonPolicy());
  // When the fetch failed, a default-constructed page is used so *list is never read.
  const LawsonListPage page = list ? ParseLawsonListPage(*list) : LawsonListPage{};
  // A list counts as recognised if it names stores or says the list has ended, so a prefecture
  // without stores still passes.
  if (!check.Verdict("lawson 店舗一覧", host, list, page.endOfList || !page.storeIds.empty()))
    return false;
  if (page.storeIds.empty())
    return true;
  const auto store = FetchLines(state, "ローソン店舗ページ", LawsonPageUrl(host, page.storeIds.front()), LawsonPolicy());
  // The page counts as recognised only when it yields a non-empty store name. The callback given
  // always returns false.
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
  // Returning here on a missing list also guards the *list reads on the next line.
  if (!check.Verdict("familymart 店舗一覧", host, list, list && FamilyMartListRecognised(*list))) return false;
  // The store total is read from the same list page and passed in for extracting the links.
  const auto links = FamilyMartStoreLinks(*list, FamilyMartStoreTotal(*list, never), never);
  // When no store link is found, the list row alone decides, and no page row is printed.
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
  // Recognition comes from the search parser's own flag, not from whether any store was found.
  return check.Verdict("lawson 検索 (current)", services.lawsonSearch, lines,
                       lines && ParseLawsonSearch(*lines, services.lawsonMap).recognised);
}

// Today's points service of FamilyMart: the first of its cells.
bool CheckFamilyMartCurrent(Checker& check) {
  RunState& state = check.state();
  const std::string& host = state.context.env.services.familyMartPoints;
  const auto lines = FetchLines(state, "ファミリーマート店舗 (points)",
                                FamilyMartPointsUrl(host, FamilyMartPointsCells().front()), FamilyMartPointsPolicy());
  // The points answer is parsed as one text, so the fetched lines are joined back together with
  // newlines. After a failed fetch json stays empty and is never parsed.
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
  // An empty postal host prints no row and records no verdict, so it cannot change the exit code.
  if (host.empty()) return;
  // A fixed full-width address is the query. The answer counts as recognised when the parser
  // returns anything non-empty.
  const std::string query = PostalQueryText(DecodeUtf8("東京都千代田区千代田１－１"));
  const auto lines = FetchLines(state, "郵便番号", PostalCodeUrl(host, query), PostalCodePolicy());
  check.Verdict("郵便番号", host, lines, lines && !ParsePostalAnswer(*lines).empty());
}

// Only today's service of the chain answered: the message names the settings file, section and
// key that switch to it for good, and the option that does it for one run.
void SuggestCurrent(std::FILE* err, const RunState& state, const char* chainLabel, const ServiceSetting& setting) {
  // The settings file is taken to sit in the same folder as the scratch file.
  const std::filesystem::path ini = state.context.ScratchFileName.parent_path() / kIniFileName;
  std::fprintf(err,
               "%sは今のサービスが応答しています: --api current を付けて実行するか、設定ファイル %s の [%s] に "
               "%s=%s と書くと読めます。\n",
               chainLabel, ini.c_str(), kServicesSection, std::string(setting.key).c_str(),
               std::string(setting.ValueOf(ChainService::Current)).c_str());
}

}  // namespace

int RunCheck(const CliOptions& options, RunState& state, std::FILE* out, std::FILE* err) {
  Checker check(state, out);
  const Chain chain = options.choices.chain;
  // With anyChain every chain is checked; otherwise only the chosen one.
  if (options.anyChain || chain == Chain::SevenEleven) CheckSevenEleven(check);
  // Both services of a chain are asked, so a user sees which one answers; when only today's
  // does, the setting that switches to it is named.
  const Services& services = state.context.env.services;
  if (options.anyChain || chain == Chain::Lawson) {
    // The older service counts only when the configured API is not Current, and the current one
    // only when it is. For example, with lawsonApi == Current the list and page rows carry
    // used=false and the search row carries used=true.
    const bool current = services.lawsonApi == ChainService::Current;
    check.SetUsed(!current);
    const bool described = CheckLawson(check);
    check.SetUsed(current);
    // CheckLawsonCurrent comes first in the &&, so its row is always printed. The hint follows
    // only when that service was recognised, the older one was not, and the run is not already set
    // to Current.
    if (CheckLawsonCurrent(check) && !described && !current) SuggestCurrent(err, state, "ローソン", kLawsonApiSetting);
  }
  if (options.anyChain || chain == Chain::FamilyMart) {
    const bool current = services.familyMartApi == ChainService::Current;
    check.SetUsed(!current);
    const bool described = CheckFamilyMart(check);
    check.SetUsed(current);
    if (CheckFamilyMartCurrent(check) && !described && !current)
      SuggestCurrent(err, state, "ファミリーマート", kFamilyMartApiSetting);
  }
  // Resets the flag so the postal row counts whatever the last chain left behind.
  check.SetUsed(true);
  // The postal check is skipped only when Chain::SevenEleven alone was chosen.
  if (options.anyChain || chain != Chain::SevenEleven) CheckPostalCode(check);
  std::error_code ec;
  // The error_code overload means a missing scratch file, or a failure to remove it, is ignored
  // instead of throwing.
  std::filesystem::remove(state.context.ScratchFileName, ec);
  return CheckExitCode(check.verdicts());
}

}  // namespace varunda::cli
