// Cold start of the window to its first paint: the same steps as the program's main (guard,
// curl, application, main window, show), then the time from the start to the end of the
// event-loop pass that painted the window, printed as "first_paint_ms N". The start is
// VARUNDA_START_NS (CLOCK_REALTIME nanoseconds taken by the caller just before the exec), or
// else the process start time the kernel keeps (10 ms resolution). scripts/bench-e2e.sh runs
// it with QT_QPA_PLATFORM=offscreen and a fresh VARUNDA_HOME.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/frm_main.h"
#include "common/instance_lock.h"
#include "common/settings.h"

namespace {

// Seconds since boot at which this process was started (field 22 of /proc/self/stat).
double ProcessStartSeconds() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold blanks; the fields count from the closing parenthesis.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double Seconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double ElapsedMs() {
  if (const char* start = std::getenv("VARUNDA_START_NS"); start != nullptr && *start != '\0')
    return (Seconds(CLOCK_REALTIME) - std::strtod(start, nullptr) / 1e9) * 1000.0;
  return (Seconds(CLOCK_BOOTTIME) - ProcessStartSeconds()) * 1000.0;
}

// Quits once the first paint has been handled and the pass that flushed it is over.
class FirstPaint : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QTimer::singleShot(0, this, [] {
        std::printf("first_paint_ms %.1f\n", ElapsedMs());
        QApplication::quit();
      });
    }
    return QObject::eventFilter(watched, event);
  }

private:
  bool seen_ = false;
};

} // namespace

int main(int argc, char* argv[]) {
  auto lock = varunda::InstanceLock::Acquire(varunda::SettingsFolder());
  if (!lock)
    return 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int code = 0;
  {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varunda"));
    FirstPaint watch;
    app.installEventFilter(&watch);
    auto window = std::make_unique<varunda::ui::TFrmMain>();
    window->show();
    code = QApplication::exec();
  }
  curl_global_cleanup();
  return code;
}
