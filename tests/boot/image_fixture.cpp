// The image-manager test fixture: supervisor area, memory manager, image
// manager, recording console.
#include "image_fixture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "memory_services.h"
#include "options_message_vector.h"
#include "tasks_services.h"

namespace imagetest {

// The recorders below are plain functions placed in message-vector slots and get no pointer to a
// fixture, so the lines go into statics shared by the tests of the process. SetUp empties both.
std::vector<std::string> ImageTest::console;
std::vector<std::string> ImageTest::log;

namespace {

bool echo = false;

std::string format_words(const char *format, va_list args);

// The console formats like printf, with %n for a line end; every argument
// after the format is a 64-bit word. Each finished line is recorded.
void record_lines(std::vector<std::string> &into, const std::string &text) {
  // Blank lines are dropped, and text after the last line end becomes a line of its own rather
  // than waiting for the next call: "a\n\nb" records "a" and "b".
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    if (nl > start) into.push_back(text.substr(start, nl - start));
  if (start < text.size()) into.push_back(text.substr(start));
  if (echo) fprintf(stderr, "%s", text.c_str());
}

void record_console(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_words(format, args);
  va_end(args);
  record_lines(ImageTest::console, text);
}

// Unlike the console slot, this slot's routine receives a leading pointer before the format. It is
// ignored here.
void record_log(void *, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_words(format, args);
  va_end(args);
  record_lines(ImageTest::log, text);
}

// Message-number lines: "set/number" and the first text argument.
void record_message_log(void *, int32_t set, int32_t number, ...) {
  // Only the first variable argument is read, and as a text pointer, so a message must carry at
  // least one. A null text is recorded as empty after "set/number ".
  va_list args;
  va_start(args, number);
  const char *text = va_arg(args, const char *);
  va_end(args);
  ImageTest::log.push_back(std::to_string(set) + "/" + std::to_string(number) + " " + (text ? text : ""));
}

std::string format_words(const char *format, va_list args) {
  std::string text;
  for (const char *p = format; *p; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    // Collects one conversion from the percent sign through its letter. For "%16lx", p stops at
    // the x, four characters on, and the copy takes five. A format that ends inside a conversion
    // drops that piece.
    const char *spec = p++;
    while (*p && strchr("-+ #0123456789.l", *p)) ++p;
    if (!*p) break;
    std::string one(spec, static_cast<size_t>(p - spec + 1));
    char piece[256];
    // Must be caught before snprintf, where the standard %n would store a count through a pointer.
    // Here it consumes no argument.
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
  return text;
}

}  // namespace

// A maps line ends with the file's path, so comparing the tail is enough. Pass a full path, since
// a shorter tail would match other files too.
bool mapped(const std::string &path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
  return false;
}

void echo_console_to_stderr(bool on) { echo = on; }

void ImageTest::SetUp() {
  console.clear();
  log.clear();
  area_ = new SupervisorArea;
  memset(area_, 0, sizeof *area_);
  vv_layout_area(area_);
  v_global_gcb_anchor = &area_->gcb;
  area_->message_vector.slot[kMvConsole] = reinterpret_cast<void *>(&record_console);
  area_->message_vector.slot[kMvRebLog] = reinterpret_cast<void *>(&record_log);
  area_->message_vector.slot[kMvRebMessageLog] = reinterpret_cast<void *>(&record_message_log);
  // Static because the area keeps pointers to these after SetUp has returned.
  static char program[] = "/opt/zyn/bin/zyn";
  static char *argv[] = {program, nullptr};
  area_->supervisor.argc = 1;
  area_->supervisor.argv = argv;
  // A failed ASSERT returns from SetUp at once, so no later start-up step runs on top of a failed
  // one.
  ASSERT_EQ(0, vminitbc());
  ASSERT_EQ(0, vminit());
  ASSERT_EQ(0, viinbc());
  ASSERT_EQ(0, viinit());
}

void ImageTest::TearDown() {
  // Ends what the task still holds first, so that pins and uses do not stand in the way of the
  // purge below.
  vitterm(reinterpret_cast<void *>(1));
  // An idle module stays mapped by default; the next test of the program
  // must find every module unmapped, its counters and state anew.
  for (PIDB *image = images()->loaded; image; image = image->older) hipurge(image);
  vmterm();
  // The anchors are cleared before the area they lead into is deleted.
  v_global_gcb_anchor = nullptr;
  v_global_pidb_anchor = nullptr;
  delete area_;
}

void ImageTest::set_module_paths(const std::vector<std::string> &directories) {
  images()->paths = nullptr;
  // Each node is put at the head, so walking backwards yields the given order: for A, B the list
  // gets B, then A before it.
  for (auto d = directories.rbegin(); d != directories.rend(); ++d) {
    uint64_t bytes = offsetof(ModulePath, text) + d->size() + 1 + 9;
    auto *node = static_cast<ModulePath *>(vmalloc_handler(images()->path_pool, bytes, static_cast<int32_t>(WM_ZERO)));
    memcpy(node->text, d->data(), d->size());
    node->text[d->size()] = '/';
    // The length counts the slash but not the nine bytes reserved after it: "/m" gives 3.
    node->length = static_cast<uint16_t>(d->size() + 1);
    node->next = images()->paths;
    images()->paths = node;
  }
}

std::vector<ImageUse *> ImageTest::task_uses() {
  std::vector<ImageUse *> v;
  for (auto *u = static_cast<ImageUse *>(*vt_task_image_uses(reinterpret_cast<void *>(1))); u; u = u->next_of_owner)
    v.push_back(u);
  return v;
}

}  // namespace imagetest
