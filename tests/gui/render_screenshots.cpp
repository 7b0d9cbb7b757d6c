// Renders the window and its boxes to PNG files, so their look can be checked against the
// design: varunda-screenshots OUTPUT_DIR. Runs on any Qt platform (scripts/screenshots.sh
// uses offscreen). The idle and running window use a fake adapter; the demo window runs
// against the bundled simulator on loopback. The application is set up as the program sets
// itself up (Japanese Qt texts, icon). An offscreen window has no frame, so each picture gets
// a plain title strip with the title the window system is given.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/app_setup.h"
#include "app/demo_simulator.h"
#include "app/dialogs.h"
#include "app/frm_main.h"
#include "gui_support.h"

namespace {

// The widget's picture under a title strip carrying its window title.
QImage WithTitle(QWidget& window) {
  const QPixmap body = window.grab();
  const int strip = 22;
  QImage image(body.width(), body.height() + strip, QImage::Format_ARGB32);
  image.fill(QColor(0x3c, 0x5a, 0x82));
  QPainter painter(&image);
  painter.drawPixmap(0, strip, body);
  const QIcon icon = window.windowIcon();
  int x = 4;
  if (!icon.isNull()) {
    painter.drawPixmap(x, 3, icon.pixmap(16, 16));
    x += 20;
  }
  QFont font = window.font();
  font.setPixelSize(12);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(x, 0, image.width() - x - 4, strip), Qt::AlignVCenter | Qt::AlignLeft,
                   window.windowTitle());
  return image;
}

bool Save(QWidget& window, const QDir& out, const char* name) {
  const QString file = out.filePath(QString::fromLatin1(name));
  if (!WithTitle(window).save(file))
    return false;
  std::printf("%s\n", qPrintable(file));
  return true;
}

// Shows a real box through `show` and saves its picture once it is up, then answers it.
bool SaveBox(const QDir& out, const char* name, const std::function<void()>& show) {
  bool saved = false;
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible())
      return;
    timer.stop();
    QTest::qWait(50);
    saved = Save(*box, out, name);
    box->escapeButton()->click();
  });
  timer.start();
  show();
  return saved;
}

bool Idle(varunda::ui::TFrmMain& window) {
  return window.findChild<QPushButton*>(QStringLiteral("btnAction"))->isEnabled();
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  varunda::ui::SetUpApplication(app);
  if (argc < 2) {
    std::fprintf(stderr, "usage: varunda-screenshots OUTPUT_DIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  vt::ClearHome();
  // Lawson with 宮城県, 山形県, 福島県 and 千葉県 checked: all four within the list's view.
  vt::WriteBytes(vt::Home() / "kvx.ini", "[Config]\r\nSelShop=1\r\nSelArea=000101100001\r\n");

  vt::FakeChain chain;
  chain.holdAfterStore = true;
  chain.ignoreStop = true; // held after a cancel too, for the picture of the stopping window
  chain.storesPerPrefecture = 345;
  auto window = std::make_unique<varunda::ui::TFrmMain>(chain.MakeAdapters());
  window->show();
  auto* list = window->findChild<QListWidget*>(QStringLiteral("clstArea"));
  auto* status = window->findChild<QLabel*>(QStringLiteral("lblStatus"));
  if (!QTest::qWaitFor([&] { return list->currentRow() >= 0; }, 10000))
    return 1;
  QTest::qWait(100);
  if (!Save(*window, out, "varunda-idle.png"))
    return 1;

  FileDialog::setNextFileName(QString::fromStdString((vt::Home() / "screenshot.csv").string()));
  window->findChild<QPushButton*>(QStringLiteral("btnAction"))->click();
  // Two prefectures done, twelve stores into the third (福島県).
  for (int step = 0; step < 345 * 2 + 11; ++step)
    chain.Step();
  if (!QTest::qWaitFor([&] { return status->text().contains(U("福島県 : 12/345")); }, 60000))
    return 1;
  if (!Save(*window, out, "varunda-running.png"))
    return 1;

  // The cancel question, then the window waiting for the worker to stop.
  if (!SaveBox(out, "varunda-box-cancel.png", [&] {
        MessageBox::Question(window.get(), U("中断確認"), U("取得処理を中断します。\nよろしいですか？"));
      }))
    return 1;
  MessageBox::setNextAnswer(QMessageBox::Yes);
  window->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
  if (!Save(*window, out, "varunda-stopping.png"))
    return 1;
  chain.Open();
  if (!QTest::qWaitFor([&] { return Idle(*window); }, 60000))
    return 1;

  if (!SaveBox(out, "varunda-box-end.png", [&] {
        MessageBox::Question(window.get(), U("処理終了"),
                             U("情報の取得が完了しました。\n保存したファイルを開きますか？"), true);
      }))
    return 1;
  if (!SaveBox(out, "varunda-box-error.png", [&] {
        MessageBox::Information(window.get(), QStringLiteral("Error"),
                                U("取得する都道府県は1つ以上を指定してください。"));
      }))
    return 1;
  window.reset();

  // varunda --demo: the window against the simulator, in the middle of a 7-Eleven run.
  varunda::ui::DemoSimulator simulator;
  QString error;
  if (!simulator.Start(QStringLiteral(VARUNDA_SIM_PATH), error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  vt::WriteBytes(vt::Home() / "kvx.ini", "[Config]\r\nSelShop=0\r\nSelArea=0000000000001\r\n");
  window = std::make_unique<varunda::ui::TFrmMain>();
  // Real pauses, so the run can be caught between two stores.
  window->SetDemo(simulator.services(), 1.0);
  window->show();
  list = window->findChild<QListWidget*>(QStringLiteral("clstArea"));
  status = window->findChild<QLabel*>(QStringLiteral("lblStatus"));
  if (!QTest::qWaitFor([&] { return list->currentRow() >= 0; }, 10000))
    return 1;
  FileDialog::setNextFileName(QString::fromStdString((vt::Home() / "demo.csv").string()));
  MessageBox::setNextAnswer(QMessageBox::No);
  window->findChild<QPushButton*>(QStringLiteral("btnAction"))->click();
  // One answer names every store of the prefecture and they are written at once: the window
  // shows only some of the counts, so any of them is caught.
  if (!QTest::qWaitFor([&] { return status->text().contains(U("東京都 : ")) && status->text().endsWith(U("件 取得中...")); },
                       60000)) {
    std::fprintf(stderr, "demo: the status reads \"%s\"\n", qUtf8Printable(status->text()));
    return 1;
  }
  const bool saved = Save(*window, out, "varunda-demo.png");
  const bool ended = QTest::qWaitFor([&] { return Idle(*window); }, 120000);
  return saved && ended ? 0 : 1;
}
