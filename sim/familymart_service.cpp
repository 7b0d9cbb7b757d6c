// The FamilyMart store locator: one UTF-8 article list page per prefecture with the store
// count and the store links (each store linked twice, plus links that name no store), and a
// UTF-8 detail page per store with its postal entry, labelled cells, item icons and the
// Tokyo-datum position in seconds of arc.
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "sim/services.h"

namespace varunda::sim {

namespace {

constexpr std::string_view kChainTag = "famima";
// Local count for the 47 prefectures: it bounds the "adr" numbers accepted and the full scan in
// FindStore.
constexpr int kPrefectureCount = 47;

// Escapes the four characters that matter in element text and double-quoted attributes; single
// quotes pass unchanged.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// 1234 as "1,234".
std::string WithThousands(int value) {
  std::string digits = std::to_string(value);
  // Commas go in from the right, so earlier insertions do not shift later positions: "1234567"
  // (size 7) gets one at 4, then one at 1, giving "1,234,567".
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

std::optional<std::string> QueryValue(const SimRequest& request, const std::string& key) {
  const auto it = request.query.find(key);
  if (it == request.query.end())
    return std::nullopt;
  return it->second;
}

// Prefecture index 0-46 of an "adr" value "01".."47".
std::optional<int> PrefectureIndex(const std::string& adr) {
  int number = 0;
  const char* end = adr.data() + adr.size();
  const auto [stop, error] = std::from_chars(adr.data(), end, number);
  // The size test comes after parsing. "1" and "001" fail on length, "4x" fails because parsing
  // stops before the end, and "00" and "48" fail on range; "13" gives index 12.
  if (adr.size() != 2 || error != std::errc() || stop != end || number < 1 || number > kPrefectureCount)
    return std::nullopt;
  return number - 1;
}

// A negative configured count acts as zero stores.
int StoreCount(const SimConfig& config) { return std::max(config.storesPerPrefecture, 0); }

// Store numbers are per prefecture, so a number in closedStores hides that store in every
// prefecture's list.
bool Closed(const SimConfig& config, int n) {
  return std::find(config.closedStores.begin(), config.closedStores.end(), n) != config.closedStores.end();
}

// The stores a prefecture's list shows and counts.
int ListedCount(const SimConfig& config) {
  // The result is the same for every prefecture, since Closed ignores the prefecture.
  int listed = 0;
  for (int n = 0; n < StoreCount(config); ++n)
    listed += Closed(config, n) ? 0 : 1;
  return listed;
}

// Sets storeNumber only when a store is found, and does not consult closedStores, so closed stores
// still have detail pages. For example, "13005" tries MakeStore(12, 4) first; if that store's code
// differs, every prefecture and number is scanned.
std::optional<SimStore> FindStore(const SimConfig& config, const std::string& code, int& storeNumber) {
  // Codes read as the prefecture code and the store's number: try that store first, so a
  // long run does not cost the simulator a walk over every store for every page.
  if (code.size() > 2 && code.find_first_not_of("0123456789") == std::string::npos && code.size() < 12) {
    // Fewer than twelve digits keeps both stoi calls within int range; the code match below
    // rejects codes whose digits merely parse.
    const int index = std::stoi(code.substr(0, 2)) - 1;
    const int n = std::stoi(code.substr(2)) - 1;
    if (index >= 0 && index < kPrefectureCount && n >= 0 && n < StoreCount(config)) {
      SimStore store = MakeStore(index, n, std::string(kChainTag));
      if (store.code == code) {
        storeNumber = n;
        return store;
      }
    }
  }
  for (int index = 0; index < kPrefectureCount; ++index) {
    for (int n = 0; n < StoreCount(config); ++n) {
      SimStore store = MakeStore(index, n, std::string(kChainTag));
      if (store.code != code)
        continue;
      storeNumber = n;
      return store;
    }
  }
  return std::nullopt;
}

std::string StoreHref(const SimStore& store, std::string_view extra) {
  // The ampersands are already entity-escaped because the href goes straight into an attribute;
  // extra must come in escaped the same way.
  return "/famima/detailMap?account=famima&amp;accmd=0&amp;bid=" + store.code + std::string(extra);
}

std::string Head(std::string_view title) {
  return "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n<title>" +
         std::string(title) + "</title>\n";
}

std::string Seconds(double degrees) {
  char text[32];
  // Gives fixed two decimals of arc seconds: 35.5 degrees gives "127800.00".
  const auto result = std::to_chars(text, text + sizeof text, degrees * 3600, std::chars_format::fixed, 2);
  return std::string(text, result.ptr);
}

// Label and content are inserted as given; callers escape what needs it.
void AppendCell(std::string& out, std::string_view label, std::string_view content) {
  out += "<tr>\n<th>";
  out += label;
  out += "</th>\n<td>\n";
  out += content;
  out += "</td>\n</tr>\n";
}

// Walks flags over the half-open range [first, last), naming each set flag from kFamilyMartItems
// at the same index and using that index in the image path.
std::string ItemIcons(const SimStore& store, std::size_t first, std::size_t last) {
  std::string icons;
  for (std::size_t i = first; i < last; ++i) {
    if (!store.flags[i])
      continue;
    const std::string name(kFamilyMartItems[i]);
    icons += "<div class=\"cz_icon\"><img src=\"/famima/img/item" + std::to_string(i) + ".png\" alt=\"" +
             name + "\" title=\"" + name + "\"></div>\n";
  }
  return icons;
}

} // namespace

SimResponse ServeFamilyMartList(const SimConfig& config, const SimRequest& request) {
  const std::optional<std::string> adr = QueryValue(request, "adr");
  const std::optional<int> index = adr ? PrefectureIndex(*adr) : std::nullopt;
  // Without a valid "adr", both counts stay zero and the page still answers 200 with 0件 and an
  // empty list.
  const int count = index ? StoreCount(config) : 0;
  const int listed = index ? ListedCount(config) : 0;

  std::string out = Head("ファミリーマート 店舗一覧");
  out += "</head>\n<body>\n<div class=\"cz_result\">\n";
  out += "<p class=\"cz_lead\">検索結果</p>\n";
  out += "<p class=\"cz_number\"><span>" + WithThousands(listed) + "</span>件</p>\n";
  // A help link to the detail page that names no store.
  out += "<a href=\"/famima/detailMap?account=famima&amp;accmd=0&amp;mode=help\">表示について</a>\n";
  out += "<ul class=\"cz_list\">\n";
  for (int n = 0; n < count; ++n) {
    if (Closed(config, n))
      continue;
    const SimStore store = MakeStore(*index, n, std::string(kChainTag));
    out += "<li class=\"cz_item\">\n";
    // Each store is linked twice: by name to its detail page, and again with map=1.
    out += "<a href=\"" + StoreHref(store, "") + "\">" + HtmlEscape(store.name) + "</a>\n";
    out += "<a href=\"" + StoreHref(store, "&amp;map=1") + "\">地図</a>\n";
    out += "<span class=\"cz_addr\">" + HtmlEscape(store.address) + "</span>\n";
    out += "</li>\n";
  }
  out += "</ul>\n</div>\n</body>\n</html>\n";
  return {200, out, "text/html; charset=UTF-8"};
}

SimResponse ServeFamilyMartPage(const SimConfig& config, const SimRequest& request) {
  const std::optional<std::string> bid = QueryValue(request, "bid");
  // n is only read when FindStore succeeds, which is when it is set.
  int n = 0;
  const std::optional<SimStore> found = bid ? FindStore(config, *bid, n) : std::nullopt;
  if (!found) {
    return {404,
            Head("ページが見つかりません") +
                "</head>\n<body>\n<p>ページが見つかりません</p>\n</body>\n</html>\n",
            "text/html; charset=UTF-8"};
  }
  const SimStore& store = *found;

  std::string out = Head(HtmlEscape(store.name) + " | ファミリーマート");
  out += "<script>\nvar shop = {\n";
  out += "  \"bid\": \"" + store.code + "\",\n";
  // Every third store has no postal entry and every third one a hyphenated one; both leave
  // the postal code to the lookup.
  if (n % 3 == 0)
    out += "  \"postal\": \"" + store.postal + "\",\n";
  // The hyphenated form needs exactly seven characters, e.g. "1600023" becomes "160-0023"; any
  // other length leaves that store with no postal entry.
  if (n % 3 == 2 && store.postal.size() == 7)
    out += "  \"postal\": \"" + store.postal.substr(0, 3) + "-" + store.postal.substr(3) + "\",\n";
  out += "  \"open\": \"1\"\n};\n</script>\n</head>\n<body>\n";
  out += "<h1 class=\"cz_name\">" + HtmlEscape(store.name) + "</h1>\n";
  out += "<table class=\"cz_detail\">\n";
  AppendCell(out, "住所", HtmlEscape(store.address) + "\n");
  AppendCell(out, "TEL", ListedPhone(config, n, store.phone) + "\n");
  // Even store numbers get the plain hours label and odd ones the weekday label; opening and
  // closing times go on separate lines.
  AppendCell(out, n % 2 == 0 ? "営業時間" : "営業時間（平日）", store.opens + "\n" + store.closes + "\n");
  // The facility cell ends with the NEW icon whatever the flags; payment icons come from the
  // indices after the facility ones.
  AppendCell(out, "設備、サービス",
             ItemIcons(store, 0, kFamilyMartFacilityCount) +
                 "<div class=\"cz_icon\"><img src=\"/famima/img/new.png\" alt=\"NEW\"></div>\n");
  AppendCell(out, "決済手段", ItemIcons(store, kFamilyMartFacilityCount, kFamilyMartItems.size()));
  out += "</table>\n<script>\n";
  // bx holds longitude and by holds latitude, both in arc seconds of the Tokyo-datum position.
  out += "var bx = \"" + Seconds(store.tokyoLongitude) + "\";\n";
  out += "var by = \"" + Seconds(store.tokyoLatitude) + "\";\n";
  out += "</script>\n</body>\n</html>\n";
  return {200, out, "text/html; charset=UTF-8"};
}

} // namespace varunda::sim
