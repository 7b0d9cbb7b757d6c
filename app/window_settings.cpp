/*
 * Reads and writes the window's remembered choices and a chain's service choice in the settings
 * INI file through IniFile. Each write opens the file, sets only its own keys and saves it. Any
 * exception from IniFile becomes defaults or false instead of escaping to the caller.
 */
#include "app/window_settings.h"

#include <exception>
#include <system_error>

#include "common/settings.h"

namespace varunda::ui {
namespace {
constexpr const char* kSection = "Config";
}

std::filesystem::path SettingsFilePath() { return SettingsFolder() / kIniFileName; }

std::optional<WindowChoices> ReadWindowChoices(const std::filesystem::path& iniFile) {
  std::error_code ec;
  // A missing file, or an error while checking for it, returns nullopt, which is distinct from
  // stored values that equal the defaults.
  if (!std::filesystem::exists(iniFile, ec))
    return std::nullopt;
  WindowChoices choices;
  // A file that cannot be read leaves the designed defaults, as missing keys do.
  try {
    IniFile ini(iniFile);
    choices.selShop = ini.ReadInt(kSection, "SelShop", 0);
    choices.selArea = ini.ReadString(kSection, "SelArea", "");
  } catch (const std::exception&) {
    // Anything read before the exception is discarded, so the result is all defaults, never
    // half-filled.
    return WindowChoices{};
  }
  return choices;
}

bool WriteWindowChoices(const std::filesystem::path& iniFile, const WindowChoices& choices) {
  try {
    IniFile ini(iniFile);
    ini.Write(kSection, "SelShop", std::to_string(choices.selShop));
    ini.Write(kSection, "SelArea", choices.selArea);
    // The result of Save is the answer: true only once the file has been written.
    return ini.Save();
  } catch (const std::exception&) {
    return false;
  }
}

bool WriteServiceChoice(const std::filesystem::path& iniFile, const ServiceSetting& setting, ChainService service) {
  try {
    IniFile ini(iniFile);
    ini.Write(kServicesSection, setting.key, setting.ValueOf(service));
    return ini.Save();
  } catch (const std::exception&) {
    return false;
  }
}

} // namespace varunda::ui
