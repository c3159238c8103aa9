// The image-manager test fixture: supervisor area, memory manager, image
// manager, recording console.
#include "image_fixture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "memory_services.h"
#include "options_message_vector.h"
#include "tasks_services.h"

namespace imagetest {

std::vector<std::string> ImageTest::console;

namespace {

bool echo = false;

// The image manager writes ("%s%n", line): the line is the one argument.
void record_console(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const char *line = va_arg(args, const char *);
  va_end(args);
  ImageTest::console.emplace_back(line);
  if (echo) fprintf(stderr, "%s\n", line);
}

}  // namespace

void echo_console_to_stderr(bool on) { echo = on; }

void ImageTest::SetUp() {
  console.clear();
  area_ = new SupervisorArea;
  memset(area_, 0, sizeof *area_);
  vv_layout_area(area_);
  v_global_gcb_anchor = &area_->gcb;
  area_->message_vector.slot[kMvConsole] = reinterpret_cast<void *>(&record_console);
  ASSERT_EQ(0, vminitbc());
  ASSERT_EQ(0, vminit());
  ASSERT_EQ(0, viinbc());
  ASSERT_EQ(0, viinit());
}

void ImageTest::TearDown() {
  vitterm(reinterpret_cast<void *>(1));
  vmterm();
  v_global_gcb_anchor = nullptr;
  v_global_pidb_anchor = nullptr;
  delete area_;
}

std::vector<ImageUse *> ImageTest::task_uses() {
  std::vector<ImageUse *> v;
  for (auto *u = static_cast<ImageUse *>(*vt_task_image_uses(reinterpret_cast<void *>(1))); u; u = u->next_of_owner)
    v.push_back(u);
  return v;
}

}  // namespace imagetest
