// The window program: one copy per settings folder, one main window.
#include <QApplication>
#include <QMessageBox>
#include <curl/curl.h>
#include <exception>
#include <memory>

#include "app/dialogs.h"
#include "app/frm_main.h"
#include "common/instance_lock.h"
#include "common/settings.h"

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
};

} // namespace

int main(int argc, char* argv[]) {
  // A second copy on the same settings folder ends at once, showing nothing: two runs would
  // share the scratch file and the settings.
  const auto settings = varunda::FindSettingsFolder();
  varunda::InstanceLockResult lock;
  if (settings.ok())
    lock = varunda::InstanceLock::Acquire(settings.folder);
  if (lock.status == varunda::InstanceLockResult::Status::HeldByAnother)
    return 1;
  CurlGlobal curl;

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Varunda"));
  QApplication::setApplicationDisplayName(QStringLiteral("Varunda"));
  QApplication::setApplicationVersion(QStringLiteral(VARUNDA_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("varunda"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("varunda")));
  // A settings folder others can change, or one that cannot be written, is said so, not run
  // with.
  if (!lock) {
    const std::string& why = settings.ok() ? lock.error : settings.error;
    varunda::ui::MessageBox::Critical(nullptr, QStringLiteral("Error"), QString::fromStdString(why));
    return 1;
  }

  int code = 0;
  try {
    auto window = std::make_unique<varunda::ui::TFrmMain>();
    window->show();
    code = QApplication::exec();
  } catch (const std::exception& e) {
    varunda::ui::MessageBox::Critical(nullptr, QStringLiteral("Varunda"), QString::fromLocal8Bit(e.what()));
  } catch (...) {
    varunda::ui::MessageBox::Critical(nullptr, QStringLiteral("Varunda"), QString());
  }
  return code;
}
