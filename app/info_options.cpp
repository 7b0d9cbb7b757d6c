/*
 * Scans argv for the first --help, -h or --version, prints the usage text or the version line to
 * `out`, and returns an exit code; otherwise the window starts.
 */
#include "app/info_options.h"

#include <string_view>

namespace varunda::ui {
namespace {

constexpr const char* kUsage =
    "使い方: varunda [--demo]\n"
    "  コンビニ 3 社 (セブンイレブン, ローソン, ファミリーマート) の店舗情報を都道府県ごとに\n"
    "  取得して 1 つの CSV ファイル (CP932, CR LF) に保存するウィンドウを開きます。\n"
    "  --demo     同梱のシミュレーター (varunda-sim) をループバックで起動し、それに対して実行します\n"
    "  --help, -h この説明を表示します\n"
    "  --version  版を表示します\n"
    "設定フォルダー: $VARUNDA_HOME、なければ実行ファイルのフォルダーか ~/.config/varunda\n"
    "コマンドラインから実行するには varunda-cli --help を参照してください。\n";

} // namespace

std::optional<int> AnswerInfoOption(int argc, const char* const* argv, std::FILE* out) {
  // Any position counts, other arguments are ignored, and whichever info option comes first wins.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, out);
      // A failed flush or stream error, such as a closed pipe, makes the exit code 1.
      return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
    }
    if (arg == "--version") {
      std::fprintf(out, "varunda %s\n", VARUNDA_VERSION);
      return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
    }
  }
  return std::nullopt;
}

} // namespace varunda::ui
