/*
 * Implements the tally's sums and the ledger's recording methods. Each failure method raises its
 * own count and appends one MissedPage, so the report lists a line for each page counted as
 * missed, and MissedSoFar in the driver sees any new miss as a rise in the sum.
 */
#include "run/ledger.h"

namespace varunda {

int RunTally::missingCount(RequestStatus status) const {
  // A status never recorded counts as zero, and find does not insert it into the map.
  const auto it = missing.find(status);
  return it == missing.end() ? 0 : it->second;
}

int RunTally::missingTotal() const {
  int total = 0;
  for (const auto& [status, count] : missing) total += count;
  return total;
}

void RunLedger::Requested(const RequestResult& result) {
  ++tally_.requests;
  if (result.answered()) ++tally_.answered;
}

void RunLedger::Unrecognised(std::string_view what, const std::string& url) {
  ++tally_.unrecognised;
  // An unrecognised page was answered, so its line carries HTTP 200.
  tally_.missed.push_back({std::string(what), url, "形式不明", 200, {}});
}

void RunLedger::Missing(std::string_view what, const std::string& url, const RequestResult& result) {
  ++tally_.missing[result.status];
  tally_.missed.push_back(
      {std::string(what), url, std::string(RequestStatusText(result.status)), result.httpStatus, result.detail});
}

void RunLedger::PostalMissing(std::string_view what, const std::string& url, const RequestResult& result) {
  ++tally_.postalMissed;
  tally_.missed.push_back(
      {std::string(what), url, std::string(RequestStatusText(result.status)), result.httpStatus, result.detail});
}

void RunLedger::Short(std::string_view what, const std::string& url, int announced, int kept) {
  // A list that gave as many stores as it announced, or more, records nothing. With 120 announced
  // and 117 kept, storesShort grows by 3 and the detail reads "120 件の表示に 117 件".
  if (kept >= announced) return;
  tally_.storesShort += announced - kept;
  tally_.missed.push_back({std::string(what), url, "件数不足", 0,
                           std::to_string(announced) + " 件の表示に " + std::to_string(kept) + " 件"});
}

void RunLedger::Unsettled(std::string_view what, const std::string& url) {
  ++tally_.unsettled;
  tally_.missed.push_back({std::string(what), url, "未処理", 0, {}});
}

}  // namespace varunda
