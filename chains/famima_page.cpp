#include "chains/adapters.h"
#include "chains/famima_page_parse.h"
#include "chains/politeness.h"
#include "common/lines.h"

namespace varunda {

// One store: its page fetched afresh by code, read, the postal code completed, one line.
void FetchFamilyMartPage(RunState& state, const std::string& storeQuery) {
  const std::optional<std::string> code = FamilyMartStoreCode(storeQuery);
  if (!code)
    return;
  const std::string url = FamilyMartPageUrl(state.env.services.familyMart, *code);

  state.env.http->HttpGetToFile(url, state.ScratchFileName);
  state.env.Pause(kFamilyMartPause);
  const Lines lines = LoadLines(state.ScratchFileName);
  if (lines.empty())
    return;

  FamilyMartPage page = ParseFamilyMartPage(lines, [&state] { return state.Terminated(); });
  Record& record = page.record;
  record[famima_field::kCode] = *code;
  record[famima_field::kPageUrl] = url;
  if (!state.Terminated() && !record[famima_field::kAddress].empty() &&
      record[famima_field::kPostal].empty()) {
    record[famima_field::kPostal] = LookupPostalCode(state, page.storeAddress);
  }
  // A page without a store name is not a store page.
  if (record[famima_field::kName].empty())
    return;
  state.WriteRecord(record);
}

} // namespace varunda
