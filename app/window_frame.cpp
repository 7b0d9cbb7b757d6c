/*
 * Sets the _MOTIF_WM_HINTS property on a widget's native X11 window through XCB. The window
 * manager then offers move, minimise and close but no resizing or maximising. AskForFixedFrame
 * interns the atom, writes the five-field hints with a checked request and waits for the server's
 * reply. It returns true without acting when the platform is not xcb or no native window exists
 * yet.
 */
#include "app/window_frame.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace varunda::ui {
namespace {

// The Motif window-manager hints property: five 32-bit fields.
struct MotifHints {
  std::uint32_t flags;
  std::uint32_t functions;
  std::uint32_t decorations;
  std::int32_t inputMode;
  std::uint32_t status;
};

// The first two bits mark the functions and decorations fields as meaningful; each kFunc and
// kDecor value is one bit within its field.
constexpr std::uint32_t kHintsFunctions = 1U << 0;
constexpr std::uint32_t kHintsDecorations = 1U << 1;
// Only move, minimise and close are set among the functions, so every other function bit stays
// clear and is withheld.
constexpr std::uint32_t kFuncMove = 1U << 2;
constexpr std::uint32_t kFuncMinimize = 1U << 3;
constexpr std::uint32_t kFuncClose = 1U << 5;
constexpr std::uint32_t kDecorBorder = 1U << 1;
constexpr std::uint32_t kDecorTitle = 1U << 3;
constexpr std::uint32_t kDecorMenu = 1U << 4;
constexpr std::uint32_t kDecorMinimize = 1U << 5;

} // namespace

bool AskForFixedFrame(QWidget& window) {
  // Not on an X server (the offscreen platform offers an X11 interface of its own, without
  // windows on one): the window flags say it all.
  if (QGuiApplication::platformName() != QLatin1String("xcb") || window.windowHandle() == nullptr)
    return true;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  // Without an XCB connection no request can be sent, so the hints count as not set.
  if (connection == nullptr)
    return false;
  static const char kName[] = "_MOTIF_WM_HINTS";
  // XCB allocates the reply with malloc, so this pointer frees it with std::free on every return
  // path; a null reply means the intern failed.
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(kName), kName), nullptr),
      &std::free);
  if (!atom)
    return false;
  // flags declares that both the functions and decorations fields are filled; inputMode and status
  // stay 0.
  const MotifHints hints{kHintsFunctions | kHintsDecorations, kFuncMove | kFuncMinimize | kFuncClose,
                         kDecorBorder | kDecorTitle | kDecorMenu | kDecorMinimize, 0, 0};
  const auto id = static_cast<xcb_window_t>(window.windowHandle()->winId());
  const xcb_void_cookie_t cookie = xcb_change_property_checked(
      connection, XCB_PROP_MODE_REPLACE, id, atom->atom, atom->atom, 32, sizeof(hints) / 4, &hints);
  // xcb_request_check waits for the server's answer to the checked request; a non-null error, also
  // freed with std::free, means the property was not written.
  const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection, cookie),
                                                                          &std::free);
  return !error;
}

} // namespace varunda::ui
