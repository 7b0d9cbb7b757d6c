#pragma once
// The settings folder, the settings file "kvx.ini" and the service configuration.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varunda {

inline constexpr const char* kIniFileName = "kvx.ini";
inline constexpr const char* kScratchFileName = "tmp.dat";
inline constexpr const char* kInstanceLockName = "Pelotra_csv";

// The folder holding "kvx.ini", the scratch file and the single-instance lock:
// $VARUNDA_HOME when set; else the executable's folder when writable and not a system
// folder such as /usr/bin (an installed program); else
// $XDG_CONFIG_HOME/varunda (default ~/.config/varunda), created on first use.
std::filesystem::path SettingsFolder();

// An INI file read and written the way the Windows profile functions do: a written key is
// replaced in place (or added at the end of its section), and every other section, key,
// comment and line is kept byte for byte. Section and key names compare without case.
class IniFile {
public:
  explicit IniFile(std::filesystem::path path);
  const std::filesystem::path& path() const { return path_; }

  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
  // A value that is not a decimal integer reads as the fallback.
  long long ReadInt(std::string_view section, std::string_view key, long long fallback) const;

  void Write(std::string_view section, std::string_view key, std::string_view value);
  // Writes the file; false when it cannot be written.
  bool Save() const;

private:
  std::filesystem::path path_;
  std::vector<std::string> lines_;
  std::string_view eol_ = "\r\n";  // the file's own line end, kept on rewrite
};

// Where the services live and how the client reaches them: section "Services".
struct Services {
  std::string sevenEleven = "seven-eleven-ss-api.areamarker.com";  // search service
  std::string sevenElevenMap = "seven-eleven.areamarker.com";       // map site
  std::string lawson = "www.e-map.ne.jp";
  std::string familyMart = "as.chizumaru.com";
  std::string postalCode;  // none by default: the lookup then gives an empty result
  std::string caFile;      // a PEM bundle to trust instead of the system's
  std::chrono::seconds connectTimeout{60};
  std::chrono::seconds receiveTimeout{60};  // a transfer receiving nothing this long ends
};

// Reads the Services section of `ini`. Problems (a host with a scheme or path, a CaFile that
// does not exist, a bad time-out) are reported through `warn` and the default is kept.
Services LoadServices(const IniFile& ini, const std::function<void(const std::string&)>& warn);

// True for 127.0.0.0/8, ::1 and localhost, with or without a port.
bool IsLoopbackHost(std::string_view hostPort);

// The factor for every politeness pause: $VARUNDA_PAUSE_SCALE (>= 0) when every configured
// host is loopback, else 1 with a warning when the variable is set.
double PauseScale(const Services& services, const std::function<void(const std::string&)>& warn);

}  // namespace varunda
