// The memory-debugging fixture (see debug_fixture.h).
#include "debug_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "base_crash.h"

#include "tasks_traceback.h"

namespace memtest {

// Static because the console routine is a plain function with no fixture object to reach;
// capture() and TearDown() empty it so that lines do not leak between tests.
std::vector<std::string> DebugPools::lines;

namespace {

// The console routine: every line arrives as the value of "%s".
void console_capture(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = strcmp(format, "%s") == 0 ? va_arg(args, const char *) : format;
  va_end(args);
  DebugPools::lines.push_back(line);
}

std::string wanted_line;

// Runs in the death test's child and does not return. The captured lines go to standard error,
// where the parent matches them; the flush comes first because _exit does not flush stdio buffers.
void crash_with_lines(MemoryPool *, const char *) {
  for (const std::string &l : DebugPools::lines) fprintf(stderr, "%s\n", l.c_str());
  const auto &l = DebugPools::lines;
  fprintf(stderr, std::find(l.begin(), l.end(), wanted_line) != l.end() ? "FOUND: %s\n" : "MISSING: %s\n",
          wanted_line.c_str());
  fflush(stderr);
  _exit(ZYN_CRASH_EXIT_CODE);
}

}  // namespace

void DebugPools::crash_expecting(const std::string &wanted) {
  wanted_line = wanted;
  capture();
  // Changes only the crash entry of the copy kept by add_neighbours, so the walker and task name
  // stay in force.
  neighbours_.crash = crash_with_lines;
  vm_set_neighbours(&neighbours_);
}

void DebugPools::add_neighbours(VmNeighbours &n) {
  n.trace_next = vttrc_next;
  n.frame_function = [](const ZynTbFrame *f) { return f->function; };
  n.frame_pc = [](const ZynTbFrame *f) { return f->pc; };
  n.frame_label = [](const ZynTbFrame *f, char *out, size_t room) {
    char label[kTracebackLabelBytes];
    snprintf(out, room, "%s", zyntb_label(label, f));
  };
  n.task_name = [](void *, char name[8]) { memcpy(name, "TEST\0\0\0\0", 8); };
  neighbours_ = n;
}

void DebugPools::TearDown() {
  // The vector is a member of this fixture, so the pointer to it is dropped before the base class
  // tears down.
  gcb_.message_vector = nullptr;
  lines.clear();
  MemoryTest::TearDown();
}

MemoryPool *DebugPools::make(uint32_t flags, uint64_t element) {
  MemoryPool *p = nullptr;
  // With 40-byte elements, 1024 / 40 gives 25 cells for both the first and later puddles.
  if (element) EXPECT_EQ(0, wmtpcf(&p, element, 1024 / element, 1024 / element, static_cast<int32_t>(flags), &main_task_));
  else EXPECT_EQ(0, wmtpc(&p, 1024, 1024, static_cast<int32_t>(flags), &main_task_));
  return p;
}

void DebugPools::capture() {
  vector_.slot[kMvConsole] = reinterpret_cast<void *>(&console_capture);
  gcb_.message_vector = &vector_;
  lines.clear();
}

}  // namespace memtest
