// The boxes on a real X server: each is kept above other programs' windows, modal and owned
// by the main window, and the main window asks for no maximise button. The test starts an
// Xvfb of its own on a display it picks free, and reads what the window manager would read
// through a connection of its own. Without an Xvfb that can start it is skipped (exit 77).
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "app/dialogs.h"
#include "app/frm_main.h"
#include "gui_support.h"

extern char** environ;

namespace {

// An Xvfb started for this test and ended with it.
class Xvfb {
public:
  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb() {
    if (pid_ <= 0)
      return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  // Starts the server; it names the display it chose on a pipe (-displayfd), so no number is
  // guessed and none in use is taken. Empty when it could not start.
  std::string Start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return {};
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return {};
    }
    bool ok = posix_spawn_file_actions_adddup2(&actions, fds[1], 3) == 0 &&
              posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
              posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
    char* const argv[] = {const_cast<char*>("Xvfb"),   const_cast<char*>("-displayfd"),
                          const_cast<char*>("3"),      const_cast<char*>("-screen"),
                          const_cast<char*>("0"),      const_cast<char*>("1024x768x24"),
                          const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),
                          nullptr};
    ok = ok && posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (!ok) {
      pid_ = -1;
      ::close(fds[0]);
      return {};
    }
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&wait, 1, 15000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
      if (c < '0' || c > '9' || number.size() > 6)
        break;
      number += c;
    }
    ::close(fds[0]);
    if (number.empty() || c != '\n')
      return {};
    return ":" + number;
  }

private:
  pid_t pid_ = -1;
};

// A connection of the test's own to the server, as a window manager has.
class Observer {
public:
  explicit Observer(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {}
  ~Observer() { xcb_disconnect(connection_); }
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  bool ok() const { return xcb_connection_has_error(connection_) == 0; }

  xcb_atom_t Atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection_,
                              xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  // The 32-bit values of a window's property.
  std::vector<uint32_t> Property(xcb_window_t window, const char* name) {
    const xcb_atom_t atom = Atom(name);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                               nullptr),
        &std::free);
    std::vector<uint32_t> values;
    if (!reply || reply->format != 32)
      return values;
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    values.assign(data, data + count);
    return values;
  }

private:
  xcb_connection_t* connection_;
};

std::string& DisplayName() {
  static std::string display;
  return display;
}

// Motif window-manager hints: which fields count, and the maximise bits of two of them.
constexpr uint32_t kMwmHintsFunctions = 1U << 0;
constexpr uint32_t kMwmHintsDecorations = 1U << 1;
constexpr uint32_t kMwmFuncAll = 1U << 0;
constexpr uint32_t kMwmFuncResize = 1U << 1;
constexpr uint32_t kMwmFuncMaximize = 1U << 4;
constexpr uint32_t kMwmFuncClose = 1U << 5;
constexpr uint32_t kMwmDecorAll = 1U << 0;
constexpr uint32_t kMwmDecorResizeHandle = 1U << 2;
constexpr uint32_t kMwmDecorTitle = 1U << 3;
constexpr uint32_t kMwmDecorMaximize = 1U << 6;

} // namespace

class TestBoxesOnTop : public QObject {
  Q_OBJECT

private slots:
  void init() { vt::ClearHome(); }

  void everyBoxIsModalAboveAndOwnedByTheWindow_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("information") << 0;
    QTest::newRow("error") << 1;
    QTest::newRow("question") << 2;
  }

  void everyBoxIsModalAboveAndOwnedByTheWindow() {
    QFETCH(int, kind);
    Observer observer(DisplayName());
    QVERIFY(observer.ok());
    TFrmMain window(varunda::Adapters{});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const xcb_atom_t above = observer.Atom("_NET_WM_STATE_ABOVE");
    const xcb_atom_t modal = observer.Atom("_NET_WM_STATE_MODAL");

    std::vector<uint32_t> state;
    std::vector<uint32_t> owner;
    bool seen = false;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, &timer, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible())
        return;
      // What the box asked of the window manager before it was mapped, as it reads it.
      const auto id = static_cast<xcb_window_t>(box->winId());
      state = observer.Property(id, "_NET_WM_STATE");
      owner = observer.Property(id, "WM_TRANSIENT_FOR");
      seen = true;
      timer.stop();
      box->escapeButton()->click();
    });
    timer.start();
    QTimer::singleShot(10000, &timer, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        box->escapeButton()->click();
    });
    const QString text = U("取得処理を中断します。\nよろしいですか？");
    if (kind == 0)
      MessageBox::Information(&window, U("処理終了"), text);
    else if (kind == 1)
      MessageBox::Critical(&window, QStringLiteral("Error"), text);
    else
      MessageBox::Question(&window, U("中断確認"), text);
    QVERIFY(seen);
    QVERIFY2(std::find(state.begin(), state.end(), above) != state.end(), "_NET_WM_STATE_ABOVE missing");
    QVERIFY2(std::find(state.begin(), state.end(), modal) != state.end(), "_NET_WM_STATE_MODAL missing");
    QCOMPARE(owner, std::vector<uint32_t>{static_cast<uint32_t>(window.winId())});
  }

  void theWindowAsksForNoMaximiseButton() {
    Observer observer(DisplayName());
    QVERIFY(observer.ok());
    TFrmMain window(varunda::Adapters{});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto hints = observer.Property(static_cast<xcb_window_t>(window.winId()), "_MOTIF_WM_HINTS");
    QVERIFY(hints.size() >= 3);
    // flags, functions, decorations: each field set, and neither maximising nor resizing
    // allowed (a window manager that may resize draws a maximise button).
    QVERIFY(hints[0] & kMwmHintsFunctions);
    QVERIFY(hints[0] & kMwmHintsDecorations);
    QCOMPARE(hints[1] & (kMwmFuncAll | kMwmFuncResize | kMwmFuncMaximize), 0U);
    QCOMPARE(hints[2] & (kMwmDecorAll | kMwmDecorResizeHandle | kMwmDecorMaximize), 0U);
    QVERIFY(hints[1] & kMwmFuncClose);
    QVERIFY(hints[2] & kMwmDecorTitle);
  }
};

int main(int argc, char* argv[]) {
  Xvfb xvfb;
  DisplayName() = xvfb.Start();
  if (DisplayName().empty()) {
    std::fprintf(stderr, "SKIP: Xvfb could not start here\n");
    return 77;
  }
  qputenv("DISPLAY", QByteArray::fromStdString(DisplayName()));
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  TestBoxesOnTop test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_boxes_on_top.moc"
