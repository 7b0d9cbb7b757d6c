#include "app/window_settings.h"

#include <system_error>

#include "common/settings.h"

namespace varunda::ui {
namespace {
constexpr const char* kSection = "Config";
}

std::filesystem::path SettingsFilePath() { return SettingsFolder() / kIniFileName; }

std::optional<WindowChoices> ReadWindowChoices(const std::filesystem::path& iniFile) {
  std::error_code ec;
  if (!std::filesystem::exists(iniFile, ec))
    return std::nullopt;
  IniFile ini(iniFile);
  WindowChoices choices;
  choices.selShop = ini.ReadInt(kSection, "SelShop", 0);
  choices.selArea = ini.ReadString(kSection, "SelArea", "");
  return choices;
}

bool WriteWindowChoices(const std::filesystem::path& iniFile, const WindowChoices& choices) {
  IniFile ini(iniFile);
  ini.Write(kSection, "SelShop", std::to_string(choices.selShop));
  ini.Write(kSection, "SelArea", choices.selArea);
  return ini.Save();
}

} // namespace varunda::ui
