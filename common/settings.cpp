#include "common/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <system_error>

#include "common/lines.h"
#include "common/loopback.h"

namespace varunda {
namespace {

namespace fs = std::filesystem;

std::string_view Strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "[name]" gives name; anything else gives nothing.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Strip(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Strip(line.substr(1, close - 1));
}

// "key=value" gives key; comments and other lines give nothing.
std::optional<std::string_view> KeyName(std::string_view line) {
  auto s = Strip(line);
  if (s.empty() || s.front() == ';' || s.front() == '#') return std::nullopt;
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Strip(line.substr(0, eq));
}

fs::path FolderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// The file a chain of symbolic links ends at (which need not exist yet); nothing when the
// chain cannot be read or does not end.
std::optional<fs::path> LinkTarget(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    auto next = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = next.is_absolute() ? next : FolderOf(path) / next;
  }
  return std::nullopt;
}

// Writes `text` to a temporary of a fresh, unguessable name beside `target` (created
// exclusively, mode 0600, so no planted file or link is ever written through) and renames it
// over `target`: the old file stays whole until the new one is complete on disk.
bool ReplaceFile(const fs::path& target, const std::string& text) {
  std::string temp = (FolderOf(target) / (target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool written = true;
  for (std::size_t done = 0; written && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  written = written && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (written && ::rename(temp.c_str(), target.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

std::optional<std::chrono::seconds> ParseSeconds(std::string_view text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0 || value > 3600) return std::nullopt;
  return std::chrono::seconds(value);
}

}  // namespace

IniFile::IniFile(fs::path path) : path_(std::move(path)) {
  // Read through a link only when its file is in a folder no one else can change: the same
  // rule as for saving through it, since what is read decides which servers are trusted.
  const auto target = LinkTarget(path_);
  if (!target) {
    problem_ = "設定ファイル " + path_.string() + " のリンクをたどれません。既定値を使います。";
    return;
  }
  if (*target != path_) {
    if (const std::string why = PrivateFolderProblem(FolderOf(*target)); !why.empty()) {
      problem_ = "設定ファイル " + path_.string() + " のリンク先 " + target->string() +
                 " を読みません（" + why + "）。既定値を使います。";
      return;
    }
  }
  // Anything but a readable regular file (absent, a folder, unreadable) reads as empty.
  std::error_code ec;
  if (!fs::is_regular_file(path_, ec)) return;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each line keeps its own end (CR LF, LF or a lone CR), so a rewrite changes only what was
  // written; the first end found is the one new lines get.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    std::string_view end = text[i] == '\n' ? "\n" : "\r";
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') end = "\r\n";
    if (lines_.empty()) eol_ = end;
    lines_.push_back(Line{text.substr(start, i - start), end});
    i += end.size() - 1;
    start = i + 1;
  }
  if (start < text.size()) lines_.push_back(Line{text.substr(start), {}});
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
  bool inSection = false;
  for (const auto& [line, end] : lines_) {
    if (auto name = SectionName(line)) {
      inSection = SameName(*name, section);
      continue;
    }
    if (!inSection) continue;
    auto name = KeyName(line);
    if (!name || !SameName(*name, key)) continue;
    auto value = Strip(std::string_view(line).substr(line.find('=') + 1));
    // The profile functions drop one pair of enclosing quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
  auto value = Read(section, key);
  return value ? *value : std::string(fallback);
}

long long IniFile::ReadInt(std::string_view section, std::string_view key, long long fallback) const {
  auto value = Read(section, key);
  if (!value || value->empty()) return fallback;
  std::string_view text = *value;
  if (text.front() == '+') text.remove_prefix(1);
  long long result = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (ec != std::errc() || end != text.data() + text.size()) return fallback;
  return result;
}

void IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  std::string entry = std::string(key) + "=" + std::string(value);
  // A new key goes right after the last key of the section's first appearance (after its
  // header when it has none), ahead of the blank lines and comments that lead to the next.
  std::optional<std::size_t> place;
  bool inSection = false;
  bool placing = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::string& line = lines_[i].text;
    if (auto name = SectionName(line)) {
      inSection = SameName(*name, section);
      placing = inSection && !place;
      if (placing) place = i + 1;
      continue;
    }
    if (!inSection) continue;
    auto name = KeyName(line);
    if (!name) continue;
    if (SameName(*name, key)) {
      lines_[i].text = entry;
      return;
    }
    if (placing) place = i + 1;
  }
  if (place) {
    Insert(*place, entry);
    return;
  }
  std::string header = "[";
  header.append(section).append("]");
  Insert(lines_.size(), header);
  Insert(lines_.size(), entry);
}

void IniFile::Insert(std::size_t at, std::string text) {
  // A last line without a line end gets one before anything follows it.
  if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = eol_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), eol_});
}

bool IniFile::Save() const {
  std::string text;
  for (const auto& [line, end] : lines_) text.append(line).append(end);
  // A link (as dotfile managers make) stays a link: the file it points to is the one
  // replaced, and only in a folder that no one else can change.
  auto target = LinkTarget(path_);
  if (!target) return false;
  if (*target != path_ && !PrivateFolderProblem(FolderOf(*target)).empty()) return false;
  struct stat st {};
  if (::lstat(target->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
  return ReplaceFile(*target, text);
}

Services LoadServices(const IniFile& ini, const std::function<void(const std::string&)>& warn) {
  Services services;
  if (!ini.problem().empty())
    warn(ini.problem());
  const char* section = kServicesSection;
  auto host = [&](const char* key, std::string& target, bool mayBeEmpty) {
    auto value = ini.Read(section, key);
    if (!value) return;
    if (value->empty() && mayBeEmpty) {
      target.clear();
      return;
    }
    // A host name or host:port only: a scheme, path, user part or blank would change where
    // the request goes in ways the settings file does not mean.
    if (value->empty() || value->find_first_of("/?#@ \t\\") != std::string::npos) {
      warn(std::string("設定 ") + key + " の値 \"" + *value + "\" はホスト名ではありません。既定値を使います。");
      return;
    }
    target = *value;
  };
  host("SevenEleven", services.sevenEleven, false);
  host("SevenElevenMap", services.sevenElevenMap, false);
  host("Lawson", services.lawson, false);
  host("FamilyMart", services.familyMart, false);
  host("PostalCode", services.postalCode, true);
  host("Proxy", services.proxy, true);
  host("LawsonSearch", services.lawsonSearch, false);
  host("LawsonMap", services.lawsonMap, false);
  host("FamilyMartPoints", services.familyMartPoints, false);
  // The one place a service choice is read: every other part of the program sees the enum.
  auto choice = [&](const ServiceSetting& setting, ChainService& target) {
    auto value = ini.Read(section, setting.key);
    if (!value) return;
    for (const ChainService service : {ChainService::Described, ChainService::Current}) {
      if (*value == setting.ValueOf(service)) {
        target = service;
        return;
      }
    }
    warn("設定 " + std::string(setting.key) + " の値 \"" + *value + "\" は使えません。既定値 " +
         std::string(setting.ValueOf(target)) + " を使います。");
  };
  choice(kLawsonApiSetting, services.lawsonApi);
  choice(kFamilyMartApiSetting, services.familyMartApi);
  if (auto ca = ini.Read(section, "CaFile"); ca && !ca->empty()) {
    std::error_code ec;
    if (fs::is_regular_file(*ca, ec)) {
      services.caFile = *ca;
    } else {
      warn("設定 CaFile のファイル \"" + *ca + "\" がありません。システムの証明書を使います。");
    }
  }
  auto timeout = [&](const char* key, std::chrono::seconds& target) {
    auto value = ini.Read(section, key);
    if (!value) return;
    if (auto seconds = ParseSeconds(*value)) {
      target = *seconds;
      return;
    }
    warn(std::string("設定 ") + key + " の値 \"" + *value + "\" は秒数ではありません。既定値を使います。");
  };
  timeout("ConnectTimeout", services.connectTimeout);
  timeout("ReceiveTimeout", services.receiveTimeout);
  timeout("RequestTimeout", services.requestTimeout);
  if (auto value = ini.Read(section, "MaxResponseMB")) {
    long long megabytes = 0;
    auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), megabytes);
    if (ec == std::errc() && end == value->data() + value->size() && megabytes > 0 && megabytes <= 4096) {
      services.maxResponseBytes = static_cast<std::uint64_t>(megabytes) * 1024 * 1024;
    } else {
      warn("設定 MaxResponseMB の値 \"" + *value + "\" は 1 から 4096 の整数ではありません。既定値を使います。");
    }
  }
  return services;
}

double PauseScale(const Services& services, const std::function<void(const std::string&)>& warn) {
  const char* text = std::getenv("VARUNDA_PAUSE_SCALE");
  if (text == nullptr || *text == '\0') return 1.0;
  std::vector<const std::string*> hosts = {&services.sevenEleven, &services.sevenElevenMap, &services.lawson,
                                           &services.familyMart, &services.postalCode, &services.proxy};
  // The current services' hosts count only when a chain is read from them.
  if (services.lawsonApi == ChainService::Current) {
    hosts.push_back(&services.lawsonSearch);
    hosts.push_back(&services.lawsonMap);
  }
  if (services.familyMartApi == ChainService::Current) hosts.push_back(&services.familyMartPoints);
  for (const auto* host : hosts) {
    if (host->empty() || IsLoopbackHost(*host)) continue;
    warn("VARUNDA_PAUSE_SCALE は無視します: 本物のサービスには既定の待ち時間を守ります。");
    return 1.0;
  }
  char* end = nullptr;
  double scale = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(scale >= 0.0) || scale > 100.0) {
    warn(std::string("VARUNDA_PAUSE_SCALE の値 \"") + text + "\" は使えません。");
    return 1.0;
  }
  return scale;
}

}  // namespace varunda
