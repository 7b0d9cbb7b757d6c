// The window program: one copy per settings folder, one main window.
#include <QApplication>
#include <QMessageBox>
#include <curl/curl.h>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/app_setup.h"
#include "app/demo_simulator.h"
#include "app/dialogs.h"
#include "app/frm_main.h"
#include "app/info_options.h"
#include "common/instance_lock.h"
#include "common/settings.h"
#include "common/standard_descriptors.h"

namespace {

struct CurlGlobal {
  CurlGlobal() : ok(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
  ~CurlGlobal() {
    if (ok)
      curl_global_cleanup();
  }
  const bool ok;
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
};

} // namespace

int main(int argc, char* argv[]) {
  if (!varunda::OpenClosedStandardDescriptors())
    return 1;
  if (const auto answered = varunda::ui::AnswerInfoOption(argc, argv, stdout))
    return *answered;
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
  varunda::ui::SetUpApplication(app);
  // Without the TLS library set up no request could be made safely.
  if (!curl.ok) {
    varunda::ui::MessageBox::Critical(nullptr, QStringLiteral("Error"),
                                      QString::fromUtf8("通信ライブラリ (libcurl) を初期化できませんでした。"));
    return 1;
  }
  // A settings folder others can change, or one that cannot be written, is said so, not run
  // with.
  if (!lock) {
    const std::string& why = settings.ok() ? lock.error : settings.error;
    varunda::ui::MessageBox::Critical(nullptr, QStringLiteral("Error"), QString::fromStdString(why));
    return 1;
  }

  // --demo: the window against the bundled simulator, no network and no settings needed.
  // Declared before the window, so the simulator outlives the run the window stops.
  varunda::ui::DemoSimulator simulator;
  const bool demo = QApplication::arguments().contains(QStringLiteral("--demo"));
  if (demo) {
    QString error;
    const QString program = varunda::ui::FindSimulator();
    if (program.isEmpty() || !simulator.Start(program, error)) {
      qWarning("varunda --demo: %s",
               qUtf8Printable(program.isEmpty() ? QStringLiteral("varunda-sim not found") : error));
      varunda::ui::MessageBox::Critical(nullptr, QStringLiteral("Error"),
                                        QString::fromUtf8("デモ用のシミュレーターを起動できませんでした。"));
      return 1;
    }
    std::fprintf(stderr, "デモ: シミュレーター https://%s に接続します。\n",
                 qUtf8Printable(simulator.hostPort()));
  }

  int code = 0;
  try {
    auto window = std::make_unique<varunda::ui::TFrmMain>();
    if (demo)
      window->SetDemo(simulator.services(), varunda::ui::DemoPauseScale(simulator.services()));
    window->show();
    code = QApplication::exec();
  } catch (const std::exception& e) {
    varunda::ui::MessageBox::Critical(nullptr, QStringLiteral("Varunda"), QString::fromLocal8Bit(e.what()));
  } catch (...) {
    varunda::ui::MessageBox::Critical(nullptr, QStringLiteral("Varunda"), QString());
  }
  return code;
}
