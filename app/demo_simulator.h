#pragma once
// The offline demo's services: the bundled simulator (varunda-sim) as a child process on a
// free loopback port, with its test certificate authority in a folder of its own. The child
// ends with this object, and with the window program however that ends.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "common/settings.h"

namespace varunda::ui {

// The simulator program beside this executable, in the build tree (the window lives one
// folder below it there) or in the installed programs' folder; empty when none is found.
QString FindSimulator();

class DemoSimulator {
public:
  DemoSimulator() = default;
  ~DemoSimulator();
  DemoSimulator(const DemoSimulator&) = delete;
  DemoSimulator& operator=(const DemoSimulator&) = delete;

  // Starts `program` and waits until it serves. False, with the reason in `error`, when it
  // cannot be started, ends early or does not report its port in time.
  bool Start(const QString& program, QString& error);
  // Stops the child: SIGTERM, then SIGKILL when it does not end.
  void Stop();

  // The simulator's hosts and its certificate authority, for every run of the demo.
  const Services& services() const { return services_; }
  // "127.0.0.1:PORT".
  const QString& hostPort() const { return hostPort_; }

private:
  QTemporaryDir folder_;
  std::unique_ptr<QProcess> process_;
  Services services_;
  QString hostPort_;
};

// The demo's pause factor: a hundredth of the real pauses, unless VARUNDA_PAUSE_SCALE says
// otherwise (the command line's demo does the same).
double DemoPauseScale(const Services& services);

} // namespace varunda::ui
