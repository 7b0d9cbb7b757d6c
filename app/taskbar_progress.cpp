/*
 * Shows run progress on the program's launcher entry by sending Update signals on the D-Bus
 * session bus. Initialize records whether the bus is connected. SetValue and SetState build
 * property maps, and Send emits them through UpdateSignal only after that check passed, so calls
 * made earlier or after a failed check are dropped.
 */
#include "app/taskbar_progress.h"

#include <QDBusConnection>

namespace varunda::ui {

TaskbarProgress::TaskbarProgress(QString desktopFileId) : desktopFileId_(std::move(desktopFileId)) {}

bool TaskbarProgress::Initialize() {
  ready_ = QDBusConnection::sessionBus().isConnected();
  return ready_;
}

void TaskbarProgress::SetValue(quint64 completed, quint64 total) {
  // A zero total would divide by zero, so such a call leaves the shown progress as it was.
  if (total == 0)
    return;
  // For example, 750 completed of 3000 total sends 0.25.
  const double fraction = static_cast<double>(completed) / static_cast<double>(total);
  Send({{QStringLiteral("progress"), fraction}, {QStringLiteral("progress-visible"), true}});
}

void TaskbarProgress::SetState(int state) {
  // Only state 0 has an effect: it hides the bar; every other value is ignored.
  if (state != 0)
    return;
  Send({{QStringLiteral("progress-visible"), false}});
}

QDBusMessage TaskbarProgress::UpdateSignal(const QString& desktopFileId, const QVariantMap& properties) {
  // Listeners match on the application URI; the object path is free.
  QDBusMessage message = QDBusMessage::createSignal(
      QStringLiteral("/com/canonical/unity/launcherentry/varunda"),
      QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
  message << QStringLiteral("application://") + desktopFileId << properties;
  return message;
}

void TaskbarProgress::Send(const QVariantMap& properties) {
  if (!ready_)
    return;
  QDBusConnection::sessionBus().send(UpdateSignal(desktopFileId_, properties));
}

} // namespace varunda::ui
