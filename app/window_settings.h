#pragma once
// The window's remembered choices in "kvx.ini", section Config: SelShop (0 7-Eleven,
// 1 Lawson, 2 FamilyMart) and SelArea (one "1" or "0" per prefecture, list order). Other
// sections (the service hosts among them), keys and comments of the file are left untouched.
#include <filesystem>
#include <optional>
#include <string>

#include "common/settings.h"

namespace varunda::ui {

struct WindowChoices {
  long long selShop = 0;
  std::string selArea;
};

// Path of "kvx.ini" in the settings folder.
std::filesystem::path SettingsFilePath();

// The stored choices, or nothing when the file does not exist.
std::optional<WindowChoices> ReadWindowChoices(const std::filesystem::path& iniFile);

// Writes both keys; false when the file cannot be written.
bool WriteWindowChoices(const std::filesystem::path& iniFile, const WindowChoices& choices);

// Writes the service a chain is read from (section Services, the setting's key), the rest of
// the file kept; false when the file cannot be written.
bool WriteServiceChoice(const std::filesystem::path& iniFile, const ServiceSetting& setting, ChainService service);

} // namespace varunda::ui
