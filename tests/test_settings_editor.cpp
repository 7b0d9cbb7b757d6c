// What the settings editor promises a file that a person also edits: its line ends, its
// foreign lines byte for byte, a new key where a person would put it.
#include <gtest/gtest.h>

#include <optional>

#include "common/settings.h"
#include "support/test_support.h"

using namespace varunda;
using varunda::test::ReadFile;
using varunda::test::TempDir;
using varunda::test::WriteFile;

namespace {

struct Entry {
  const char* section;
  const char* key;
  const char* value;
};

struct Case {
  const char* name;
  std::optional<std::string> before; // nothing: no file yet
  std::vector<Entry> writes;
  std::string after;
};

// A file as people leave them: odd spacing, comments of both kinds, a line that is no key,
// a CP932 value whose last byte is a backslash (表 is 0x95 0x5C), one LF among CR LF, and no
// line end after the last line.
const std::string kForeign =
    std::string("; settings\r\n  [Config]  \r\nSelShop = 0 \r\nName=\x95") + "\x5C" +
    "\r\n#x=y\n\tOther\t=\t v \r\nno key here\r\n\r\n[Services]\r\nLawson=127.0.0.1:1";

} // namespace

TEST(SettingsEditor, KeepsTheFilesWaysAndPlacesNewKeysAfterTheLastKey) {
  const std::vector<Case> cases = {
      {"LF stays LF; a new key goes before the blank line",
       "[Config]\nSelShop=0\n\n[Other]\nX=1\n",
       {{"Config", "SelShop", "1"}, {"Config", "SelArea", "0101"}},
       "[Config]\nSelShop=1\nSelArea=0101\n\n[Other]\nX=1\n"},
      {"CR LF stays CR LF",
       "[Config]\r\nSelShop=0\r\n\r\n[Other]\r\nX=1\r\n",
       {{"Config", "SelShop", "1"}, {"Config", "SelArea", "0101"}},
       "[Config]\r\nSelShop=1\r\nSelArea=0101\r\n\r\n[Other]\r\nX=1\r\n"},
      {"a new file gets CR LF",
       std::nullopt,
       {{"Config", "SelShop", "1"}, {"Config", "SelArea", "01"}},
       "[Config]\r\nSelShop=1\r\nSelArea=01\r\n"},
      {"the last section's trailing blank lines stay last",
       "[Config]\r\nSelShop=0\r\n\r\n\r\n",
       {{"Config", "SelArea", "1"}},
       "[Config]\r\nSelShop=0\r\nSelArea=1\r\n\r\n\r\n"},
      {"a section without keys takes it right after its header",
       "[Config]\n\n; note\n[Other]\n",
       {{"Config", "SelShop", "1"}},
       "[Config]\nSelShop=1\n\n; note\n[Other]\n"},
      {"a comment after the last key stays below the new one",
       "[Config]\nA=1\n; about Other\n\n[Other]\nB=2\n",
       {{"Config", "SelShop", "1"}},
       "[Config]\nA=1\nSelShop=1\n; about Other\n\n[Other]\nB=2\n"},
      {"untouched, the file is written back byte for byte", kForeign, {}, kForeign},
      {"foreign lines byte for byte around a replaced key",
       kForeign,
       {{"config", "selshop", "2"}},
       std::string("; settings\r\n  [Config]  \r\nselshop=2\r\nName=\x95") + "\x5C" +
           "\r\n#x=y\n\tOther\t=\t v \r\nno key here\r\n\r\n[Services]\r\nLawson=127.0.0.1:1"},
      {"no final line end: a replaced last key still has none",
       "[Config]\nSelShop=0",
       {{"Config", "SelShop", "1"}},
       "[Config]\nSelShop=1"},
      {"no final line end: a key added after it does not join it",
       "[Config]\nSelShop=0",
       {{"Config", "SelArea", "1"}},
       "[Config]\nSelShop=0\nSelArea=1\n"},
      {"no final line end: a new section starts on its own line",
       "[Other]\r\nX=1",
       {{"Config", "SelShop", "1"}},
       "[Other]\r\nX=1\r\n[Config]\r\nSelShop=1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "kvx.ini";
    if (c.before)
      WriteFile(path, *c.before);
    IniFile ini(path);
    for (const auto& w : c.writes)
      ini.Write(w.section, w.key, w.value);
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadFile(path), c.after);
    IniFile again(path);
    for (const auto& w : c.writes)
      EXPECT_EQ(again.ReadString(w.section, w.key, "?"), w.value) << w.key;
  }
}
