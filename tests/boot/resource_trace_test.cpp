// The resource trace in a booted supervisor: events queued while start-up
// runs and written when the trace starts, the record lines, the end record
// last, the RTRACE and RTRACELOC values and their failures, and the image
// manager's records. Each test sets the supervisor block's trace state as
// start-up would and puts it back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "boot_images.h"
#include "boot_supervisor.h"
#include "boot_trace.h"
#include "log_lines.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "process.h"
#include "rc_extio.h"
#include "rc_options.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"

namespace rtracetest {
namespace {

using zyntest::read_file;
using zyntest::ScratchDir;

// The block is read afresh through the global anchor at each call, so an expectation sees the
// fields as the last trace routine left them.
VAGC *resource_vagc() { return v_global_gcb_anchor->vagc; }
OptionBlock *options() { return v_global_gcb_anchor->option_block; }

// Hands an option routine its value as a callback would and answers the routine's code. The text
// is taken by value because the callback needs a writable buffer. That buffer is gone when the
// call returns, so only what the routine copied out of it survives.
int32_t option(int32_t (*routine)(WYR_CALLBACK *), std::string text) {
  WYR_CALLBACK r{};
  r.value.text = text.data();
  r.value_length = static_cast<int32_t>(text.size());
  return routine(&r);
}

using zyntest::lines_of;

class ResourceTrace : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    VAGC *v = resource_vagc();
    saved_flags_b_ = v->flags_b;
    saved_state_ = v->rtrace_state;
    saved_file_ = v->rtrace_file;
    saved_head_ = v->rtrace_head;
    saved_tail_ = v->rtrace_tail;
    saved_texts_ = v->rtrace_texts;
    saved_option_flags_ = options()->flags;
    // Cleared only after being saved: with the session's own file and queue out of the block,
    // neither the test nor the vartrcf in TearDown can close or drop them.
    v->rtrace_file = v->rtrace_head = v->rtrace_tail = v->rtrace_texts = nullptr;
    v->flags_b &= ~(VAGC_B_RTRACE_ALL | VAGC_B_RTRACE_WRITING);
    // As at boot: events are queued until the trace starts.
    v->rtrace_state = RTRACE_QUEUEING;
    MessageVector *mv = v_global_gcb_anchor->message_vector;
    // Captures what the trace sends to the log when it has no file.
    log_ = std::make_unique<zyntest::LogLineCapture>(mv);
    // The start and end records name this path, so the expected lines are built from it.
    program_ = resource_vagc()->argv[0];
  }
  void TearDown() override {
    // Must come first, while the block still holds the test's trace: it closes the test's file,
    // which the saved pointers below would otherwise overwrite and leave open. The log capture is
    // released last, so a line written by this call is still caught.
    vartrcf();
    VAGC *v = resource_vagc();
    v->flags_b = saved_flags_b_;
    v->rtrace_state = saved_state_;
    v->rtrace_file = saved_file_;
    v->rtrace_head = saved_head_;
    v->rtrace_tail = saved_tail_;
    v->rtrace_texts = saved_texts_;
    options()->flags = saved_option_flags_;
    log_.reset();
  }
  // RTRACE ALL and RTRACELOC naming a file of the scratch directory.
  std::string all_to_file() {
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function answering
    // a string cannot do.
    EXPECT_EQ(option(vartrce, "ALL"), 0);
    const std::string path = dir_ / "rtrace.out";
    EXPECT_EQ(option(vartrcl, path), 0);
    EXPECT_NE(resource_vagc()->rtrace_file, nullptr);
    return path;
  }
  ScratchDir dir_;
  std::string program_;

 private:
  uint32_t saved_flags_b_ = 0, saved_state_ = 0, saved_option_flags_ = 0;
  void *saved_file_ = nullptr, *saved_head_ = nullptr, *saved_tail_ = nullptr, *saved_texts_ = nullptr;
  std::unique_ptr<zyntest::LogLineCapture> log_;
};

// The trace names every file the session touches: its file is the
// caller's alone whatever the umask.
TEST_F(ResourceTrace, TheTraceFileIsTheCallersAlone) {
  // With a umask of 0 nothing is masked off, so the mode seen below is exactly the one the file
  // was created with. The umask belongs to the whole process and is put back right after the open.
  const mode_t saved = umask(0);
  const std::string path = all_to_file();
  umask(saved);
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
}

// Follows one trace from queue to end. Four events wait in the queue, vartrcs writes them ahead of
// its own start record, later events are written directly, and vartrcf adds the end record: 4 + 1
// + 2 + 1 = 8 lines.
TEST_F(ResourceTrace, QueuedEventsComeBeforeTheStartAndTheEndRecordIsLast) {
  const std::string path = all_to_file();
  vartrct(RTRACE_OPENED, "/etc/zynv9.cfg", nullptr);
  vartrct(RTRACE_RENAMED, "/tmp/old name", "/tmp/new");
  vartrct(RTRACE_COPIED, "/a", "/b");
  // With no first name the line carries the second one alone, with no extra blank before it.
  vartrct(RTRACE_REFERENCED, nullptr, "/only/second");
  vartrct(RTRACE_DELETED, nullptr, nullptr);  // nothing to name: no event
  // The file already exists, since vartrcl opened it, but it stays empty while events are only
  // queued.
  EXPECT_EQ(read_file(path), "");
  ASSERT_EQ(vartrcs(), 0);
  // Masking with both bits checks two things at once: the trace is active and queueing has ended.
  EXPECT_EQ(resource_vagc()->rtrace_state & (RTRACE_QUEUEING | RTRACE_ACTIVE), RTRACE_ACTIVE);
  EXPECT_EQ(resource_vagc()->rtrace_head, nullptr);
  vartrct(RTRACE_CLOSED, "/etc/zynv9.cfg", nullptr);
  vartrct(RTRACE_DELETED, "/tmp/new", nullptr);
  // Event codes 7 and 0 give no line, even though a name is passed.
  vartrct(7, "/ignored", nullptr);
  vartrct(0, "/ignored", nullptr);
  ASSERT_EQ(vartrcf(), 0);
  EXPECT_EQ(resource_vagc()->rtrace_file, nullptr);
  EXPECT_FALSE(resource_vagc()->flags_b & VAGC_B_RTRACE_ALL);
  EXPECT_EQ(resource_vagc()->rtrace_texts, nullptr);
  const std::vector<std::string> expected = {
      "FILE OPENED: /etc/zynv9.cfg",
      "FILE RENAMED: /tmp/old name /tmp/new",
      "FILE COPIED: /a /b",
      "FILE REFERENCED: /only/second",
      "FILE OPENED: " + program_,
      "FILE CLOSED: /etc/zynv9.cfg",
      "FILE DELETED: /tmp/new",
      "FILE CLOSED: " + program_,
  };
  EXPECT_EQ(lines_of(read_file(path)), expected);
  EXPECT_TRUE(zyntest::log_lines().empty());
}

// The value is taken in lower case too. The body never calls vartrcf, so no end record is expected
// here.
TEST_F(ResourceTrace, WithoutAFileLinesGoToTheLog) {
  ASSERT_EQ(option(vartrce, "all"), 0);
  vartrct(RTRACE_OPENED, "/queued", nullptr);
  ASSERT_EQ(vartrcs(), 0);
  vartrct(RTRACE_RENAMED, "/x", "/y");
  const std::vector<std::string> expected = {"FILE OPENED: /queued", "FILE OPENED: " + program_,
                                             "FILE RENAMED: /x /y"};
  EXPECT_EQ(zyntest::log_lines(), expected);
}

// Without ALL, vartrcs still answers 0 but clears the state, drops the queued event and closes the
// file. The file that vartrcl created stays behind, empty.
TEST_F(ResourceTrace, WithoutAllTheTraceIsOffAndItsFileClosed) {
  ASSERT_EQ(option(vartrcl, dir_ / "unused.out"), 0);
  ASSERT_NE(resource_vagc()->rtrace_file, nullptr);
  vartrct(RTRACE_OPENED, "/queued", nullptr);
  ASSERT_EQ(vartrcs(), 0);
  EXPECT_EQ(resource_vagc()->rtrace_state, 0u);
  EXPECT_EQ(resource_vagc()->rtrace_file, nullptr);
  EXPECT_EQ(resource_vagc()->rtrace_head, nullptr);
  EXPECT_EQ(read_file(dir_ / "unused.out"), "");
}

TEST_F(ResourceTrace, NoneLeavesAnEarlierAllInForce) {
  struct Case {
    const char *value;
    int32_t code;
    bool all_after;
    bool file_after;
  };
  // The rows share one trace and their order matters: the ALL set by the first row is what the
  // next two must leave in force, and the file opened before the loop is lost only at the last.
  const Case cases[] = {
      {"ALL", 0, true, true},
      {"none", 0, true, true},
      // Any other value closes the trace file, so that lines go to the log.
      {"SOME", RC_OPTION_REFUSED_VALUE, true, false},
  };
  ASSERT_EQ(option(vartrcl, dir_ / "rtrace.out"), 0);
  for (const Case &c : cases) {
    EXPECT_EQ(option(vartrce, c.value), c.code) << c.value;
    EXPECT_EQ((resource_vagc()->flags_b & VAGC_B_RTRACE_ALL) != 0, c.all_after) << c.value;
    EXPECT_EQ(resource_vagc()->rtrace_file != nullptr, c.file_after) << c.value;
  }
}

TEST_F(ResourceTrace, LocationFailuresDuringStartUpOnlyLeaveTheFileUnset) {
  // vartrcl takes a clear OPT_MAIN_VECTOR to mean start-up is still running; the next test sets
  // the bit and gets error codes for bad locations.
  options()->flags &= ~OPT_MAIN_VECTOR;
  ASSERT_EQ(option(vartrce, "ALL"), 0);
  EXPECT_EQ(option(vartrcl, dir_ / "no/such/dir/rtrace.out"), 0);
  EXPECT_EQ(resource_vagc()->rtrace_file, nullptr);
  EXPECT_TRUE(resource_vagc()->flags_b & VAGC_B_RTRACE_ALL);
  EXPECT_EQ(option(vartrcl, ""), 0);
}

TEST_F(ResourceTrace, LocationFailuresLaterGiveTheirCodeAndStopTheTrace) {
  options()->flags |= OPT_MAIN_VECTOR;
  const std::string file = dir_.write("plain", "x");
  const std::string directory = dir_.mkdir("folder");
  struct Case {
    std::string value;
    int32_t code;
  };
  const Case cases[] = {
      {dir_ / "no/such/dir/rtrace.out", RC_XIO_NOT_FOUND},
      {file + "/rtrace.out", RC_XIO_NOT_DIRECTORY},
      {directory, RC_XIO_PATH_TOO_LONG},
  };
  for (const Case &c : cases) {
    // Set again for each row, because the failure in the row before has cleared it.
    resource_vagc()->flags_b |= VAGC_B_RTRACE_ALL;
    EXPECT_EQ(option(vartrcl, c.value), c.code) << c.value;
    EXPECT_FALSE(resource_vagc()->flags_b & VAGC_B_RTRACE_ALL) << c.value;
    EXPECT_EQ(resource_vagc()->rtrace_file, nullptr) << c.value;
  }
  // A good location after start-up opens as before.
  EXPECT_EQ(option(vartrcl, dir_ / "late.out"), 0);
  // The last failure left ALL off, so this also shows that opening the file does not depend on
  // ALL.
  EXPECT_NE(resource_vagc()->rtrace_file, nullptr);
}

TEST_F(ResourceTrace, ALineBeingWrittenKeepsOthersOut) {
  const std::string path = all_to_file();
  ASSERT_EQ(vartrcs(), 0);
  // Set by hand to stand for a line in progress. The event raised meanwhile is dropped, not kept
  // for later: once the bit is cleared, only the next event appears.
  resource_vagc()->flags_b |= VAGC_B_RTRACE_WRITING;
  vartrct(RTRACE_OPENED, "/from/inside/a/write", nullptr);
  resource_vagc()->flags_b &= ~VAGC_B_RTRACE_WRITING;
  vartrct(RTRACE_OPENED, "/after", nullptr);
  EXPECT_EQ(lines_of(read_file(path)), (std::vector<std::string>{"FILE OPENED: " + program_, "FILE OPENED: /after"}));
}

TEST_F(ResourceTrace, EventsAfterTheMainImageEndedAreDropped) {
  const std::string path = all_to_file();
  ASSERT_EQ(vartrcs(), 0);
  // Puts the option flags in the state that follows the main image's end. An ordinary event is
  // then dropped, yet vartrcf still writes its end record to the open file.
  options()->flags = (options()->flags | OPT_LOG_HANDED_BACK) &
                     ~(OPT_MAIN_VECTOR | OPT_HOST_WRITERS | OPT_DELEGATED);
  vartrct(RTRACE_CLOSED, "/late", nullptr);
  ASSERT_EQ(vartrcf(), 0);
  EXPECT_EQ(lines_of(read_file(path)),
            (std::vector<std::string>{"FILE OPENED: " + program_, "FILE CLOSED: " + program_}));
}

TEST_F(ResourceTrace, CleaningDropsTheQueueAndEndsQueueing) {
  const std::string path = all_to_file();
  vartrct(RTRACE_OPENED, "/queued", nullptr);
  // Cleaning leaves the file and ALL alone, so the trace can still start afterwards, with its
  // start record as the only line.
  vartcln();
  EXPECT_EQ(resource_vagc()->rtrace_head, nullptr);
  EXPECT_FALSE(resource_vagc()->rtrace_state & RTRACE_QUEUEING);
  ASSERT_EQ(vartrcs(), 0);
  EXPECT_EQ(lines_of(read_file(path)), std::vector<std::string>{"FILE OPENED: " + program_});
}

TEST_F(ResourceTrace, ManyQueuedEventsKeepTheirOrder) {
  const std::string path = all_to_file();
  std::vector<std::string> expected;
  for (int i = 0; i < 500; ++i) {
    // The padding runs from 0 to 300 characters, so records differ in size: for i = 13, 13 % 7 is
    // 6, which adds 300 to "/q/13" and makes 305. The string dies at the end of each pass, so the
    // order and text checked below hold only if the queue keeps its own copy of every name.
    const std::string name = "/q/" + std::to_string(i) + std::string(static_cast<size_t>(i % 7) * 50, 'n');
    vartrct(RTRACE_REFERENCED, name.c_str(), nullptr);
    expected.push_back("FILE REFERENCED: " + name);
  }
  ASSERT_EQ(vartrcs(), 0);
  expected.push_back("FILE OPENED: " + program_);
  EXPECT_EQ(lines_of(read_file(path)), expected);
}

TEST_F(ResourceTrace, LongNamesAreCutToTheLineBuffer) {
  const std::string path = all_to_file();
  ASSERT_EQ(vartrcs(), 0);
  const std::string longer(5000, 'p');
  // Uncut, the line would be 14 + 5000 + 1 + 5000 = 10015 characters.
  vartrct(RTRACE_RENAMED, longer.c_str(), longer.c_str());
  const std::vector<std::string> lines = lines_of(read_file(path));
  // The start record and one cut line: the long names neither spill into a further line nor
  // suppress the record.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 14), "FILE RENAMED: ");
  EXPECT_LT(lines[1].size(), 2128u);
}

// The image manager reports a module found along PATH as a reference.
TEST_F(ResourceTrace, TheImageManagerReportsModulesItFinds) {
  const std::string path = all_to_file();
  ASSERT_EQ(vartrcs(), 0);
  ASSERT_EQ(wifind("ZYNQUADE"), 0);
  const std::vector<std::string> lines = lines_of(read_file(path));
  // The directory depends on PATH, so only the prefix and the last nine characters, "/zynquade",
  // are compared. The module is asked for in upper case but traced in lower case.
  bool found = false;
  for (const std::string &l : lines)
    if (l.rfind("FILE REFERENCED: ", 0) == 0 && l.size() >= 9 && l.substr(l.size() - 9) == "/zynquade") found = true;
  EXPECT_TRUE(found) << read_file(path);
}

// Installing a module that must exist traces its path twice: once as it is
// found, once as it is installed.
TEST_F(ResourceTrace, InstallingAModuleThatMustExistTracesItTwice) {
  const std::string path = all_to_file();
  ASSERT_EQ(vartrcs(), 0);
  // This destination must be unused when the test begins, because its name is wiped at the end.
  constexpr int64_t kFreeDestination = 500;
  ASSERT_EQ(wiinstl(kFreeDestination, "ZYNBRISK", 1), 0);
  int references = 0;
  for (const std::string &l : lines_of(read_file(path)))
    if (l == "FILE REFERENCED: " + zyntest::root_dir() + "/zynbrisk") ++references;
  EXPECT_EQ(references, 2) << read_file(path);
  // TearDown restores only the trace fields and the option flags, so the eight-byte name has to be
  // cleared here or destination 500 would stay taken for later tests.
  memset(v_global_gcb_anchor->dest_names[kFreeDestination], 0, 8);
}

}  // namespace
}  // namespace rtracetest
