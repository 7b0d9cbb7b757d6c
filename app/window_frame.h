#pragma once
// The frame the window manager draws round a window of fixed size on X11.
class QWidget;

namespace varunda::ui {

// Asks the X11 window manager for a frame with a title, the window menu, minimise and close,
// and neither maximise nor resizing. Qt's own Motif hints always allow resizing, and window
// managers such as openbox then draw a maximise button that cannot grow the window. Call it
// once the window exists and before it is mapped (the show event); elsewhere than on X11 it
// does nothing. False when the hints could not be set.
bool AskForFixedFrame(QWidget& window);

} // namespace varunda::ui
