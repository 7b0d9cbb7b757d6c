#include "common/settings.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/lines.h"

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

fs::path ExecutableFolder() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

// A program run from its build or unpacked folder keeps its settings beside itself; one
// installed into a system folder never writes there, even when run as root.
bool PortableFolder(const fs::path& folder) {
  if (folder.empty()) return false;
  for (const char* system : {"/usr/bin", "/usr/local/bin", "/bin", "/usr/sbin", "/usr/local/sbin", "/sbin"}) {
    if (folder == system) return false;
  }
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::chrono::seconds> ParseSeconds(std::string_view text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0 || value > 3600) return std::nullopt;
  return std::chrono::seconds(value);
}

}  // namespace

fs::path SettingsFolder() {
  if (const char* home = std::getenv("VARUNDA_HOME"); home != nullptr && *home != '\0') {
    std::error_code ec;
    fs::create_directories(home, ec);
    return fs::path(home);
  }
  if (auto exe = ExecutableFolder(); PortableFolder(exe)) return exe;
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* user = std::getenv("HOME"); user != nullptr && *user != '\0') {
    base = fs::path(user) / ".config";
  } else {
    base = fs::temp_directory_path();
  }
  auto folder = base / "varunda";
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

IniFile::IniFile(fs::path path) : path_(std::move(path)) {
  // Anything but a readable regular file (absent, a folder, unreadable) reads as empty.
  std::error_code ec;
  if (!fs::is_regular_file(path_, ec)) return;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Keep the file's own line ends when it is rewritten.
  if (text.find("\r\n") == std::string::npos && text.find('\n') != std::string::npos) eol_ = "\n";
  lines_ = SplitLines(text);
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
  bool inSection = false;
  for (const auto& line : lines_) {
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
  std::optional<std::size_t> sectionEnd;  // index after the section's last non-blank line
  bool inSection = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (auto name = SectionName(lines_[i])) {
      inSection = SameName(*name, section);
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (!Strip(lines_[i]).empty()) sectionEnd = i + 1;
    auto name = KeyName(lines_[i]);
    if (name && SameName(*name, key)) {
      lines_[i] = entry;
      return;
    }
  }
  if (sectionEnd) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), entry);
    return;
  }
  std::string header = "[";
  header.append(section).append("]");
  lines_.push_back(header);
  lines_.push_back(entry);
}

bool IniFile::Save() const {
  std::string text;
  for (const auto& line : lines_) text.append(line).append(eol_);
  // Written beside the target and renamed over it, so a failed write never leaves half a file.
  auto temp = path_;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, path_, ec);
  if (!ec) return true;
  fs::remove(temp, ec);
  return false;
}

bool IsLoopbackHost(std::string_view hostPort) {
  std::string_view host = hostPort;
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(1, close - 1);
    return host == "::1";
  }
  if (auto colon = host.rfind(':'); colon != std::string_view::npos) host = host.substr(0, colon);
  if (host == "localhost") return true;
  // 127.0.0.0/8 in dotted decimal.
  if (host.substr(0, 4) != "127.") return false;
  int parts = 0;
  std::size_t pos = 0;
  while (pos <= host.size()) {
    auto dot = host.find('.', pos);
    auto part = host.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    int value = -1;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts == 4;
}

Services LoadServices(const IniFile& ini, const std::function<void(const std::string&)>& warn) {
  Services services;
  const char* section = "Services";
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
  return services;
}

double PauseScale(const Services& services, const std::function<void(const std::string&)>& warn) {
  const char* text = std::getenv("VARUNDA_PAUSE_SCALE");
  if (text == nullptr || *text == '\0') return 1.0;
  for (const auto* host : {&services.sevenEleven, &services.sevenElevenMap, &services.lawson, &services.familyMart,
                           &services.postalCode}) {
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
