// The Lawson store locator and the postal-code service. The keyword search answers one result
// page per request with the store links on its first line (UTF-8) and an "error_msg" answer
// past the last page; store pages are EUC-JP HTML with the markers the store page reader
// relies on; the postal service answers with "<ZipCode" elements on its first line.
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chains/postal/postal_table.h"
#include "common/codepage.h"
#include "common/iconv_converter.h"
#include "common/prefectures.h"
#include "sim/services.h"

namespace varunda::sim {

namespace {

constexpr std::string_view kChainTag = "lawson";
constexpr int kStoresPerListPage = 3;
constexpr std::string_view kPagePrefix = "/p/lawson/dtl/";
constexpr int kTokyoIndex = 12;


int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// One level of form decoding: "%xx" to its byte, "+" to a space.
std::string FormDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
      continue;
    }
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The raw (still encoded) value of `key` in a query string "a=1&b=2", if present.
std::optional<std::string_view> QueryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == key)
      return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (amp == std::string_view::npos)
      break;
    query = query.substr(amp + 1);
  }
  return std::nullopt;
}

std::string_view QueryOf(std::string_view target) {
  const std::size_t q = target.find('?');
  return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

int PrefectureIndexOf(std::string_view utf8Name) {
  for (int i = 0; i < kPrefectureCount; ++i) {
    if (utf8Name == kPrefectureNamesUtf8[static_cast<std::size_t>(i)])
      return i;
  }
  return -1;
}

std::string ErrorAnswer() { return "<div class=\"error_msg\">該当する店舗が見つかりませんでした。</div>\n"; }

// The stores a keyword search for prefecture `index` finds, in list order. Like the real
// search, "京都府" also finds the stores of 東京都府中市, whose address holds the same text.
// A result page needs only its own few stores, so they are made on demand rather than the
// whole prefecture for every page.
class SearchStores {
public:
  SearchStores(const SimConfig& config, int index)
      : index_(index), own_(static_cast<std::size_t>(std::max(config.storesPerPrefecture, 0))) {
    if (std::string_view(kPrefectureNamesUtf8[static_cast<std::size_t>(index)]) != "京都府")
      return;
    for (std::size_t n = 0; n < own_; ++n) {
      SimStore store = MakeStore(kTokyoIndex, static_cast<int>(n), std::string(kChainTag));
      if (store.address.find("府中市") != std::string::npos)
        extra_.push_back(std::move(store));
    }
  }
  std::size_t size() const { return own_ + extra_.size(); }
  bool empty() const { return size() == 0; }
  SimStore operator[](std::size_t i) const {
    return i < own_ ? MakeStore(index_, static_cast<int>(i), std::string(kChainTag)) : extra_[i - own_];
  }

private:
  int index_;
  std::size_t own_;
  std::vector<SimStore> extra_;
};

// A store link as the result page writes it; every other one in upper case, as the service
// is not consistent about it.
std::string StoreLink(const SimStore& store, bool upper) {
  std::string link =
      "<dl class=\"shop\"><dt><a href=\"/smt/lawson/zdcemaphttp2.cgi?target=http%3A%2F%2F127.0.0.1%2F"
      "smt%2Flawson%2F";
  link += upper ? "INF%2F" : "inf%2F";
  link += store.code;
  link += upper ? "%2F%3FP_S1" : "%2F%3Fp_s1";
  link += "%3D%252Fsmt%252Flawson%252Ffw.htm\">";
  link += store.name;
  link += "</a></dt><dd>";
  link += store.address;
  link += "</dd></dl>";
  return link;
}

std::optional<SimStore> FindStore(const SimConfig& config, std::string_view code) {
  const int count = std::max(config.storesPerPrefecture, 0);
  // Codes read as the prefecture code and the store's number; try that store first.
  int number = 0;
  const auto parsed = std::from_chars(code.data(), code.data() + code.size(), number);
  if (code.size() > 2 && parsed.ec == std::errc() && parsed.ptr == code.data() + code.size()) {
    const int index = std::stoi(std::string(code.substr(0, 2))) - 1;
    const int n = std::stoi(std::string(code.substr(2))) - 1;
    if (index >= 0 && index < kPrefectureCount && n >= 0 && n < count) {
      SimStore store = MakeStore(index, n, std::string(kChainTag));
      if (store.code == code)
        return store;
    }
  }
  for (int index = 0; index < kPrefectureCount; ++index) {
    for (int n = 0; n < count; ++n) {
      SimStore store = MakeStore(index, n, std::string(kChainTag));
      if (store.code == code)
        return store;
    }
  }
  return std::nullopt;
}

std::string Degrees(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string StorePageUtf8(const SimStore& store) {
  std::string town = store.town;
  std::string block = store.address;
  if (!town.empty() && store.address.starts_with(town)) {
    block = store.address.substr(town.size());
  } else {
    town.clear();
  }
  std::string hours = store.opens;
  if (!store.closes.empty())
    hours += "〜" + store.closes;

  std::string page = "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n"
                     "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">\n";
  page += "<title>" + store.name + " | ローソン店舗検索</title>\n</head>\n";
  page += "<body onload=\"ZdcEmapInit('" + Degrees(store.tokyoLatitude) + "','" +
          Degrees(store.tokyoLongitude) + "','15');\">\n";
  page += "<div id=\"detail\">\n<h1 class=\"shopName\">\n" + store.name + "\n</h1>\n<dl class=\"info\">\n";
  page += "<dt>住所</dt>\n<dd>\n";
  if (!town.empty())
    page += town + "\n";
  page += block + "\n</dd>\n";
  page += "<dt>電話番号</dt>\n<dd>\n<span class=\"label\">TEL</span>\n" + store.phone + "\n</dd>\n";
  page += "<dt>営業時間</dt>\n<dd>\n" + hours + "\n</dd>\n";
  page += "<dt>設備・商品・サービス</dt>\n<dd>\n<ul class=\"icons\">\n";
  for (std::size_t i = 0; i < kLawsonServiceNames.size(); ++i) {
    if (store.flags[i])
      page += "<img src=\"/p/lawson/img/icon_" + std::to_string(i) + ".gif\" alt=\"" +
              std::string(kLawsonServiceNames[i]) + "\">\n";
  }
  page += "</ul>\n</dd>\n";
  page += "<dt>利用できるお支払方法</dt>\n<dd>\n"
          "<img src=\"/p/lawson/img/pay_cash.gif\" alt=\"現金\">\n";
  if (store.flags[kLawsonElectronicMoneyFlag])
    page += "<img src=\"/p/lawson/img/pay_emoney.gif\" alt=\"電子マネー\">\n";
  page += "</dd>\n</dl>\n</div>\n</body>\n</html>\n";
  return page;
}

std::string ToEucJp(std::string_view utf8) {
  IconvConverter converter("EUC-JP-MS", "UTF-8");
  return converter.Convert(utf8, "?", SkipUtf8Char).value_or(std::string());
}

} // namespace

SimResponse ServeLawsonList(const SimConfig& config, const SimRequest& request) {
  const auto target = QueryValue(QueryOf(request.target), "target");
  if (!target)
    return {400, "missing target\n", "text/plain"};
  // The search page's own URL rides in "target"; its query names the keyword twice, once for
  // the list and once inside the next link's path, each one encoding level deeper.
  const std::string inner = FormDecode(*target);
  const std::string_view innerQuery = QueryOf(inner);
  const auto keyword = QueryValue(innerQuery, "keyword");
  const auto pageText = QueryValue(innerQuery, "pg");
  const auto linkPath = QueryValue(innerQuery, "p_s1");
  if (!keyword || !pageText || !linkPath)
    return {200, ErrorAnswer(), "text/html; charset=UTF-8"};
  const std::string name = FormDecode(FormDecode(*keyword));
  const std::string linkTarget = FormDecode(*linkPath);
  const auto linkKeyword = QueryValue(QueryOf(linkTarget), "keyword");
  const int index = PrefectureIndexOf(name);
  if (index < 0 || !linkKeyword || FormDecode(*linkKeyword) != name)
    return {200, ErrorAnswer(), "text/html; charset=UTF-8"};

  int page = 0;
  const auto parsed = std::from_chars(pageText->data(), pageText->data() + pageText->size(), page);
  if (parsed.ec != std::errc() || parsed.ptr != pageText->data() + pageText->size() || page < 1)
    return {200, ErrorAnswer(), "text/html; charset=UTF-8"};

  const SearchStores stores(config, index);
  const std::size_t first = static_cast<std::size_t>(page - 1) * kStoresPerListPage;
  if (stores.empty() || (first >= stores.size() && !config.endlessPages))
    return {200, ErrorAnswer(), "text/html; charset=UTF-8"};
  // A service that never ends its paging goes round its stores again and again.
  const std::size_t last =
      config.endlessPages ? first + kStoresPerListPage : std::min(stores.size(), first + kStoresPerListPage);
  std::string body = "<div class=\"result\">";
  for (std::size_t i = first; i < last; ++i)
    body += StoreLink(stores[i % stores.size()], i % 2 == 1);
  body += "</div>\n<p class=\"pager\">" + std::to_string(page) + "</p>\n";
  return {200, body, "text/html; charset=UTF-8"};
}

SimResponse ServeLawsonPage(const SimConfig& config, const SimRequest& request) {
  std::string_view path = request.path;
  if (!path.starts_with(kPagePrefix) || !path.ends_with("/"))
    return {404, ToEucJp("<html><body><p>ページが見つかりません。</p></body></html>\n"),
            "text/html; charset=EUC-JP"};
  const std::string_view code = path.substr(kPagePrefix.size(), path.size() - kPagePrefix.size() - 1);
  const std::optional<SimStore> store = FindStore(config, code);
  if (!store)
    return {404, ToEucJp("<html><body><p>ページが見つかりません。</p></body></html>\n"),
            "text/html; charset=EUC-JP"};
  return {200, ToEucJp(StorePageUtf8(*store)), "text/html; charset=EUC-JP"};
}

// The code Japan Post's table gives a real address ("160-0023"), or "".
std::string CodeFromPostalTable(const std::string& townUtf8) {
  const PostalTable* table = DefaultPostalTable();
  if (table == nullptr)
    return {};
  const std::string answer = PostalCodeFromTable(*table, DecodeUtf8(townUtf8));
  return answer.empty() ? std::string() : answer.substr(2); // after the CP932 "〒"
}

SimResponse ServePostalCode(const SimConfig&, const SimRequest& request) {
  const auto words = QueryValue(QueryOf(request.target), "inputWords");
  const std::string town = words ? FormDecode(*words) : std::string();
  // The simulated stores' towns keep the codes made up with them; every other address is
  // answered from the same table the program ships.
  std::string code = town.empty() ? std::string() : PostalCodeForTown(town);
  if (code.size() == 7)
    code.insert(3, "-");
  if (code.empty() && !town.empty())
    code = CodeFromPostalTable(town);
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><PostanWs><Count>";
  body += code.empty() ? "0" : "1";
  body += "</Count>";
  if (!code.empty())
    body += "<Result><ZipCode>" + code + "</ZipCode><Address>" + town + "</Address></Result>";
  body += "</PostanWs>\n";
  return {200, body, "text/xml; charset=utf-8"};
}

} // namespace varunda::sim
