// A second copy of the window program on the same settings folder ends at once with exit
// code 1 and shows nothing.
#include <QProcess>
#include <QtTest>

#include "common/instance_lock.h"
#include "gui_support.h"

class TestSingleInstance : public QObject {
  Q_OBJECT

private:
  static void Prepare(QProcess& process) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARUNDA_HOME"), QString::fromStdString(vt::Home().string()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral(VARUNDA_APP_PATH));
  }

private slots:
  void init() { vt::ClearHome(); }

  void secondCopyEndsSilently() {
    QProcess first;
    Prepare(first);
    first.start();
    QVERIFY(first.waitForStarted());
    // The first copy holds the guard once nobody else can take it.
    QTRY_VERIFY_WITH_TIMEOUT(!varunda::InstanceLock::Acquire(vt::Home()).has_value(), 20000);
    QCOMPARE(first.state(), QProcess::Running);

    QProcess second;
    Prepare(second);
    second.start();
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(second.readAllStandardOutput(), QByteArray());
    QCOMPARE(second.readAllStandardError(), QByteArray());
    QCOMPARE(first.state(), QProcess::Running);

    first.kill();
    QVERIFY(first.waitForFinished(20000));
  }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
