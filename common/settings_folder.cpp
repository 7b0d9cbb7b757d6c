// Which folder holds the program's own files. Whoever can write there can plant a kvx.ini
// that sends every request to their server with their certificate, or a link where the
// program writes, so the folder must be the user's alone.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/settings.h"

namespace varunda {
namespace {

namespace fs = std::filesystem;

fs::path ExecutableFolder() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec)
    return {};
  return exe.parent_path();
}

bool SystemFolder(const fs::path& folder) {
  for (const char* system : {"/usr/bin", "/usr/local/bin", "/bin", "/usr/sbin", "/usr/local/sbin", "/sbin"}) {
    if (folder == system)
      return true;
  }
  return false;
}

// A program run from its build or unpacked folder keeps its settings beside itself; one
// installed into a system folder never writes there, even when run as root. A folder that
// is shared (such as /tmp) or someone else's is passed over for the user's own.
bool PortableFolder(const fs::path& folder) {
  if (folder.empty() || SystemFolder(folder))
    return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return false;
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Creates the folder's missing parents as usual and the folder itself private.
bool MakeFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec))
    return true;
  if (folder.has_parent_path())
    fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
    return fs::is_directory(folder, ec);
  return false;
}

SettingsFolderResult Checked(fs::path folder) {
  SettingsFolderResult result{std::move(folder), {}};
  if (!MakeFolder(result.folder)) {
    result.error = result.folder.string() + " に書き込めません";
    return result;
  }
  result.error = PrivateFolderProblem(result.folder);
  return result;
}

} // namespace

std::string PrivateFolderProblem(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return folder.string() + " に書き込めません";
  const std::string name = folder.string();
  // The owner of a folder can always open it to others, so a folder of another user is no
  // safer than one they can write to. Root can write everywhere anyway.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return "設定フォルダー " + name +
           " は別のユーザーのものです。自分のフォルダーを使ってください (VARUNDA_HOME で指定できます)。";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "設定フォルダー " + name + " は他のユーザーも書き込めるため使えません。\"chmod go-w " + name +
           "\" で書き込めるのを自分だけにしてから実行してください。";
  }
  return {};
}

SettingsFolderResult FindSettingsFolder(const fs::path& executableFolder) {
  if (const char* home = std::getenv("VARUNDA_HOME"); home != nullptr && *home != '\0')
    return Checked(home);
  if (PortableFolder(executableFolder))
    return {executableFolder, {}};
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* user = std::getenv("HOME"); user != nullptr && *user != '\0') {
    base = fs::path(user) / ".config";
  } else {
    base = fs::temp_directory_path();
  }
  return Checked(base / "varunda");
}

SettingsFolderResult FindSettingsFolder() { return FindSettingsFolder(ExecutableFolder()); }

fs::path SettingsFolder() { return FindSettingsFolder().folder; }

std::string UnrecognisedCopyName(std::string_view chainName) {
  return "unrecognised-" + std::string(chainName) + ".dat";
}

bool IsOwnFileName(std::string_view name) {
  const std::string_view ini = kIniFileName;
  if (name == ini || name == kScratchFileName || name == kInstanceLockName) return true;
  // "kvx.ini.XXXXXX": the settings file is saved through a temporary of that form.
  if (name.starts_with(ini) && name.size() > ini.size() && name[ini.size()] == '.') return true;
  return name.starts_with("unrecognised-") && name.ends_with(".dat");
}

} // namespace varunda
