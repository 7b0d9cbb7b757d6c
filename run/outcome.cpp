#include "run/outcome.h"

namespace varunda {

std::string MissedSummary(const RunResult& result) {
  const RunTally& t = result.tally;
  if (!t.anythingMissed()) return {};
  std::string text = "保存した店舗: " + std::to_string(t.storesWritten) + " 件\n";
  if (t.pagesMissed() > 0) {
    text += "読めなかったページ: " + std::to_string(t.pagesMissed()) + " 件（";
    std::string reasons;
    auto reason = [&reasons](const char* name, int count) {
      if (count == 0) return;
      if (!reasons.empty()) reasons += "、";
      reasons += std::string(name) + " " + std::to_string(count);
    };
    reason("エラー応答", t.errorStatus);
    reason("途中切断", t.brokenOff);
    reason("接続できず", t.unreachable);
    reason("リンクが不正", t.badLink);
    reason("要求を設定できず", t.notSetUp);
    reason("形式不明", t.unrecognised);
    text += reasons + "）\n";
  }
  if (t.postalMissed > 0)
    text += "郵便番号を調べられなかった店舗: " + std::to_string(t.postalMissed) + " 件\n";
  if (!result.report.empty()) text += "詳細: " + result.report.string() + "\n";
  if (!result.unrecognised.empty())
    text += "形式が不明な応答の写し: " + result.unrecognised.string() + "\n";
  return text;
}

}  // namespace varunda
