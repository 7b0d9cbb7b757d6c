#include "cli/args.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "common/prefectures.h"

namespace varunda::cli {
namespace {

std::optional<Chain> ParseChain(const std::string& value) {
  if (value == "seven-eleven") return Chain::SevenEleven;
  if (value == "lawson") return Chain::Lawson;
  if (value == "familymart") return Chain::FamilyMart;
  return std::nullopt;
}

// Adds the prefecture(s) `value` names; false when it names none.
bool AddPrefecture(const std::string& value, std::vector<int>& indexes) {
  if (value == "all") {
    for (int i = 0; i < kPrefectureCount; ++i) indexes.push_back(i);
    return true;
  }
  int code = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), code);
  if (!value.empty() && ec == std::errc() && end == value.data() + value.size()) {
    if (code < 1 || code > kPrefectureCount || value.size() > 2) return false;
    indexes.push_back(code - 1);
    return true;
  }
  for (int i = 0; i < kPrefectureCount; ++i) {
    if (value == kPrefectureNamesUtf8[static_cast<std::size_t>(i)]) {
      indexes.push_back(i);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string Usage() {
  return "使い方: varunda-cli --chain seven-eleven|lawson|familymart --prefecture P [--prefecture P ...] "
         "--output FILE [--demo [--demo-stores N]]\n"
         "       varunda-cli --check [--chain C] [--demo]\n"
         "  P: 都道府県コード 1-47 (13 または 01)、都道府県名 (東京都)、または all\n"
         "  --demo         同梱のシミュレーターをループバックで起動し、それに対して実行します\n"
         "  --demo-stores  シミュレーターが都道府県ごとに返す店舗数 (既定 5)\n"
         "  --output -     CSV を標準出力に書きます\n"
         "  --check        各サイトに 1 回ずつ問い合わせ、応答が今も読める形式かを調べます\n"
         "  --api described|current  ローソンとファミリーマートを記述どおりのサービスから読むか、\n"
         "                 今使われているサービスから読むか (既定は設定 LawsonApi, FamilyMartApi)\n"
         "       varunda-cli --postal-code 住所 [住所 ...]\n"
         "  --postal-code  住所の郵便番号を同梱の郵便番号表で調べて表示します (以降の引数はすべて住所)\n"
         "  --help, --version\n"
         "終了コード: 0 店舗あり, 1 該当なし, 2 引数の誤り, 3 サイトに接続できない, 4 出力ファイルに書き込めない,\n"
         "            5 別の Varunda が実行中か同じ出力ファイルに別の取得処理が書き込み中,\n"
         "            6 一部を取得できず, 7 サイトの応答の形式が不明, 8 内部エラー, 130 中断\n";
}

ParseResult ParseArgs(const std::vector<std::string>& args) {
  CliOptions options;
  bool haveChain = false;
  bool haveOutput = false;
  auto fail = [](std::string message) { return ParseResult{std::nullopt, std::move(message)}; };

  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool inlineValue = false;
    if (arg.rfind("--", 0) == 0) {
      if (auto eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        inlineValue = true;
      }
    }
    auto takeValue = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };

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
      if (value != "described" && value != "current") return fail("不明な --api: " + value);
      options.api = value;
    } else if (arg == "--chain") {
      if (!takeValue()) return fail("--chain に値がありません");
      auto chain = ParseChain(value);
      if (!chain) return fail("不明なチェーン: " + value);
      options.choices.chain = *chain;
      options.anyChain = false;
      haveChain = true;
    } else if (arg == "--prefecture" || arg == "-p") {
      if (!takeValue()) return fail("--prefecture に値がありません");
      if (!AddPrefecture(value, options.choices.indexes)) return fail("不明な都道府県: " + value);
    } else if (arg == "--output" || arg == "-o") {
      if (!takeValue() || value.empty()) return fail("--output に値がありません");
      options.choices.output = value;
      haveOutput = true;
    } else if (arg == "--postal-code") {
      if (inlineValue) options.postalAddresses.push_back(value);
      options.postalAddresses.insert(options.postalAddresses.end(), args.begin() + static_cast<long>(i) + 1,
                                     args.end());
      if (options.postalAddresses.empty()) return fail("--postal-code に住所がありません");
      break;
    } else if (arg == "--demo-stores") {
      if (!takeValue()) return fail("--demo-stores に値がありません");
      int stores = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), stores);
      if (ec != std::errc() || end != value.data() + value.size() || stores < 0 || stores > 100000) {
        return fail("不正な店舗数: " + value);
      }
      options.demoStores = stores;
    } else {
      return fail("不明な引数: " + args[i]);
    }
  }
  if (options.help || options.version || options.check || !options.postalAddresses.empty()) return {options, {}};
  if (!haveChain) return fail("--chain を指定してください");
  if (options.choices.indexes.empty()) return fail("--prefecture を指定してください");
  if (!haveOutput) return fail("--output を指定してください");

  auto& indexes = options.choices.indexes;
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return {options, {}};
}

}  // namespace varunda::cli
