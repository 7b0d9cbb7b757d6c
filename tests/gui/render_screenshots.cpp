// Renders the window idle and in the middle of a run to PNG files, so its look can be
// checked against the design: varunda-screenshots OUTPUT_DIR. Runs on any Qt platform
// (scripts/screenshots.sh uses offscreen); the run uses a fake adapter, no network.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "app/dialogs.h"
#include "app/frm_main.h"
#include "gui_support.h"

namespace vt = varunda::test;

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Varunda"));
  if (argc < 2) {
    std::fprintf(stderr, "usage: varunda-screenshots OUTPUT_DIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  vt::ClearHome();
  vt::WriteBytes(vt::Home() / "kvx.ini", "[Config]\r\nSelShop=1\r\nSelArea=0000000000001110000000000011\r\n");

  vt::FakeChain chain;
  chain.holdAfterStore = true;
  chain.storesPerPrefecture = 345;
  varunda::ui::TFrmMain window(chain.MakeAdapters());
  window.show();
  auto* list = window.findChild<QListWidget*>(QStringLiteral("clstArea"));
  auto* status = window.findChild<QLabel*>(QStringLiteral("lblStatus"));
  if (!QTest::qWaitFor([&] { return list->currentRow() >= 0; }, 10000))
    return 1;
  QTest::qWait(100);
  if (!window.grab().save(out.filePath(QStringLiteral("varunda-idle.png"))))
    return 1;

  varunda::ui::FileDialog::setNextFileName(QString::fromStdString((vt::Home() / "screenshot.csv").string()));
  varunda::ui::MessageBox::setNextAnswer(QMessageBox::No);
  window.findChild<QPushButton*>(QStringLiteral("btnAction"))->click();
  // Two prefectures done, twelve stores into the third.
  for (int step = 0; step < 345 * 2 + 11; ++step)
    chain.Step();
  const QString third = QString::fromUtf8("新潟県 : 12/345");
  if (!QTest::qWaitFor([&] { return status->text().contains(third); }, 60000))
    return 1;
  const bool saved = window.grab().save(out.filePath(QStringLiteral("varunda-running.png")));
  chain.Open();
  auto* cancel = window.findChild<QPushButton*>(QStringLiteral("btnCancel"));
  const bool ended = QTest::qWaitFor([&] { return !cancel->isEnabled(); }, 60000);
  return saved && ended ? 0 : 1;
}
