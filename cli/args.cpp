/*
 * Reads the command line into CliOptions. ParseArgs walks the arguments from index 1, taking each
 * option's value either after "=" or from the next argument. It stops at the first bad value with
 * a UTF-8 message that names the value and may add a near miss: a prefecture name without its
 * suffix, a chain name whose letters and digits match, or an option within two edits. After the
 * loop, help, version and postal lookups return at once; --compare rejects run options; --check
 * needs nothing more. Any other run must name a chain, a prefecture and an output, and its
 * prefecture indexes are sorted and made unique.
 */
#include "cli/args.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "common/prefectures.h"

namespace varunda::cli {
namespace {

// Stores per prefecture the demo simulator makes: 0 shows a run that finds nothing; more than
// this is no demo but a memory test of the simulator.
constexpr int kDemoStoresMax = 10000;

// Full-width digits (０-９, as a Japanese input method types them) read as ASCII digits;
// everything else is left as it is.
std::string HalfWidthDigits(const std::string& value) {
  // Full-width digits U+FF10 to U+FF19 are the three bytes EF BC 90 to EF BC 99, so "１３" becomes
  // "13". The bound check makes sure all three bytes exist before they are read.
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(value[at]); };
    if (i + 2 < value.size() && byte(i) == 0xEF && byte(i + 1) == 0xBC && byte(i + 2) >= 0x90 && byte(i + 2) <= 0x99) {
      out += static_cast<char>('0' + (byte(i + 2) - 0x90));
      i += 2;
      continue;
    }
    out += value[i];
  }
  return out;
}

// A whole decimal number of ASCII or full-width digits; nullopt for anything else.
std::optional<int> ParseNumber(const std::string& value) {
  const std::string digits = HalfWidthDigits(value);
  int number = 0;
  // from_chars fails on empty text, on overflow and on a leading "+", and the end check rejects
  // trailing text such as "12a". The explicit "-" test rejects negative numbers.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || digits.front() == '-' ||
      digits.front() == '+')
    return std::nullopt;
  return number;
}

// Adds the prefecture(s) `value` names; false when it names none.
bool AddPrefecture(const std::string& value, std::vector<int>& indexes) {
  // "all" adds every prefecture; any duplicates with other --prefecture values are removed at the
  // end of ParseArgs.
  if (value == "all") {
    for (int i = 0; i < kPrefectureCount; ++i) indexes.push_back(i);
    return true;
  }
  if (const auto code = ParseNumber(value)) {
    // The length is taken after the digits are converted, so "01" and "０１" pass but "013" fails.
    // The code is one-based: 13 is stored as index 12.
    if (*code < 1 || *code > kPrefectureCount || HalfWidthDigits(value).size() > 2) return false;
    indexes.push_back(*code - 1);
    return true;
  }
  // Names must match exactly; "東京" fails here and is later suggested as "東京都".
  for (int i = 0; i < kPrefectureCount; ++i) {
    if (value == kPrefectureNamesUtf8[static_cast<std::size_t>(i)]) {
      indexes.push_back(i);
      return true;
    }
  }
  return false;
}

std::string Lowered(std::string text) {
  // Only ASCII letters are lowered; UTF-8 bytes pass unchanged.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// Letters and digits only, in lower case: "Seven_Eleven" and "seven-eleven" meet.
std::string Folded(const std::string& text) {
  std::string out;
  for (char c : Lowered(text))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  return out;
}

// The prefecture a near miss probably meant: the name without its 都, 道, 府 or 県
// ("東京" for 東京都, "京都" for 京都府), or the name in another case of "ALL".
std::string PrefectureSuggestion(const std::string& value) {
  // An "ALL" or "All" that failed the exact "all" test gets "all" as its suggestion.
  if (Lowered(value) == "all") return "all";
  if (value.empty()) return {};
  for (const char* name : kPrefectureNamesUtf8) {
    const std::string full = name;
    for (const char* suffix : {"都", "道", "府", "県"}) {
      if (value + suffix == full) return full;
    }
  }
  return {};
}

std::string ChainSuggestion(const std::string& value) {
  for (const char* chain : {"seven-eleven", "lawson", "familymart"}) {
    if (!value.empty() && Folded(value) == Folded(chain)) return chain;
  }
  // "7-Eleven" folds to "7eleven" and "7/11" folds to "711"; both suggest seven-eleven.
  if (Folded(value) == "711" || Folded(value) == "7eleven") return "seven-eleven";
  return {};
}

// Edit distance, for options mistyped by a letter or two.
std::size_t Distance(const std::string& a, const std::string& b) {
  // Levenshtein distance kept in one row: `diagonal` holds the previous row's value at j-1 before
  // it is overwritten. For example, "--chian" against "--chain" is 2.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string OptionSuggestion(const std::string& option) {
  static constexpr const char* kOptions[] = {"--chain",   "--prefecture",  "--output", "--demo", "--demo-stores",
                                             "--check",   "--api",         "--help",   "--version",  "--format",
                                             "--postal-code", "--compare", "--resume"};
  std::string best;
  // The test is strict, so ties keep the earlier option in the list, and distances of 3 or more
  // suggest nothing.
  std::size_t bestDistance = 3;  // further than two edits is not a near miss
  // Lowering first means "--CHAIN", which fails the exact match in ParseArgs, is 0 edits from
  // "--chain" and gets it as its suggestion.
  const std::string lowered = Lowered(option);
  for (const char* known : kOptions) {
    const std::size_t d = Distance(lowered, known);
    if (d < bestDistance) {
      bestDistance = d;
      best = known;
    }
  }
  return best;
}

// "…: value" and, when there is one, the value probably meant.
std::string Named(const std::string& what, const std::string& value, const std::string& suggestion) {
  std::string text = what + ": " + value;
  // The suggestion follows in parentheses as a question asking whether it was meant.
  if (!suggestion.empty()) text += " (" + suggestion + " のことですか?)";
  return text;
}

}  // namespace

std::string Usage() {
  return "使い方: varunda-cli --chain seven-eleven|lawson|familymart --prefecture P [--prefecture P ...] --output FILE\n"
         "                   [--format csv|csv-utf8|geojson] [--resume]\n"
         "       varunda-cli --demo [--demo-stores N] --chain C --prefecture P ... --output FILE\n"
         "       varunda-cli --check [--chain C] [--demo]\n"
         "       varunda-cli --postal-code 住所 [住所 ...]\n"
         "       varunda-cli --compare OLD.csv NEW.csv [--output CHANGES.csv]\n"
         "       varunda-cli --help | --version\n"
         "  --chain C              チェーン: seven-eleven, lawson または familymart\n"
         "  --prefecture P, -p P   都道府県コード 1-47 (13 または 01、全角数字も可)、都道府県名 (東京都)、\n"
         "                         または all。何度でも指定でき、都道府県の順に 1 回ずつ取得します\n"
         "  --output FILE, -o FILE CSV の保存先。- なら標準出力に書きます\n"
         "  --format F             出力の形式: csv (既定、CP932 の CSV)、csv-utf8 (同じ内容を BOM 付き UTF-8 で。\n"
         "                         Excel がそのまま読めます)、geojson (店舗ごとの点の GeoJSON。地図ソフト向け)\n"
         "  --resume               中断した取得 (Ctrl-C や強制終了) の続きから再開します。同じ引数に付けて実行すると、\n"
         "                         取得済みの都道府県は読み直さずに残りを取得します (記録は FILE.resume)\n"
         "  --demo                 同梱のシミュレーターをループバックで起動し、それに対して実行します\n"
         "  --demo-stores N        シミュレーターが都道府県ごとに返す店舗数 (0-10000、既定 5)\n"
         "  --check                各サイトに 1 回ずつ問い合わせ、応答が今も読める形式かを表にして標準出力に書きます\n"
         "  --api described|current  ローソンとファミリーマートを記述どおりのサービスから読むか、\n"
         "                         今使われているサービスから読むか (既定は設定 LawsonApi, FamilyMartApi)\n"
         "  --postal-code          住所の郵便番号を同梱の郵便番号表で調べて表示します (以降の引数はすべて住所)\n"
         "  --compare OLD NEW      保存してある 2 つの CSV を店舗コードで比べ、新規・掲載終了・変更の店舗を\n"
         "                         CHANGES (既定は NEW.changes.csv、- なら標準出力) に書きます\n"
         "  --help, -h             この説明を表示します\n"
         "  --version              版を表示します\n"
         "設定フォルダー: $VARUNDA_HOME、なければ実行ファイルのフォルダーか ~/.config/varunda\n"
         "終了コード: 0 店舗あり, 1 該当なし, 2 引数の誤り, 3 サイトに接続できない,\n"
         "            4 出力ファイルに書き込めないか、--resume で続きを再開できない,\n"
         "            5 別の Varunda が実行中か同じ出力ファイルに別の取得処理が書き込み中,\n"
         "            6 一部を取得できず, 7 サイトの応答の形式が不明, 8 内部エラー, 130 中断\n"
         "  --compare では: 0 比べた, 2 比べられないファイル (読めない、Varunda の CSV でない、見出し行が違う),\n"
         "            4 変更の一覧を書き込めない, 8 内部エラー\n";
}

const char* UsageHint() { return "使い方: varunda-cli --help"; }

ParseResult ParseArgs(const std::vector<std::string>& args) {
  CliOptions options;
  bool haveChain = false;
  bool haveOutput = false;
  // A failure carries no options, only the message.
  auto fail = [](std::string message) { return ParseResult{std::nullopt, std::move(message)}; };

  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool inlineValue = false;
    // Only options that begin with "--" are split at "=". "-p=13" stays whole and is reported as
    // an unknown argument.
    if (arg.rfind("--", 0) == 0) {
      if (auto eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        inlineValue = true;
      }
    }
    // The next argument is taken whatever it looks like, so "--output --demo" writes to a file
    // named "--demo".
    auto takeValue = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };

    // A flag given "=value" loses the value: "--help=x" is read as --help.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--api") {
      if (!takeValue()) return fail("--api に値がありません");
      if (value != "described" && value != "current") {
        const std::string lowered = Lowered(value);
        // A value that differs only in case gets its lowered form as the suggestion, but only the
        // exact spelling is accepted.
        return fail(Named("不明な --api", value, lowered == "described" || lowered == "current" ? lowered : ""));
      }
      options.api = value;
    } else if (arg == "--chain") {
      if (!takeValue()) return fail("--chain に値がありません");
      auto chain = ChainNamed(value);
      if (!chain) return fail(Named("不明なチェーン", value, ChainSuggestion(value)));
      options.choices.chain = *chain;
      // Once any --chain is given, --check no longer covers every chain; a repeated --chain keeps
      // the last one.
      options.anyChain = false;
      haveChain = true;
    } else if (arg == "--prefecture" || arg == "-p") {
      if (!takeValue()) return fail("--prefecture に値がありません");
      if (!AddPrefecture(value, options.choices.indexes))
        return fail(Named("不明な都道府県", value, PrefectureSuggestion(value)));
    } else if (arg == "--output" || arg == "-o") {
      // "--output=" yields an empty inline value and is rejected here.
      if (!takeValue() || value.empty()) return fail("--output に値がありません");
      options.choices.output = value;
      haveOutput = true;
    } else if (arg == "--resume") {
      options.choices.resume = true;
    } else if (arg == "--format") {
      if (!takeValue()) return fail("--format に値がありません");
      const std::optional<OutputFormat> format = FormatNamed(value);
      if (!format) return fail(Named("不明な --format", value, ""));
      options.choices.format = *format;
    } else if (arg == "--postal-code") {
      if (inlineValue) options.postalAddresses.push_back(value);
      // Every argument after --postal-code is an address, even one that looks like an option, and
      // the break means none of them is parsed as an option. An inline value comes first.
      options.postalAddresses.insert(options.postalAddresses.end(), args.begin() + static_cast<long>(i) + 1,
                                     args.end());
      if (options.postalAddresses.empty()) return fail("--postal-code に住所がありません");
      break;
    } else if (arg == "--compare") {
      // The first file is the inline or next value and the second is always the argument after it,
      // so "--compare=OLD NEW" also works.
      if (!takeValue() || i + 1 >= args.size() || value.empty() || args[i + 1].empty())
        return fail("--compare には比べる 2 つのファイル (OLD NEW) を指定してください");
      options.compare = {value, args[++i]};
    } else if (arg == "--demo-stores") {
      if (!takeValue()) return fail("--demo-stores に値がありません");
      const auto stores = ParseNumber(value);
      if (!stores || *stores < 0 || *stores > kDemoStoresMax)
        return fail("--demo-stores は 0 から " + std::to_string(kDemoStoresMax) + " までの店舗数です: " + value);
      options.demoStores = *stores;
    } else {
      // The message shows the argument as typed, while the suggestion uses the name without its
      // "=" part. Words that do not begin with "-" get no suggestion.
      return fail(Named("不明な引数", args[i], arg.rfind("-", 0) == 0 ? OptionSuggestion(arg) : ""));
    }
  }
  // These modes return before the checks for chain, prefecture and output.
  if (options.help || options.version || !options.postalAddresses.empty()) return {options, {}};
  if (!options.compare.empty()) {
    // Two kept files only: no run, so nothing that chooses one.
    if (haveChain || !options.choices.indexes.empty() || options.demo || options.check || !options.api.empty())
      return fail("--compare は --chain、--prefecture、--demo、--check、--api と一緒には使えません");
    return {options, {}};
  }
  // --check returns without a chain, prefectures or an output; anyChain stays true unless --chain
  // was given.
  if (options.check) return {options, {}};
  if (!haveChain) return fail("--chain を指定してください");
  if (options.choices.indexes.empty()) return fail("--prefecture を指定してください");
  if (!haveOutput) return fail("--output を指定してください");
  // A run written to standard output cannot be resumed.
  if (options.choices.resume && options.choices.output == "-")
    return fail("--resume は --output - と一緒には使えません (標準出力への取得は再開できません)");

  auto& indexes = options.choices.indexes;
  // Sorting and unique give prefecture order with each prefecture once: "-p 13 -p all" yields
  // indexes 0 to 46 once each.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return {options, {}};
}

}  // namespace varunda::cli
