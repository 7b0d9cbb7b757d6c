#pragma once
// The settings folder, the settings file "kvx.ini" and the service configuration.
#include <chrono>
#include <cstdint>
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

// The copy of the first answer of a run that no reader recognised, by chain name:
// "unrecognised-<chain>.dat".
std::string UnrecognisedCopyName(std::string_view chainName);
// The one list of the files the program keeps in its settings folder: the settings file and
// the temporaries it is saved through, the scratch file, the lock and the copies of
// unrecognised answers. No run's output may be one of them.
bool IsOwnFileName(std::string_view name);

// The folder holding "kvx.ini", the scratch file and the single-instance lock, or why it
// cannot be used. Whoever can write to this folder decides which servers the program
// trusts and where its files go, so only the user's own folder will do.
struct SettingsFolderResult {
  std::filesystem::path folder;  // the folder chosen; set also when it is refused
  std::string error;             // UTF-8 message naming the folder and the fix; empty when usable
  bool ok() const { return error.empty(); }
};

// The rule: $VARUNDA_HOME when set; else `executableFolder` when it is writable, owned by the
// user (by root when run as root), not writable by group or others and not a system folder
// such as /usr/bin (an installed program); else $XDG_CONFIG_HOME/varunda (default
// ~/.config/varunda). A missing folder is created with mode 0700. A named or configuration
// folder that others can write to, or that belongs to another user, is refused.
SettingsFolderResult FindSettingsFolder(const std::filesystem::path& executableFolder);
// The same for the running executable's folder.
SettingsFolderResult FindSettingsFolder();

// The folder of FindSettingsFolder(), for code that runs after a front end has accepted it.
std::filesystem::path SettingsFolder();

// Empty when only the user (or root) can change what is in `folder`; else a UTF-8 message
// naming the folder and the fix. The folder must exist.
std::string PrivateFolderProblem(const std::filesystem::path& folder);

// An INI file read and written the way the Windows profile functions do: a written key is
// replaced in place (or added right after the last key of its section, before the blank
// lines that part it from the next), and every other section, key, comment and line is kept
// byte for byte, line ends included. Lines the file gains take its own line end (CR LF in a
// new file). Section and key names compare without case.
class IniFile {
public:
  explicit IniFile(std::filesystem::path path);
  const std::filesystem::path& path() const { return path_; }
  // Why the file was not read (UTF-8): a link whose file is in a folder others can change,
  // or one that cannot be followed. The file then reads as empty; empty when all is well.
  const std::string& problem() const { return problem_; }

  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
  // A value that is not a decimal integer reads as the fallback.
  long long ReadInt(std::string_view section, std::string_view key, long long fallback) const;

  void Write(std::string_view section, std::string_view key, std::string_view value);
  // Writes the file through a temporary created exclusively beside it and renamed over it.
  // A symbolic link is kept: the file it points to is replaced, when that file's folder is
  // private (PrivateFolderProblem). False when it cannot be written; the old file is then
  // left as it was.
  bool Save() const;

private:
  struct Line {
    std::string text;
    std::string_view end;  // "\r\n", "\n", "\r", or empty for a last line without one
  };
  void Insert(std::size_t at, std::string text);

  std::filesystem::path path_;
  std::string problem_;
  std::vector<Line> lines_;
  std::string_view eol_ = "\r\n";  // the file's own line end, for lines it gains
};

inline constexpr const char* kServicesSection = "Services";

// Which of its two services a chain is read from: the store locator the description names,
// or the one the chain's site uses today.
enum class ChainService { Described, Current };

// The settings key that chooses a chain's service, with the value that names each.
struct ServiceSetting {
  std::string_view key;
  std::string_view described;
  std::string_view current;
  std::string_view ValueOf(ChainService service) const {
    return service == ChainService::Current ? current : described;
  }
};
inline constexpr ServiceSetting kLawsonApiSetting{"LawsonApi", "emap", "areamarker"};
inline constexpr ServiceSetting kFamilyMartApiSetting{"FamilyMartApi", "chizumaru", "points"};

// Where the services live and how the client reaches them: section "Services".
struct Services {
  std::string sevenEleven = "seven-eleven-ss-api.areamarker.com";  // search service
  std::string sevenElevenMap = "seven-eleven.areamarker.com";       // map site
  std::string lawson = "www.e-map.ne.jp";
  std::string familyMart = "as.chizumaru.com";
  // Which service each chain is read from (keys LawsonApi and FamilyMartApi), with the
  // current services' hosts.
  ChainService lawsonApi = ChainService::Described;
  ChainService familyMartApi = ChainService::Described;
  std::string lawsonSearch = "ss-api.areamarker.com";
  std::string lawsonMap = "www.areamarker.com";
  std::string familyMartPoints = "store.family.co.jp";
  std::string postalCode;  // none by default: the lookup then gives an empty result
  std::string caFile;      // a PEM bundle to trust instead of the system's
  // host:port of an HTTP proxy that carries every request when set. Empty: the store pages are
  // asked directly and the 7-Eleven search through the environment's proxy, as described.
  std::string proxy;
  std::chrono::seconds connectTimeout{60};
  std::chrono::seconds receiveTimeout{60};  // a transfer receiving nothing this long ends
  std::chrono::seconds requestTimeout{300}; // a request still going after this long is broken off
  // An answer larger than this is cut off there and counts as broken off. The largest real
  // answer, a 7-Eleven prefecture of 3,000 stores, is under 3 MB.
  std::uint64_t maxResponseBytes = 64u * 1024 * 1024;
};

// Reads the Services section of `ini`. Problems (a host with a scheme or path, a CaFile that
// does not exist, a bad time-out) are reported through `warn` and the default is kept.
Services LoadServices(const IniFile& ini, const std::function<void(const std::string&)>& warn);


// The factor for every politeness pause: $VARUNDA_PAUSE_SCALE (>= 0) when every configured
// host is loopback, else 1 with a warning when the variable is set.
double PauseScale(const Services& services, const std::function<void(const std::string&)>& warn);

}  // namespace varunda
