#include "chains/familymart/familymart_page_parse.h"

#include "chains/datum.h"
#include "common/codepage.h"
#include "common/sjis.h"
#include "common/text_helpers.h"

namespace varunda {

namespace {

// How far a label's cell may reach: a text cell is a few lines, an item list can be long.
constexpr int kTextCellLines = 19;
constexpr int kItemCellLines = 199;

// The page's coordinates are Tokyo-datum seconds of arc, read in milliseconds of arc.
constexpr double kDegreesPerMilliArcSecond = 2.7777777777777776e-7;

// The page's lines are told apart by how they open: the first three bytes of the trimmed
// raw line ("<h1", "<th", "</t", "<di", "var", and "\"po" for the postal entry).
std::string Key(std::string_view rawLine) { return Cut(Trimmed(rawLine), 1, 3); }

// The line as a CP932 value: trimmed, converted from UTF-8.
std::string Value(std::string_view rawLine) { return DecodeUtf8(Trimmed(rawLine)); }

std::string PlainValue(std::string_view rawLine) { return Trimmed(StripTags(Value(rawLine))); }

struct Labels {
  std::string address = DecodeUtf8("住所");
  std::string phone = "TEL";
  std::string hours = DecodeUtf8("営業時間");
  std::string services = DecodeUtf8("設備、サービス");
  std::string payment = DecodeUtf8("決済手段");
  std::string openParen = DecodeUtf8("（");
  std::string listComma = DecodeUtf8("、");
  std::string postalMark = DecodeUtf8("〒");
};

const Labels& L() {
  static const Labels labels;
  return labels;
}

// A label cell's text; "営業時間（平日）" reads as "営業時間".
std::string LabelOf(std::string_view rawLine) {
  const std::string label = PlainValue(rawLine);
  const std::size_t paren = Find(label, L().openParen);
  if (paren == 0)
    return label;
  return Trimmed(Cut(label, 1, static_cast<long long>(paren) - 1));
}

class PageReader {
public:
  PageReader(const Lines& lines, const StopRequested& stopped) : lines_(lines), stopped_(stopped) {}

  FamilyMartPage Read() {
    const std::size_t count = lines_.size();
    for (std::size_t r = 0; r < count; ++r) {
      if (ReadLine(r))
        break;
      if (stopped_())
        break;
    }
    return std::move(page_);
  }

private:
  // Reads line r; true when the scan is over (the coordinates are the page's last field).
  bool ReadLine(std::size_t r) {
    const std::string& raw = lines_[r];
    const std::string key = Key(raw);
    StoreRecord& record = page_.record;
    if (key == "<h1") {
      record.name = StripTags(Value(raw));
    } else if (key == "\"po") {
      ReadPostal(raw);
    } else if (key == "<th") {
      ReadLabel(r);
    } else if (key == "var" && Contains(raw, "var bx") && r + 1 < lines_.size()) {
      ReadPosition(r);
      return true;
    }
    return false;
  }

  // "postal": "1000001", gives 〒100-0001; a value already hyphenated is left to the lookup.
  void ReadPostal(std::string_view raw) {
    const std::string line = Value(raw);
    const std::size_t colon = Find(line, ":");
    if (colon == 0)
      return;
    const std::string code =
        Trimmed(ReplaceAll(ReplaceAll(RestFrom(line, static_cast<long long>(colon) + 1), "\"", ""), ",", ""));
    if (code.size() != 7)
      return;
    page_.record.postalCode = L().postalMark + code.substr(0, 3) + "-" + code.substr(3);
  }

  void ReadLabel(std::size_t r) {
    const std::string label = LabelOf(lines_[r]);
    StoreRecord& record = page_.record;
    if (label == L().address) {
      const std::string text = GatherText(r);
      if (text.empty())
        return;
      record.address = Trimmed(NormalizeDigits(text));
      page_.storeAddress = text;
    } else if (label == L().phone) {
      record.telephone = Trimmed(GatherText(r));
    } else if (label == L().hours) {
      record.hours = Trimmed(GatherText(r));
    } else if (label == L().services) {
      record.services = Trimmed(GatherItems(r));
    } else if (label == L().payment) {
      const std::string items = GatherItems(r);
      std::string& services = record.services;
      if (services.empty()) {
        services = Trimmed(items);
      } else if (!items.empty()) {
        // Appended as gathered: an item's closing blank stays at the end of the field.
        services += L().listComma + items;
      }
    }
  }

  // Whether line r + i may still belong to the cell of the label at line r. The page's last
  // line is never part of a cell.
  bool InCell(std::size_t r, std::size_t i) {
    if (stopped_())
      return false;
    if (r + i + 1 >= lines_.size())
      return false;
    return Key(lines_[r + i]) != "</t";
  }

  std::string GatherText(std::size_t r) {
    std::string text;
    for (std::size_t i = 1; i <= kTextCellLines && InCell(r, i); ++i) {
      const std::string piece = PlainValue(lines_[r + i]);
      if (piece.empty())
        continue;
      if (!text.empty())
        text += ' ';
      text += piece;
    }
    return text;
  }

  // Items are images whose alt text names the facility or payment; the title that follows
  // ends the name, and an image without a title is decoration.
  std::string GatherItems(std::size_t r) {
    std::string items;
    for (std::size_t i = 1; i <= kItemCellLines && InCell(r, i); ++i) {
      if (Key(lines_[r + i]) != "<di")
        continue;
      const std::string line = Value(lines_[r + i]);
      const std::size_t alt = Find(line, "alt=");
      if (alt == 0)
        continue;
      const std::string fromAlt = RestFrom(line, static_cast<long long>(alt));
      const std::size_t title = Find(fromAlt, "title=");
      if (title == 0)
        continue;
      const std::string item =
          ReplaceAll(ReplaceAll(Cut(fromAlt, 1, static_cast<long long>(title) - 1), "alt=", ""), "\"", "");
      if (item.empty())
        continue;
      if (!items.empty())
        items += L().listComma;
      items += item;
    }
    return items;
  }

  // var bx = "503712.43"; then the latitude on the next line, whatever that line holds.
  void ReadPosition(std::size_t r) {
    const double longitude = SecondsOfArc(lines_[r]) * 1000 * kDegreesPerMilliArcSecond;
    const double latitude = SecondsOfArc(lines_[r + 1]) * 1000 * kDegreesPerMilliArcSecond;
    if (!(latitude > 0 && longitude > 0))
      return;
    WorldPosition world = ConvertTokyoDatum(latitude, longitude);
    page_.record.latitude = std::move(world.latitude);
    page_.record.longitude = std::move(world.longitude);
  }

  static double SecondsOfArc(std::string_view raw) {
    const std::string line = Value(raw);
    const std::size_t equals = Find(line, "=");
    if (equals == 0)
      return 0;
    return DecimalValue(Trimmed(
        ReplaceAll(ReplaceAll(RestFrom(line, static_cast<long long>(equals) + 1), "\"", ""), ";", "")));
  }

  const Lines& lines_;
  const StopRequested& stopped_;
  FamilyMartPage page_;
};

} // namespace

std::string FamilyMartPageUrl(const std::string& host, const std::string& storeCode) {
  return "https://" + host + "/famima/detailMap?account=famima&accmd=0&bid=" + storeCode;
}

FamilyMartPage ParseFamilyMartPage(const Lines& lines, const StopRequested& stopped) {
  return PageReader(lines, stopped).Read();
}

} // namespace varunda
