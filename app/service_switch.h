#pragma once
// The question that ends a run of Lawson or FamilyMart that reached nothing: read the chain
// from its other service instead, and run again?
#include <QString>
#include <filesystem>

#include "run/driver.h"

class QWidget;

namespace varunda::ui {

enum class SwitchAnswer {
  Declined, // いいえ: nothing changes
  Switched, // はい: the setting is saved; the same run is to start again
  NotSaved, // はい, but the settings file could not be written (the error box has said so)
};

// Shows the end box's `endText` followed by the question, as a question box (はい / いいえ,
// caption "Error" as the end box it replaces). On はい the chain's setting is written to
// `iniFile` in section Services, the way the window keeps its other settings.
SwitchAnswer AskServiceSwitch(QWidget* parent, const QString& endText, const ServiceSwitch& offer,
                              const std::filesystem::path& iniFile);

// The switch made in `services` as well, for services that do not come from the file.
void ApplyServiceSwitch(Services& services, const ServiceSwitch& offer);

} // namespace varunda::ui
