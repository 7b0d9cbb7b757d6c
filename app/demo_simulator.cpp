/*
 * Runs the bundled simulator as a child process and learns from its first line of output where it
 * listens, then loads the services file it wrote into this object's temporary folder. Start has to
 * succeed before services() and hostPort() hold anything. The folder holds the child's
 * certificates and services.ini, and it lasts as long as the object. Stop ends the child, first
 * asking and then forcing, and the destructor calls it.
 */
#include "app/demo_simulator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>

namespace varunda::ui {
namespace {

constexpr int kStartTimeoutMs = 20000; // the first start makes the certificates
constexpr int kStopTimeoutMs = 5000;
constexpr double kDemoPauseScale = 0.01;

// The path with links resolved, or empty when it is missing, is not a plain file or cannot be run.
QString Executable(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable() ? info.canonicalFilePath() : QString();
}

} // namespace

QString FindSimulator() {
  const QDir here(QCoreApplication::applicationDirPath());
  // The candidates are tried in order (beside the executable, one folder up, then the install
  // folder), and the first runnable one wins.
  for (const QString& candidate :
       {here.filePath(QStringLiteral("varunda-sim")), here.filePath(QStringLiteral("../varunda-sim")),
        QStringLiteral(VARUNDA_INSTALL_BINDIR "/varunda-sim")}) {
    QString found = Executable(candidate);
    if (!found.isEmpty())
      return found;
  }
  return {};
}

DemoSimulator::~DemoSimulator() { Stop(); }

bool DemoSimulator::Start(const QString& program, QString& error) {
  if (!folder_.isValid()) {
    error = QStringLiteral("no temporary folder: %1").arg(folder_.errorString());
    return false;
  }
  const QString servicesIni = folder_.filePath(QStringLiteral("services.ini"));
  process_ = std::make_unique<QProcess>();
  process_->setProgram(program);
  process_->setArguments({QStringLiteral("--cert-dir"), folder_.filePath(QStringLiteral("ca")),
                          QStringLiteral("--write-services"), servicesIni});
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The child goes with the window program even when that is killed and never gets to
  // stop it: a forgotten simulator would hold its port and certificate folder.
  process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process_->start();
  if (!process_->waitForStarted()) {
    error = QStringLiteral("%1: %2").arg(program, process_->errorString());
    return false;
  }

  QByteArray output;
  const QDeadlineTimer deadline(kStartTimeoutMs);
  // Output is gathered until the first newline. Start fails if the child stops, the deadline
  // passes, or a wait ends with no bytes to read.
  while (!output.contains('\n')) {
    if (process_->state() != QProcess::Running || deadline.hasExpired() ||
        (!process_->waitForReadyRead(static_cast<int>(deadline.remainingTime())) &&
         process_->bytesAvailable() == 0)) {
      error = QStringLiteral("%1 did not report its port").arg(program);
      Stop();
      return false;
    }
    output += process_->readAllStandardOutput();
  }
  const QByteArray line = output.left(output.indexOf('\n')).trimmed();
  const QByteArray prefix = "listening ";
  if (!line.startsWith(prefix)) {
    error = QStringLiteral("%1: %2").arg(program, QString::fromUtf8(line));
    Stop();
    return false;
  }
  hostPort_ = QString::fromUtf8(line.mid(prefix.size()));
  // Anything the simulator prints later is not needed; read it away so it cannot pile up.
  QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, process_.get(),
                   [p = process_.get()] { p->readAllStandardOutput(); });

  std::string problems;
  const IniFile ini(servicesIni.toStdString());
  // Each reported problem is appended with "; ", and any problem at all fails the start and stops
  // the child.
  services_ = LoadServices(ini, [&problems](const std::string& problem) { problems += problem + "; "; });
  if (!problems.empty()) {
    error = QString::fromStdString(problems);
    Stop();
    return false;
  }
  return true;
}

void DemoSimulator::Stop() {
  // Once process_ has been reset this returns at once, so a second Stop, or the destructor after
  // one, does nothing.
  if (!process_)
    return;
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();
    if (!process_->waitForFinished(kStopTimeoutMs)) {
      process_->kill();
      process_->waitForFinished(kStopTimeoutMs);
    }
  }
  process_.reset();
}

double DemoPauseScale(const Services& services) {
  // Without the variable the fixed hundredth applies; with it, PauseScale decides and its messages
  // become warnings.
  if (std::getenv("VARUNDA_PAUSE_SCALE") == nullptr)
    return kDemoPauseScale;
  return PauseScale(services, [](const std::string& message) { qWarning("%s", message.c_str()); });
}

} // namespace varunda::ui
