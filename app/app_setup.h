#pragma once
// The application object as the window program sets it up: its names, its own icon and Qt's
// Japanese texts for the standard buttons and dialogs. The window tests and the screenshot
// renderer set up their application the same way, so they see what a user sees.
#include <QIcon>

class QApplication;

namespace varunda::ui {

// Names, icon and translations. False when Qt's Japanese translations could not be loaded
// (the boxes and the file dialog then fall back to English; a warning says where they were
// looked for).
bool SetUpApplication(QApplication& app);

// The window icon from the program's own resources, in every size it was drawn in.
QIcon WindowIcon();

} // namespace varunda::ui
