// Reading message texts from message files in a booted supervisor: texts by
// set and number, the built-in texts, the kernel statuses, the failure line,
// MSGCASE, transcoding, the record caches and the limit of open files.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "message_test_support.h"
#include "rc_messages.h"
#include "rc_nls.h"
#include "rc_util.h"
#include "util_huffman.h"
#include "supervisor_harness.h"

namespace msgtest {
namespace {

LibrarySpec basic_library() {
  LibrarySpec lib;
  FileSpec a{"ALPHA", 0, {}};
  SetSpec s3;
  s3.set = 3;
  s3.texts = {{1, "First text"}, {2, ""}, {4, "Note"}, {7, "Seventh %s"}};
  SetSpec s5;
  s5.set = 5;
  s5.highest = 300;
  s5.texts = {{1, "one"}, {127, "end of the first offset record"}, {128, "start of the second"},
              {200, "two hundred"}, {300, "the highest"}};
  a.sets = {s3, s5};
  lib.files.push_back(a);
  return lib;
}

TEST(MessageReading, TextsBySetAndNumber) {
  ASSERT_TRUE(zyntest::in_supervisor());
  LibraryTest t;
  ASSERT_EQ(0, t.select(basic_library()));
  ASSERT_NE(nullptr, language(t.reb));
  struct Case {
    int32_t set, number;
    int32_t code;
    const char *text;
  } cases[] = {
      {3, 1, 0, "First text"},
      {3, 2, 0, ""},
      {3, 7, 0, "Seventh %s"},
      {3, 3, WK_NO_MESSAGE, nullptr},           // offset -1
      {3, 0, WK_NUMBER_OUT_OF_RANGE, nullptr},  // below 1
      {3, 8, WK_NUMBER_OUT_OF_RANGE, nullptr},  // above the highest
      {5, 127, 0, "end of the first offset record"},
      {5, 128, 0, "start of the second"},
      {5, 200, 0, "two hundred"},               // record first + 1, slot 72
      {5, 300, 0, "the highest"},
      {5, 1, 0, "one"},
      {4, 1, WK_SET_WITHOUT_FILE, nullptr},
      {0, 1, WK_SET_OUT_OF_RANGE, nullptr},
      {1024, 1, WK_SET_OUT_OF_RANGE, nullptr},
      {-3, 1, WK_SET_OUT_OF_RANGE, nullptr},
      {2041, 5, 0, "%s"},                        // a kernel status: the text is its value
      {2047 | 0x800, 1, 0, "%s"},
  };
  for (const Case &c : cases) {
    auto [rc, text] = t.read(c.set, c.number);
    EXPECT_EQ(c.code, rc) << c.set << "." << c.number;
    if (c.text) { EXPECT_EQ(c.text, text) << c.set << "." << c.number; }
  }
  // Each success counted a use of the file.
  EXPECT_GT(language(t.reb)->use_count[1], 0);
}

std::string coded(const std::string &text) {
  std::string out(text.size() * 2 + 8, '\0');
  int32_t n = 0;
  EXPECT_EQ(0, wzhuffc(text.data(), static_cast<int32_t>(text.size()), out.data(), &n));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Coded texts are decoded into the buffer, or into a scratch area first when
// they are transcoded; one that would decode past its room stops there.
TEST(MessageReading, CodedTexts) {
  ASSERT_TRUE(zyntest::in_supervisor());
  const int32_t session = v_global_gcb_anchor->transcoding_block->session_encoding;
  LibrarySpec lib;
  FileSpec f{"CODED", 0, {}};
  SetSpec same;
  same.set = 50;
  same.encoding = session;
  same.coded = {{1, coded("The coded text, %s.")}, {2, coded(std::string(300, 'z'))}, {3, coded(std::string(510, 'q'))}};
  SetSpec other;
  other.set = 51;
  other.encoding = session == kEncAscii ? kEncLatin1 : kEncAscii;
  other.coded = {{1, coded("Read through a transcoder.")}, {2, coded(std::string(600, 'w'))}};
  f.sets = {same, other};
  lib.files.push_back(f);
  LibraryTest t;
  ASSERT_EQ(0, t.select(lib));
  EXPECT_EQ("The coded text, %s.", t.read(50, 1).second);
  EXPECT_EQ(std::string(300, 'z'), t.read(50, 2).second);
  EXPECT_EQ(std::string(510, 'q'), t.read(50, 3).second) << "exactly the task buffer's size";
  EXPECT_EQ("Read through a transcoder.", t.read(51, 1).second);
  // Coded in a few bytes, but longer than the room once decoded.
  for (int32_t room : {0, 1, 100, 299}) {
    std::string guard(static_cast<size_t>(room) + 16, '#');
    char *text = guard.data();
    int32_t length = room;
    EXPECT_EQ(WK_TEXT_DOES_NOT_FIT, wkrread(50, 2, &text, &length, t.reb)) << room;
    EXPECT_EQ(0, length);
    EXPECT_EQ(std::string(16, '#'), guard.substr(static_cast<size_t>(room))) << "nothing past the room";
  }
  char *none = nullptr;
  int32_t length = 0;
  EXPECT_EQ(WK_TEXT_DOES_NOT_FIT, wkrread(51, 2, &none, &length, t.reb)) << "600 characters into the scratch area";
}

TEST(MessageReading, FailureLineAndShortBuffers) {
  ASSERT_TRUE(zyntest::in_supervisor());
  LibrarySpec lib = basic_library();
  lib.files[0].sets[0].texts[5] = "0123456789";
  lib.files[0].sets[0].texts[6] = "x";
  lib.files[0].sets[0].counts[6] = 600;  // a coded text longer than any buffer
  LibraryTest t;
  ASSERT_EQ(0, t.select(lib));
  LogRecorder log;
  auto [rc, text] = t.read(3, 5, 4);
  EXPECT_EQ(WK_TEXT_DOES_NOT_FIT, rc);
  EXPECT_EQ(std::vector<std::string>{"ERROR:  UNABLE TO ACCESS MESSAGE %d.%d|3|5"}, logged());
  EXPECT_EQ(0, t.read(3, 5, 10).first);

  // A count of 600 for the 510-byte task buffer.
  char *none = nullptr;
  int32_t length = 99;
  EXPECT_EQ(WK_TEXT_DOES_NOT_FIT, wkrread(3, 6, &none, &length, t.reb));
  EXPECT_EQ(0, length);
  EXPECT_EQ(nullptr, none);

  // The kernel statuses need two bytes.
  logged().clear();
  EXPECT_EQ(WK_TEXT_DOES_NOT_FIT, t.read(2041, 5, 1).first);
  EXPECT_EQ(std::vector<std::string>{"ERROR:  UNABLE TO ACCESS MESSAGE %d.%d|2041|5"}, logged());
}

TEST(MessageReading, TaskBufferWhenNoBufferIsGiven) {
  ASSERT_TRUE(zyntest::in_supervisor());
  LibraryTest t;
  ASSERT_EQ(0, t.select(basic_library()));
  char *text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(0, wkrread(5, 200, &text, &length, t.reb));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("two hundred", std::string(text, static_cast<size_t>(length)));
  char *again = nullptr;
  ASSERT_EQ(0, wkrread(3, 1, &again, &length, t.reb));
  EXPECT_EQ(text, again) << "one buffer per task";
  // wkread reads for the running task's REB into the same buffer.
  char *mine = reinterpret_cast<char *>(1);
  ASSERT_EQ(0, wkread(14, 1, &mine, &length));
  EXPECT_EQ(text, mine);
  EXPECT_EQ("UNABLE TO OBTAIN MEMORY", std::string(mine, static_cast<size_t>(length)));
}

TEST(MessageReading, BuiltInTextsWithoutALanguage) {
  ASSERT_TRUE(zyntest::in_supervisor());
  REB *root = new_reb(self()->current_reb);
  ASSERT_NE(nullptr, root);
  // Neither it nor any ancestor has a language while the cases run.
  std::vector<std::pair<REB *, void *>> hidden;
  for (REB *r = root; r; r = r->parent) {
    hidden.push_back({r, r->builtin_slots[kRebSlotMessages]});
    r->builtin_slots[kRebSlotMessages] = nullptr;
  }
  char buffer[64];
  struct Case {
    int32_t set, number, room, code;
    const char *text;
  } cases[] = {
      {14, 1, 64, 0, "UNABLE TO OBTAIN MEMORY"},
      {14, 99, 64, 0, "UNUSED MESSAGE 0"},
      {14, -1, 64, 0, "UNUSED MESSAGE 0"},
      {14, 63, 64, 0, "%2z %*S IS MISSING FROM CONCATENATION."},
      {14, 1, 10, WK_TEXT_DOES_NOT_FIT, nullptr},
      {14, 1, 23, 0, "UNABLE TO OBTAIN MEMORY"},  // exactly its length
      {3, 1, 64, WK_NO_LANGUAGE, nullptr},
      {2042, 1, 64, 0, "%s"},
  };
  LogRecorder log;
  for (const Case &c : cases) {
    char *text = buffer;
    int32_t length = c.room;
    EXPECT_EQ(c.code, wkrread(c.set, c.number, &text, &length, root)) << c.set << "." << c.number;
    if (c.text) { EXPECT_EQ(c.text, std::string(text, static_cast<size_t>(length))); }
    if (c.code != 0) { EXPECT_EQ(0, length); }
  }
  for (auto &[r, slot] : hidden) r->builtin_slots[kRebSlotMessages] = slot;
  wtrdel(root);
  EXPECT_EQ(2u, logged().size());
}

TEST(MessageReading, MsgcaseUpperCasesTexts) {
  ASSERT_TRUE(zyntest::in_supervisor());
  double old = 0;
  wyrnget("MSGCASE", 7, 0, 0, 0, &old, nullptr);
  ASSERT_EQ(0, wyrnset("MSGCASE", 7, 0, 0, 0, 1, nullptr));
  LibraryTest t;
  int32_t rc = t.select(basic_library());
  wyrnset("MSGCASE", 7, 0, 0, 0, old, nullptr);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(1, language(t.reb)->msgcase);
  EXPECT_EQ("NOTE", t.read(3, 4).second);
  EXPECT_EQ("SEVENTH %S", t.read(3, 7).second);
}

// Texts in UCS-2 (both byte orders) and Latin-1 arrive in the session encoding.
TEST(MessageReading, TextsAreTranscodedToTheSession) {
  ASSERT_TRUE(zyntest::in_supervisor());
  const int32_t session = v_global_gcb_anchor->transcoding_block->session_encoding;
  std::string e_acute;
  if (session == kEncUtf8)
    e_acute = "\xC3\xA9";
  else if (session == kEncLatin1 || session == kEncWlatin1)
    e_acute = "\xE9";
  else
    GTEST_SKIP() << "session encoding " << session;
  LibrarySpec lib;
  FileSpec f{"NLS", 0, {}};
  SetSpec be;
  be.set = 40;
  be.encoding = kEncUcs2Be;
  be.texts = {{1, std::string("\0c\0a\0f\0\xE9", 8)}};
  SetSpec le;
  le.set = 41;
  le.encoding = kEncUcs2Le;
  le.texts = {{1, std::string("c\0a\0f\0\xE9\0", 8)}};
  SetSpec latin;
  latin.set = 42;
  latin.encoding = kEncLatin1;
  latin.texts = {{1, "caf\xE9"}};
  f.sets = {be, le, latin};
  lib.files.push_back(f);
  LibraryTest t;
  ASSERT_EQ(0, t.select(lib));
  for (int32_t set : {40, 41, 42}) {
    auto [rc, text] = t.read(set, 1);
    EXPECT_EQ(0, rc) << set;
    EXPECT_EQ("caf" + e_acute, text) << set;
  }
  // The UTF-8 form does not fit three bytes less than it needs.
  EXPECT_EQ(WK_TEXT_DOES_NOT_FIT, t.read(42, 1, 3).first);
}

TEST(MessageReading, SubstitutedCharactersBecomeQuestionMarks) {
  ASSERT_TRUE(zyntest::in_supervisor());
  char out[16];
  int32_t length = sizeof out;
  // U+4E2D has no ASCII form.
  ASSERT_EQ(0, wk_transcode(nullptr, std::string("\0a\x4E\x2D\0!", 6).data(), 6, kEncUcs2Be, out, &length, kEncAscii));
  EXPECT_EQ("a?!", std::string(out, static_cast<size_t>(length)));
  struct Case {
    int32_t status, code;
  } cases[] = {{0, 0},
               {NLS_S_CONVERTED, 0},
               {NLS_S_SUBSTITUTED, 1},
               {WZ_SUBSTITUTED, 1},
               {NLS_E_CONVERSION, WK_TEXT_DOES_NOT_FIT},
               {WZ_TARGET_TOO_SMALL, WK_TEXT_DOES_NOT_FIT},
               {-1, WK_TEXT_DOES_NOT_FIT}};
  for (const Case &c : cases) EXPECT_EQ(c.code, xcodeStatToWrcode(c.status)) << std::hex << c.status;
}

// Twenty offset-table records and texts in eleven text records, read round
// and round: the caches keep at most eight records a list and always give
// the right record back.
TEST(MessageReading, CachesKeepEightRecordsAndStayRight) {
  ASSERT_TRUE(zyntest::in_supervisor());
  LibrarySpec lib;
  FileSpec f{"BIG", 0, {}};
  SetSpec s;
  s.set = 9;
  s.highest = 2559;
  for (int k = 0; k < 20; ++k) s.texts[k * 128 + 1] = "text " + std::to_string(k) + std::string(200, 'a' + k % 26);
  f.sets = {s};
  lib.files.push_back(f);
  LibraryTest t;
  ASSERT_EQ(0, t.select(lib));
  MessageFileEntry &e = language(t.reb)->files[1];
  for (int round = 0; round < 3; ++round) {
    for (int k : {0, 5, 19, 3, 11, 7, 0, 15, 2, 19, 9, 1, 13, 4, 17, 6}) {
      auto [rc, text] = t.read(9, k * 128 + 1);
      ASSERT_EQ(0, rc) << k;
      EXPECT_EQ("text " + std::to_string(k) + std::string(200, 'a' + k % 26), text);
      EXPECT_LE(e.offset_count, 8);
      EXPECT_LE(e.text_count, 8);
    }
  }
  EXPECT_EQ(8, e.offset_count);
  EXPECT_EQ(8, e.text_count);
  int n = 0;
  for (MessageCacheNode *c = e.offset_head; c; c = c->next) {
    if (c->next) { EXPECT_EQ(c, c->next->prev); }
    ++n;
  }
  EXPECT_EQ(8, n);
}

// With none flagged, opening an eighth file closes the least used of seven.
TEST(MessageReading, SeventhOpenFileMakesRoomForTheNext) {
  ASSERT_TRUE(zyntest::in_supervisor());
  LibrarySpec lib;
  for (int i = 1; i <= 9; ++i) {
    FileSpec f{"FILE" + std::to_string(i), 0, {}};
    SetSpec s;
    s.set = 100 + i;
    s.texts = {{1, "from file " + std::to_string(i)}};
    f.sets = {s};
    lib.files.push_back(f);
  }
  LibraryTest t;
  ASSERT_EQ(0, t.select(lib));
  MessageLanguage *b = language(t.reb);
  const int uses[] = {0, 3, 1, 2, 2, 4, 2, 5};  // file k read uses[k] times
  for (int k = 1; k <= 7; ++k)
    for (int r = 0; r < uses[k]; ++r) ASSERT_EQ(0, t.read(100 + k, 1).first);
  EXPECT_EQ(7, b->open_files);
  EXPECT_EQ("from file 8", t.read(108, 1).second);
  EXPECT_EQ(7, b->open_files);
  EXPECT_EQ(nullptr, b->files[2].member) << "file 2 was the least used";
  EXPECT_EQ(0, b->use_count[2]);
  EXPECT_EQ("from file 9", t.read(109, 1).second);
  // File 8 has been used once, fewer times than any other.
  EXPECT_EQ(nullptr, b->files[8].member);
  EXPECT_NE(nullptr, b->files[3].member);
  EXPECT_EQ("from file 9", t.read(109, 1).second);
  EXPECT_EQ("from file 9", t.read(109, 1).second);
  // Files 3, 4 and 6 have been used twice, as file 9 now: the first of them goes.
  EXPECT_EQ("from file 8", t.read(108, 1).second);
  EXPECT_EQ(nullptr, b->files[3].member);
  EXPECT_NE(nullptr, b->files[4].member);
  EXPECT_EQ("from file 2", t.read(102, 1).second) << "a closed file opens again";
}

TEST(MessageReading, InfoGivesTheHighestNumber) {
  ASSERT_TRUE(zyntest::in_supervisor());
  // The running task's language is the installed library.
  int32_t highest = 0;
  EXPECT_EQ(0, wkinfo(14, &highest));
  EXPECT_EQ(63, highest);
  EXPECT_EQ(WK_SET_OUT_OF_RANGE, wkinfo(0, &highest));
  EXPECT_EQ(-1, highest);
  EXPECT_EQ(WK_SET_OUT_OF_RANGE, wkinfo(1024, &highest));
  EXPECT_EQ(WK_SET_WITHOUT_FILE, wkinfo(1023, &highest));
}

// Without a log writer the failure line goes whole to the terminal.
TEST(MessageReading, FailureLineWithoutALogWriter) {
  ASSERT_TRUE(zyntest::in_supervisor());
  zyntest::ScratchDir dir;
  const std::string path = dir / "stderr";
  int file = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  void **slot = &v_global_gcb_anchor->message_vector->slot[kMvLog];
  void *saved_slot = *slot;
  int saved_fd = dup(2);
  *slot = nullptr;
  dup2(file, 2);
  char buffer[8];
  char *text = buffer;
  int32_t length = sizeof buffer;
  int32_t rc = wkrread(1023, 77, &text, &length, nullptr);
  dup2(saved_fd, 2);
  close(saved_fd);
  *slot = saved_slot;
  close(file);
  EXPECT_EQ(WK_SET_WITHOUT_FILE, rc);
  EXPECT_NE(std::string::npos, zyntest::read_file(path).find("ERROR:  UNABLE TO ACCESS MESSAGE 1023.77"))
      << zyntest::read_file(path);
}

// MSGLOAD's notify routine selects the main task's language again.
extern "C" int32_t vkmsg(WYR_CALLBACK *record);
TEST(MessageReading, MsgloadReselectsTheMainLanguage) {
  ASSERT_TRUE(zyntest::in_supervisor());
  REB *main = v_global_gcb_anchor->task_block->main_task->current_reb;
  ASSERT_NE(nullptr, language(main));
  EXPECT_EQ(0, vkmsg(nullptr));
  ASSERT_NE(nullptr, language(main));
  char buffer[64];
  char *text = buffer;
  int32_t length = sizeof buffer;
  ASSERT_EQ(0, wkrread(14, 1, &text, &length, main));
  EXPECT_EQ("UNABLE TO OBTAIN MEMORY", std::string(text, static_cast<size_t>(length)));
  {
    MsgOption msg("/no/such/library");
    EXPECT_EQ(1, vkmsg(nullptr));
    EXPECT_EQ(nullptr, language(main));
  }
  EXPECT_EQ(0, vkmsg(nullptr)) << "the installed library again";
}

}  // namespace
}  // namespace msgtest
