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

// The console formats like printf, with %n for a line end; every argument
// after the format is a 64-bit word. Each finished line is recorded.
void record_console(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  for (const char *p = format; *p; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    const char *spec = p++;
    while (*p && strchr("-+ #0123456789.l", *p)) ++p;
    if (!*p) break;
    std::string one(spec, static_cast<size_t>(p - spec + 1));
    char piece[256];
    if (*p == 'n') {
      text += '\n';
      continue;
    }
    if (*p == 's')
      snprintf(piece, sizeof piece, one.c_str(), va_arg(args, const char *));
    else if (*p == '%')
      snprintf(piece, sizeof piece, "%%");
    else
      snprintf(piece, sizeof piece, one.c_str(), va_arg(args, long));
    text += piece;
  }
  va_end(args);
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    if (nl > start) ImageTest::console.push_back(text.substr(start, nl - start));
  if (start < text.size()) ImageTest::console.push_back(text.substr(start));
  if (echo) fprintf(stderr, "%s", text.c_str());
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
  static char program[] = "/opt/zyn/bin/zyn";
  static char *argv[] = {program, nullptr};
  area_->supervisor.argc = 1;
  area_->supervisor.argv = argv;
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
