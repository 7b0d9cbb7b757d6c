/*
 * Turns a comparison's summary into its report lines: none when no comparison was made, one line
 * with the problem when it failed, otherwise the counts.
 */
#include "run/changes_summary.h"

namespace varunda {

std::string ChangesLines(const ChangesSummary& summary) {
  if (summary.status == ChangesSummary::Status::NotCompared)
    return {};
  if (summary.failed())
    return "前回のファイルと比較できませんでした（" + summary.problem + "）。\n";
  std::string text = "前回から: 新規 " + std::to_string(summary.added) + " 件、掲載終了 " +
                     std::to_string(summary.gone) + " 件、変更 " + std::to_string(summary.changed) + " 件";
  // The changes file's path is named only when one was written.
  if (!summary.file.empty())
    text += "（詳細: " + summary.file.string() + "）";
  text += "\n";
  if (summary.unconfirmed > 0)
    text += "前回から確認できなかった店舗（未確認）: " + std::to_string(summary.unconfirmed) + " 件\n";
  return text;
}

} // namespace varunda
