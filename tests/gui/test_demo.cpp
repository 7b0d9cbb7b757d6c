// The window's offline demo: the bundled simulator as a child process, a whole run against it,
// the title bar, and the child going with the window program however that ends.
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/demo_simulator.h"
#include "app/dialogs.h"
#include "app/frm_main.h"
#include "common/settings.h"
#include "gui_support.h"
#include "run/csv_writer.h"

using varunda::ui::DemoSimulator;

namespace {

// True while something accepts connections on 127.0.0.1:`port`.
bool Listening(int port) {
  // Each call opens a fresh TCP socket and tries a blocking connect to loopback, so a refused
  // connection, with nothing listening, gives false, and the socket is closed either way.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

int PortOf(const QString& hostPort) { return hostPort.section(QLatin1Char(':'), -1).toInt(); }

} // namespace

class TestDemo : public QObject {
  Q_OBJECT

private slots:
  void init() { vt::ClearHome(); }

  // Empties the queued box answers, the recorded boxes and the queued file names, so a test that
  // fails midway leaves nothing behind for the next one.
  void cleanup() {
    MessageBox::clearNextAnswers();
    MessageBox::takeShown();
    FileDialog::clearNextFileNames();
  }

  void windowRunsAgainstTheSimulator() {
    DemoSimulator simulator;
    QString error;
    QVERIFY2(simulator.Start(QStringLiteral(VARUNDA_SIM_PATH), error), qPrintable(error));
    const int port = PortOf(simulator.hostPort());
    QVERIFY(Listening(port));
    // The Seven-Eleven service address handed to the window must be the simulator's own address.
    QCOMPARE(QString::fromStdString(simulator.services().sevenEleven), simulator.hostPort());
    QVERIFY(simulator.hostPort().startsWith(QStringLiteral("127.0.0.1:")));
    QVERIFY(std::filesystem::exists(simulator.services().caFile));

    // No service settings at all: the demo does not need them.
    QVERIFY(!std::filesystem::exists(vt::Home() / "kvx.ini"));
    auto window = std::make_unique<TFrmMain>();
    window->SetDemo(simulator.services(), varunda::ui::DemoPauseScale(simulator.services()));
    QCOMPARE(window->windowTitle(), U("Varunda（デモ）"));
    window->show();
    auto* list = window->findChild<QListWidget*>(QStringLiteral("clstArea"));
    QTRY_VERIFY(list->currentRow() >= 0);
    list->item(12)->setCheckState(Qt::Checked); // 東京都
    const auto out = vt::Home() / "demo.csv";
    FileDialog::setNextFileName(QString::fromStdString(out.string()));
    // Answers the end box's question about opening the saved file, so nothing is opened.
    MessageBox::setNextAnswer(QMessageBox::No);
    window->findChild<QPushButton*>(QStringLiteral("btnAction"))->click();
    auto* cancel = window->findChild<QPushButton*>(QStringLiteral("btnCancel"));
    // The run is over once cancel is disabled and the queued No has been used, which happens only
    // when the end box was shown.
    QTRY_VERIFY_WITH_TIMEOUT(!cancel->isEnabled() && !MessageBox::hasQueuedAnswers(), 60000);
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, U("情報の取得が完了しました。\n保存したファイルを開きますか？"));
    const auto lines = vt::CsvLines(out);
    QCOMPARE(lines.front(), varunda::HeaderLine(varunda::Chain::SevenEleven));
    QCOMPARE(lines.size(), std::size_t{6}); // the simulator's five stores of 東京都
    // The window is destroyed before Stop, so the port check that follows runs with no window
    // left.
    window.reset();

    simulator.Stop();
    QVERIFY(!Listening(port));
  }

  void demoFlagStartsAndEndsTheSimulator() {
    QProcess app;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARUNDA_HOME"), QString::fromStdString(vt::Home().string()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    // Runs the real program with --demo, with its home directory set to the test's own and the
    // offscreen platform.
    app.start(QStringLiteral(VARUNDA_APP_PATH), {QStringLiteral("--demo")});
    QVERIFY(app.waitForStarted());
    const QRegularExpression announced(
        U("デモ: シミュレーター https://127\\.0\\.0\\.1:(\\d+) に接続します。"));
    QString err;
    // readAllStandardError drains what it returns, so the text is collected across polls until the
    // announcement has arrived whole.
    QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(app.readAllStandardError())).contains(announced),
                             30000);
    const int port = announced.match(err).captured(1).toInt();
    QVERIFY(Listening(port));
    QCOMPARE(app.state(), QProcess::Running);

    // However the window program ends, its simulator does not stay behind.
    app.kill();
    QVERIFY(app.waitForFinished(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!Listening(port), 20000);
  }
};

QTEST_MAIN(TestDemo)
#include "test_demo.moc"
