// Selecting message languages in a booted supervisor, and message libraries
// damaged one field at a time: every fault gives its code, leaves no
// language behind when the selection fails, and never reads outside the
// directory, the index or the cached record.
#include <gtest/gtest.h>

#include <functional>

#include "message_test_support.h"
#include "rc_messages.h"
#include "supervisor_harness.h"

namespace msgtest {
namespace {

using Files = std::map<std::string, std::string>;

LibrarySpec two_files(int16_t flags) {
  LibrarySpec lib;
  FileSpec a{"ALPHA", flags, {}};
  SetSpec s;
  s.set = 3;
  s.texts = {{1, "alpha one"}, {2, "alpha two"}};
  a.sets = {s};
  FileSpec b{"BETA", 0, {}};
  SetSpec u;
  u.set = 9;
  u.texts = {{1, "beta one"}};
  b.sets = {u};
  lib.files = {a, b};
  return lib;
}

TEST(MessageLanguages, SelectionFailures) {
  ASSERT_TRUE(zyntest::in_supervisor());
  struct Case {
    const char *what;
    int32_t code;
    std::function<void(LibrarySpec &)> spec;
    std::function<void(Files &)> patch;
  } cases[] = {
      {"version 6", WK_DIRECTORY_VERSION, [](LibrarySpec &l) { l.version = 6; }, nullptr},
      {"directory cut short", WK_DIRECTORY_NOT_READ, [](LibrarySpec &l) { l.directory_bytes = 3000; }, nullptr},
      {"no directory member", WK_DIRECTORY_NOT_OPENED, nullptr, [](Files &f) { f.erase("msgdir.msg"); }},
      {"preloaded file with a bad magic", WK_PRELOAD_FAILED, [](LibrarySpec &l) { l.files[0].magic = 0x4D534701u; },
       nullptr},
      {"preloaded file missing", WK_PRELOAD_FAILED, nullptr, [](Files &f) { f.erase("alpha.msg"); }},
      {"preloaded file with an index beyond it", WK_PRELOAD_FAILED,
       [](LibrarySpec &l) { l.files[0].index_count = 1000; }, nullptr},
  };
  for (const Case &c : cases) {
    LibrarySpec lib = two_files(1);
    if (c.spec) c.spec(lib);
    LibraryTest t;
    EXPECT_EQ(c.code, t.select(lib, [&](Files &f) {
      if (c.patch) c.patch(f);
    })) << c.what;
    EXPECT_EQ(nullptr, language(t.reb)) << c.what;
  }
}

TEST(MessageLanguages, LibraryNames) {
  ASSERT_TRUE(zyntest::in_supervisor());
  zyntest::ScratchDir dir;
  for (const auto &[name, bytes] : build_library(two_files(0))) dir.write("lib/" + name, bytes);
  REB *reb = new_reb(self()->current_reb);
  ASSERT_NE(nullptr, reb);
  {
    // A path is assigned to a generated name.
    MsgOption msg(dir / "lib");
    ASSERT_EQ(0, wkslang(reb));
    EXPECT_EQ(0, memcmp(language(reb)->library, "#LN", 3));
    char buffer[32];
    char *text = buffer;
    int32_t length = sizeof buffer;
    ASSERT_EQ(0, wkrread(3, 1, &text, &length, reb));
    EXPECT_EQ("alpha one", std::string(text, static_cast<size_t>(length)));
  }
  {
    // A short value is a name that must be assigned.
    MsgOption msg("NOSUCH");
    EXPECT_EQ(WK_LIBRARY_NOT_ASSIGNED, wkslang(reb));
    EXPECT_EQ(nullptr, language(reb)) << "reselection ended the old language first";
  }
  {
    char name[8];
    memcpy(name, "MSGLIB  ", 8);
    const std::string path = dir / "lib";
    ASSERT_EQ(0, wxasgn(name, reb, "MESSAGE ", path.data(), static_cast<int32_t>(path.size()), nullptr));
    MsgOption msg("MSGLIB");
    ASSERT_EQ(0, wkslang(reb));
    EXPECT_EQ(0, memcmp(language(reb)->library, "MSGLIB  ", 8));
    char buffer[32];
    char *text = buffer;
    int32_t length = sizeof buffer;
    ASSERT_EQ(0, wkrread(9, 1, &text, &length, reb));
    EXPECT_EQ("beta one", std::string(text, static_cast<size_t>(length)));
  }
  {
    MsgOption msg(dir / "no-such-directory");
    EXPECT_EQ(WK_LIBRARY_NOT_OPENED, wkslang(reb));
  }
  EXPECT_EQ(0, wkclang(reb));
  EXPECT_EQ(0, wkclang(reb)) << "a REB without a language";
  wtrdel(reb);
}

// Damaged message files opened on first use, and set maps that point
// outside the file entries. A region or a last text outside the file is
// found when the file opens, so the read answers that the set's file
// cannot be opened.
TEST(MessageLanguages, DamagedFilesGiveCodes) {
  ASSERT_TRUE(zyntest::in_supervisor());
  struct Case {
    const char *what;
    int32_t set, number, room, code;
    std::function<void(LibrarySpec &)> spec;
  } cases[] = {
      {"bad magic", 3, 1, 510, WK_SET_FILE_NOT_OPENED, [](LibrarySpec &l) { l.files[0].magic = 0; }},
      {"index count beyond the file", 3, 1, 510, WK_SET_FILE_NOT_OPENED,
       [](LibrarySpec &l) { l.files[0].index_count = 100000; }},
      {"negative index count", 3, 1, 510, WK_NUMBER_OUT_OF_RANGE, [](LibrarySpec &l) {
         // The set map names the file, but the index never gives the set a region.
         l.files[0].index_count = -5;
       }},
      {"set mapped to file 96", 3, 1, 510, WK_SET_WITHOUT_FILE, [](LibrarySpec &l) { l.map[3] = 96; }},
      {"set mapped to file 500", 3, 1, 510, WK_SET_WITHOUT_FILE, [](LibrarySpec &l) { l.map[3] = 500; }},
      {"set mapped to a negative file", 3, 1, 510, WK_SET_WITHOUT_FILE, [](LibrarySpec &l) { l.map[3] = -2; }},
      {"set mapped to an unnamed file", 3, 1, 510, WK_SET_FILE_NOT_OPENED, [](LibrarySpec &l) { l.map[3] = 40; }},
      {"first record beyond the file", 3, 1, 510, WK_SET_FILE_NOT_OPENED,
       [](LibrarySpec &l) { l.files[0].sets[0].first = 5000; }},
      {"negative first record", 3, 1, 510, WK_SET_FILE_NOT_OPENED,
       [](LibrarySpec &l) { l.files[0].sets[0].first = -7; }},
      {"highest number beyond the file", 3, 90000, 510, WK_SET_FILE_NOT_OPENED,
       [](LibrarySpec &l) { l.files[0].sets[0].index_highest = 100000; }},
      {"offset past the region", 3, 1, 510, WK_SET_FILE_NOT_OPENED,
       [](LibrarySpec &l) { l.files[0].sets[0].offsets[1] = 1 << 30; }},
      {"negative offset", 3, 1, 510, WK_RECORD_NOT_READ, [](LibrarySpec &l) { l.files[0].sets[0].offsets[1] = -9; }},
      {"offset at the last byte of a record", 3, 1, 510, WK_SET_FILE_NOT_OPENED,
       [](LibrarySpec &l) { l.files[0].sets[0].offsets[1] = 511 - 12; }},
      {"text running past its record", 3, 1, 1000, WK_RECORD_NOT_READ,
       [](LibrarySpec &l) { l.files[0].sets[0].counts[1] = -600; }},
      {"text longer than the buffer", 3, 1, 510, WK_TEXT_DOES_NOT_FIT,
       [](LibrarySpec &l) { l.files[0].sets[0].counts[1] = -511; }},
  };
  for (const Case &c : cases) {
    LibrarySpec lib = two_files(0);
    c.spec(lib);
    LibraryTest t;
    ASSERT_EQ(0, t.select(lib)) << c.what;
    LogRecorder log;
    auto [rc, text] = t.read(c.set, c.number, c.room);
    EXPECT_EQ(c.code, rc) << c.what;
    EXPECT_EQ(1u, logged().size()) << c.what;
    // The other file is untouched by the damage.
    EXPECT_EQ("beta one", t.read(9, 1).second) << c.what;
  }
}

// An index of 41 entries takes records 0 and 1; the first region is record 2.
// An index entry of a set the directory maps to another file changes nothing.
TEST(MessageLanguages, LongIndexesAndForeignSets) {
  ASSERT_TRUE(zyntest::in_supervisor());
  LibrarySpec lib;
  FileSpec f{"MANY", 1, {}};
  for (int i = 0; i < 40; ++i) {
    SetSpec s;
    s.set = 200 + i;
    s.texts = {{1, "set " + std::to_string(200 + i)}};
    f.sets.push_back(s);
  }
  f.foreign_sets = {9};
  FileSpec b{"BETA", 0, {}};
  SetSpec u;
  u.set = 9;
  u.texts = {{1, "beta one"}};
  b.sets = {u};
  lib.files = {f, b};
  LibraryTest t;
  ASSERT_EQ(0, t.select(lib));
  MessageLanguage *l = language(t.reb);
  EXPECT_EQ(2, l->set_map[200].first);
  EXPECT_NE(nullptr, l->files[1].member) << "flagged: opened at selection";
  EXPECT_EQ(nullptr, l->files[2].member);
  EXPECT_EQ(0, l->set_map[9].first) << "left for its own file";
  for (int i = 0; i < 40; ++i) EXPECT_EQ("set " + std::to_string(200 + i), t.read(200 + i, 1).second);
  EXPECT_EQ("beta one", t.read(9, 1).second);
  EXPECT_EQ(1, l->set_map[9].first);
}

}  // namespace
}  // namespace msgtest
