#pragma once
// Progress on the task button. Linux desktops have no taskbar-list object; KDE Plasma's task
// manager and the common docks show the launcher-entry signal instead
// (com.canonical.Unity.LauncherEntry "Update" on the session bus), keyed by the program's
// desktop-file id.
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

namespace varunda::ui {

class TaskbarProgress {
public:
  explicit TaskbarProgress(QString desktopFileId = QStringLiteral("varunda.desktop"));

  // True when the session bus is reachable; the other calls do nothing until then.
  bool Initialize();
  // Shows `completed` of `total` on the task button.
  void SetValue(quint64 completed, quint64 total);
  // 0: no progress shown.
  void SetState(int state);

  // The signal carrying `properties` for the entry of `desktopFileId`.
  static QDBusMessage UpdateSignal(const QString& desktopFileId, const QVariantMap& properties);

private:
  void Send(const QVariantMap& properties);

  QString desktopFileId_;
  bool ready_ = false;
};

} // namespace varunda::ui
