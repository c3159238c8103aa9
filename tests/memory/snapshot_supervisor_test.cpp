// The memory reports in a booted supervisor: the pool list through vtbl
// slot 17 names the real tasks' pools, and WMSNAP IMAGES lists the images
// the image manager has loaded, through the services the supervisor fills.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "extio_names.h"
#include "memory_services.h"
#include "memory_snapshots.h"
#include "options_services.h"
#include "options_message_vector.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "tasks_services.h"
#include "tasks_attention.h"
#include "tasks_tcb.h"
#include "log_lines.h"

// Runs the reports against the real tasks, images and pools of a running supervisor and checks
// that known facts about them turn up in the output. One test goes through the vector stub to a
// descriptor, one through the log slot, and two through logical names that lead to host files.
// They borrow process-wide state, namely the log slot, the working directory and the name
// assignments, and put it back on the way out. The counts are lower bounds because the supervisor
// decides how many tasks, images and pools exist.
ZYN_DECLARE_VECTOR_STUB(vmsnap, 1, 17);

namespace memtest {
namespace {

std::vector<std::string> &logged = zyntest::log_lines();

using zyntest::lines_of;

TEST(SupervisorSnapshots, PoolListThroughTheVectorNamesTheTasks) {
  ASSERT_TRUE(zyntest::in_supervisor());
  zyntest::ScratchDir dir;
  const int fd = open((dir / "pools").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_LE(0, fd);
  EXPECT_EQ(0, ZYN_VECTOR_STUB(vmsnap, 1, 17)(fd));
  // The descriptor is closed before the file is read back by its path.
  close(fd);
  auto lines = lines_of(zyntest::read_file(dir / "pools"));
  ASSERT_GT(lines.size(), 12u);
  EXPECT_EQ("Flags: D - Pool has debug enabled", lines[0]);
  const TCB *self = ht_get_thread_tcb();
  ASSERT_NE(nullptr, self);
  ASSERT_NE(nullptr, self->task_pool);
  // Sixteen hex digits and the terminating null.
  char address[17];
  snprintf(address, sizeof address, "%016lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(self->task_pool)));
  bool found = false;
  for (const std::string &l : lines)
    if (l.rfind(address, 0) == 0) {
      found = true;
      // The eight-character name starts at column 25, after the address (0 to 15), the flags (17
      // to 21) and the kind (23).
      EXPECT_EQ(std::string(self->short_name, 8), l.substr(25, 8)) << l;
    }
  // Without this check the loop would pass silently when no line carries the address.
  EXPECT_TRUE(found) << "the running task's pool is listed";
  EXPECT_EQ(0u, lines.back().rfind("Peak pool memory usage ", 0)) << lines.back();
}

TEST(SupervisorSnapshots, ImagesAreTheLoadedOnes) {
  ASSERT_TRUE(zyntest::in_supervisor());
  MessageVector *mv = v_global_gcb_anchor->message_vector;
  // The slot belongs to the running supervisor, so the old routine is kept and put back right
  // after the call. The restore comes before the first ASSERT that follows, because a failing
  // ASSERT leaves the test at once.
  void *saved = mv->slot[kMvRebLog];
  mv->slot[kMvRebLog] = reinterpret_cast<void *>(&zyntest::record_log_line);
  logged.clear();
  char statement[] = "WMSNAP";
  char images[] = "IMAGES";
  char *words[] = {statement, images};
  EXPECT_EQ(0, vmsnap2(2, words, nullptr, 0));
  mv->slot[kMvRebLog] = saved;
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ("Image memory use:", logged[0]);
  bool main_image = false;
  // The T: after the name ties the match to an image line that gives a text range.
  for (const std::string &l : logged) main_image |= l.rfind("zyncorva T: ", 0) == 0;
  EXPECT_TRUE(main_image) << "the main image is loaded";
}

// A dump to a named file: the logical name, assigned in the running task's
// REB, names a host file that gets the real tasks, images, pools and lakes;
// a name that is not assigned (or no name at all) opens nothing.
TEST(SupervisorSnapshots, DumpToANamedFile) {
  ASSERT_TRUE(zyntest::in_supervisor());
  zyntest::ScratchDir dir;
  REB *reb = ht_get_thread_tcb()->current_reb;
  // Exactly eight characters, so this name needs no blank padding, unlike WMSNAP in the next test.
  char name[] = "SNAPTEST";
  const std::string path = dir / "dump.txt";
  ASSERT_EQ(0, wxasgn(name, reb, "DISK    ", path.data(), static_cast<int32_t>(path.size()), nullptr));
  char here[4096];
  ASSERT_NE(nullptr, getcwd(here, sizeof here));
  // With the scratch directory current, a dump that wrongly took the logical name as a host path
  // would leave its file where the checks below look for it.
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  const int32_t code = dumptable("SNAPTEST");
  const int32_t unassigned = dumptable("SNAPNONE");
  const int32_t refused = dumptable("../x");
  // The old directory is restored before the scratch directory goes out of scope.
  ASSERT_EQ(0, chdir(here));
  EXPECT_EQ(0, wxdasgn(name, reb));
  EXPECT_EQ(0, code);
  EXPECT_EQ(0, unassigned);
  EXPECT_EQ(0, refused);
  // These three checks count on read_file giving an empty string for a file that does not exist.
  EXPECT_EQ("", zyntest::read_file(dir.path() + "/../x"));
  EXPECT_EQ("", zyntest::read_file(dir / "SNAPNONE")) << "no host file of the name's own";
  EXPECT_EQ("", zyntest::read_file(dir / "SNAPTEST"));
  auto lines = lines_of(zyntest::read_file(path));
  ASSERT_FALSE(lines.empty());
  const TCB *self = ht_get_thread_tcb();
  char stack[40];
  // The width of 8 is a minimum: longer addresses print in full, so the prefix is built with the
  // same format instead of being cut to fixed columns.
  snprintf(stack, sizeof stack, "%08lX %08lX STAK %08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(self->stack_base)),
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(self->stack_base) + self->stack_size),
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(self)));
  int kinds[5] = {};
  bool running_task = false;
  for (const std::string &l : lines) {
    running_task |= l.rfind(stack, 0) == 0;
    // The kind is the word after the second blank. In "00010000 00020000 STAK ..." the blanks are
    // at 8 and 17, so the kind is read from 18. A line with fewer than two blanks gets an empty
    // kind and counts for nothing.
    const size_t first = l.find(' '), second = first == std::string::npos ? first : l.find(' ', first + 1);
    const std::string kind = second == std::string::npos ? "" : l.substr(second + 1, 4);
    const char *names[] = {"STAK", "TEXT", "PUDL", "POOL", "LAKE"};
    for (int k = 0; k < 5; ++k) kinds[k] += kind == names[k];
  }
  EXPECT_TRUE(running_task) << "the running task's stack";
  EXPECT_GE(kinds[0], 3) << "MAIN and the system tasks";
  EXPECT_GE(kinds[1], 1) << "the supervisor's own text";
  EXPECT_GE(kinds[2], 1);
  EXPECT_GE(kinds[3], 1);
  EXPECT_GE(kinds[4], 1);
}

// WTDEBUG WMSNAP opens the logical name WMSNAP for output; a dump without
// a name goes to it, and NOWMSNAP closes it with every record written.
TEST(SupervisorSnapshots, WmsnapFileIsALogicalName) {
  ASSERT_TRUE(zyntest::in_supervisor());
  zyntest::ScratchDir dir;
  REB *reb = ht_get_thread_tcb()->current_reb;
  char name[] = "WMSNAP  ";
  const std::string path = dir / "wmsnap.txt";
  ASSERT_EQ(0, wxasgn(name, reb, "DISK    ", path.data(), static_cast<int32_t>(path.size()), nullptr));
  // Builds the callback record an option handler receives, with the text and its length without
  // the terminating null.
  auto wtdebug = [](const char *text) {
    WYR_CALLBACK r{};
    r.value.text = const_cast<char *>(text);
    r.value_length = static_cast<int32_t>(strlen(text));
    return htopt_wtdebug(&r);
  };
  ASSERT_EQ(0, wtdebug("WMSNAP"));
  ASSERT_NE(nullptr, v_global_gcb_anchor->task_block->wmsnap_file) << "the name was opened";
  EXPECT_EQ(0, dumptable(nullptr));
  // The file has to be closed before it is read back below, and the name is released only after
  // that.
  EXPECT_EQ(0, wtdebug("NOWMSNAP"));
  EXPECT_EQ(nullptr, v_global_gcb_anchor->task_block->wmsnap_file);
  EXPECT_EQ(0, wxdasgn(name, reb));
  const std::vector<std::string> lines = lines_of(zyntest::read_file(path));
  size_t stacks = 0;
  // The word is searched for with its blanks at any position, since the addresses before it vary
  // in width.
  for (const std::string &l : lines) stacks += l.find(" STAK ") != std::string::npos;
  EXPECT_GE(stacks, 3u) << zyntest::read_file(path);
}

}  // namespace
}  // namespace memtest
