#pragma once
// What the window's tests share: the settings folder, widgets by object name, and a fake
// chain adapter that writes records and reports progress the way the real adapters do,
// optionally holding at a gate after each store so a test can look at the running window.
#include <QString>
#include <QStringList>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/frm_main.h"
#include "run/driver.h"

namespace varunda::test {

// $VARUNDA_HOME, set per test executable by CTest.
std::filesystem::path Home();
// Empties the settings folder.
void ClearHome();
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);
std::string ReadBytes(const std::filesystem::path& file);
// Lines of a CR LF file, without their line ends.
std::vector<std::string> CsvLines(const std::filesystem::path& file);

struct FakeChain {
  int storesPerPrefecture = 1;
  bool unreachable = false;    // every prefecture ends with a request that got no answer
  bool holdAfterStore = false; // wait at the gate after each store
  bool ignoreStop = false;     // keep holding even when asked to stop
  bool endOnAbort = false;     // ...but not when the request in flight is broken off
  bool countFirst = false;     // report counting (as the Lawson list does) and hold first
  int missPages = 0;           // store pages per prefecture whose requests were broken off,
                               // after a list that was read

  // Releases one held store; Open releases all, now and later.
  void Step() { gate_.release(); }
  void Open() { open_ = true; }

  // Prefecture arguments the adapter was called with, as text.
  QStringList calls() const;

  Adapters MakeAdapters();

private:
  void Run(RunState& state, const std::string& argument);
  void Hold(const RunState& state);

  std::counting_semaphore<1024> gate_{0};
  std::atomic<bool> open_{false};
  mutable std::mutex mutex_;
  QStringList calls_;
};

// A caption or message as the tests write it: UTF-8 text.
inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace varunda::test

// The short names every window test uses for the window, the boxes' and the save dialog's
// test seams, and the helpers above.
using varunda::ui::FileDialog;
using varunda::ui::MessageBox;
using varunda::ui::TFrmMain;
using varunda::test::U;
namespace vt = varunda::test;
