#include "chains/lawson/lawson_page_parse.h"

#include "chains/datum.h"
#include "common/codepage.h"
#include "common/sjis.h"
#include "common/text_helpers.h"

namespace varunda {

namespace {

// How many lines each section may span.
constexpr std::size_t kAddressLimit = 9;
constexpr std::size_t kPhoneLimit = 9;
constexpr std::size_t kHoursLimit = 9;
constexpr std::size_t kServicesLimit = 49;
constexpr std::size_t kPaymentLimit = 29;

struct Texts {
  std::string address = DecodeUtf8("住所");
  std::string phone = DecodeUtf8("電話番号");
  std::string hours = DecodeUtf8("営業時間");
  std::string services = DecodeUtf8("設備・商品・サービス");
  std::string payment = DecodeUtf8("利用できるお支払方法");
  std::string electronicMoney = DecodeUtf8("電子マネー");
  std::string listSeparator = DecodeUtf8("、");
  std::string waveDash = DecodeUtf8("～");
  std::string kyoto = DecodeUtf8("京都府");
  std::string fuchuCity = DecodeUtf8("府中市");
};

const Texts& T() {
  static const Texts texts;
  return texts;
}

// A page line as CP932: trimmed, then from EUC-JP.
std::string Converted(std::string_view raw) { return EucToAnsi(Trimmed(raw)); }
// A converted line without its tags.
std::string Cleaned(std::string_view converted) { return Trimmed(StripTags(converted)); }

// The map position is the first two arguments of the body's ZdcEmapInit('lat','lon',...)
// call, in the Tokyo datum. A call with fewer arguments leaves the longitude unread.
void ReadPosition(const std::string& bodyLine, double& latitude, double& longitude) {
  const std::size_t call = Find(bodyLine, "ZdcEmapInit");
  if (call == 0)
    return;
  std::string text = RestFrom(bodyLine, static_cast<long long>(call));
  const std::size_t close = Find(text, ")");
  if (close == 0)
    return;
  text = Cut(text, 1, static_cast<long long>(close) - 1);
  const std::size_t comma = Find(text, ",");
  if (comma == 0)
    return;
  std::string first = Cut(text, 1, static_cast<long long>(comma) - 1);
  first = ReplaceAll(ReplaceAll(ReplaceAll(first, "ZdcEmapInit", ""), "(", ""), "'", "");
  latitude = DecimalValue(Trimmed(first));
  const std::string rest = RestFrom(text, static_cast<long long>(comma) + 1);
  const std::size_t second = Find(rest, ",");
  if (second == 0)
    return;
  longitude = DecimalValue(Trimmed(ReplaceAll(Cut(rest, 1, static_cast<long long>(second) - 1), "'", "")));
}

// Hands `take` each converted line after the label line `label`, at most `limit` of them.
// A line opening with a closing "</d..." tag ends the section; so do a stop request, the
// response's last line (never part of a section) and `take` returning false.
template <class Take>
void ReadSection(const Lines& lines, std::size_t label, std::size_t limit, const StopRequested& stop,
                 Take take) {
  for (std::size_t k = label + 1; k <= label + limit; ++k) {
    if (stop())
      return;
    if (k + 1 >= lines.size())
      return;
    const std::string line = Converted(lines[k]);
    if (BeginsWith(line, "</d"))
      return;
    if (!take(line))
      return;
  }
}

// The alt text of an image line: `<img ... alt="text">` gives text; nothing without a
// closing quote.
std::string AltText(const std::string& line) {
  const std::size_t alt = Find(line, "alt=");
  if (!BeginsWith(line, "<im") || alt == 0)
    return {};
  const std::string rest = ReplaceAll(RestFrom(line, static_cast<long long>(alt)), "alt=\"", "");
  const std::size_t quote = Find(rest, "\"");
  if (quote == 0)
    return {};
  return Cut(rest, 1, static_cast<long long>(quote) - 1);
}

} // namespace

std::string LawsonPageUrl(std::string_view host, std::string_view storeId) {
  return "https://" + std::string(host) + "/p/lawson/dtl/" + std::string(storeId) + "/";
}

LawsonPage ParseLawsonPage(const Lines& lines, const std::string& prefectureName,
                           const StopRequested& stopRequested) {
  const Texts& t = T();
  LawsonPage page;
  StoreRecord& record = page.record;
  double latitude = 0;
  double longitude = 0;

  for (std::size_t r = 0; r < lines.size(); ++r) {
    const std::string raw = Trimmed(lines[r]);
    if (Cut(raw, 2, 3) == "h1 ") {
      // The store name stands alone on the line after the heading's opening tag.
      if (r + 1 < lines.size())
        record.name = Cleaned(Converted(lines[r + 1]));
    } else if (BeginsWith(raw, "<bo")) {
      ReadPosition(Converted(lines[r]), latitude, longitude);
      if (latitude > 0 && longitude > 0) {
        WorldPosition world = ConvertTokyoDatum(latitude, longitude);
        record.latitude = std::move(world.latitude);
        record.longitude = std::move(world.longitude);
      }
    } else if (BeginsWith(raw, "<dt")) {
      const std::string label = Cleaned(Converted(lines[r]));
      if (label == t.address) {
        std::string address;
        ReadSection(lines, r, kAddressLimit, stopRequested, [&](const std::string& line) {
          address += Cleaned(line);
          return true;
        });
        if (!address.empty() && !stopRequested()) {
          record.address = Trimmed(NormalizeDigits(address));
          page.addressForLookup = std::move(address);
        }
      } else if (label == t.phone) {
        // Labels such as "TEL" may precede the number; the number is the first line with "0".
        std::string phone;
        ReadSection(lines, r, kPhoneLimit, stopRequested, [&](const std::string& line) {
          std::string text = Cleaned(line);
          if (text.empty() || text.front() != '0')
            return true;
          phone = std::move(text);
          return false;
        });
        record.telephone = std::move(phone);
      } else if (label == t.hours) {
        std::string hours;
        ReadSection(lines, r, kHoursLimit, stopRequested, [&](const std::string& line) {
          const std::string text = Cleaned(line);
          if (!text.empty())
            hours += (hours.empty() ? "" : " ") + text;
          return true;
        });
        // The page's wave dash has no CP932 form in the EUC-JP table and arrives as "?".
        record.hours = ReplaceAll(hours, "?", t.waveDash);
      } else if (label == t.services) {
        std::string services;
        ReadSection(lines, r, kServicesLimit, stopRequested, [&](const std::string& line) {
          const std::string item = AltText(line);
          if (!item.empty())
            services += (services.empty() ? "" : t.listSeparator) + item;
          return true;
        });
        record.services = std::move(services);
      } else if (label == t.payment) {
        ReadSection(lines, r, kPaymentLimit, stopRequested, [&](const std::string& line) {
          if (!BeginsWith(line, "<im") || !Contains(line, t.electronicMoney))
            return true;
          record.services += (record.services.empty() ? "" : t.listSeparator) + t.electronicMoney;
          return false;
        });
        // Nothing the record needs follows the payment methods.
        break;
      }
    }
    if (stopRequested())
      break;
  }

  // A keyword search for 京都府 also finds 東京都府中市, whose address holds the same text.
  if (prefectureName == t.kyoto && Contains(record.address, t.fuchuCity)) {
    record.name.clear();
    page.excluded = true;
  }
  return page;
}

} // namespace varunda
