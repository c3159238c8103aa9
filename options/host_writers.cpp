// The host writers of the message and output vector: log writers (slots 0,
// 18, 26, 27), message writers (12, 28), string writers (21, 29, 56, 57) and
// the console writer (58). Each formats with `fmt` into a 512-byte line;
// a line that does not fit is dropped (the formatter's -1).
#include <cstring>

#include "output_state.h"

using namespace zyn::options;

namespace {

constexpr int32_t kLineRoom = 511;  // a 512-byte line less its terminator

int32_t text_length(const char *s) { return s ? static_cast<int32_t>(strnlen(s, INT32_MAX)) : 0; }

// Before the log exists a line is queued (mask 2); afterwards it goes to
// the terminal (mask 1).
void log_line(const char *format, int32_t format_length, va_list args) {
  char line[kLineRoom + 1];
  int32_t n = zyn::vfmt(line, kLineRoom, format, format_length, args);
  if (n < 0) return;
  writeout(line, n, (option_flags() & OPT_LOG_READY) ? 1 : 2);
}

// Reads the text of message (set, number) into `text` (room for 511 bytes
// and a terminator); its length, or -1 when it cannot be read.
int32_t read_message(int32_t set, int32_t number, char (&text)[kLineRoom + 1]) {
  char *where = text;
  int32_t length = kLineRoom;
  if (wkrread(set, number, &where, &length, current_reb()) != 0 || !where || length < 0) return -1;
  if (length > kLineRoom) length = kLineRoom;
  if (where != text) memmove(text, where, static_cast<size_t>(length));
  text[length] = '\0';
  return length;
}

void message_line(int32_t set, int32_t number, va_list args) {
  char text[kLineRoom + 1];
  int32_t length = read_message(set, number, text);
  if (length < 0) return;
  char line[kLineRoom + 1];
  int32_t n = zyn::vfmt(line, kLineRoom, text, length, args);
  if (n >= 0) writeout(line, n, 2);
}

int32_t message_string(char *buffer, int32_t room, int32_t set, int32_t number, va_list args) {
  char text[kLineRoom + 1];
  int32_t length = read_message(set, number, text);
  if (length < 0) return 0;
  return zyn::vfmt(buffer, room, text, length, args);
}

}  // namespace

extern "C" {

void vvypslog(const char *format, ...) {
  va_list args;
  va_start(args, format);
  log_line(format, text_length(format), args);
  va_end(args);
}

void vvyps(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char line[kLineRoom + 1];
  int32_t n = zyn::vfmt(line, kLineRoom, format, text_length(format), args);
  va_end(args);
  if (n >= 0) writeout(line, n, 2);
}

void vvypsnlgh(void *, const char *format, ...) {
  va_list args;
  va_start(args, format);
  log_line(format, text_length(format), args);
  va_end(args);
}

void vvypsnh(void *, const char *format, ...) {
  va_list args;
  va_start(args, format);
  log_line(format, text_length(format), args);
  va_end(args);
}

void vvypmlog(int32_t set, int32_t number, ...) {
  va_list args;
  va_start(args, number);
  message_line(set, number, args);
  va_end(args);
}

void vvypmrlgh(void *, int32_t set, int32_t number, ...) {
  va_list args;
  va_start(args, number);
  message_line(set, number, args);
  va_end(args);
}

int32_t vvypmstr(char *buffer, int32_t room, int32_t set, int32_t number, ...) {
  va_list args;
  va_start(args, number);
  int32_t n = message_string(buffer, room, set, number, args);
  va_end(args);
  return n;
}

int32_t vvypmrsth(void *, char *buffer, int32_t room, int32_t set, int32_t number, ...) {
  va_list args;
  va_start(args, number);
  int32_t n = message_string(buffer, room, set, number, args);
  va_end(args);
  return n;
}

int32_t vvypslstr(void *, char *buffer, int32_t room, const char *format, int32_t format_length, ...) {
  va_list args;
  va_start(args, format_length);
  int32_t n = zyn::vfmt(buffer, room, format, format_length, args);
  va_end(args);
  return n;
}

int32_t vvypsstr(char *buffer, int32_t room, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = zyn::vfmt(buffer, room, format, text_length(format), args);
  va_end(args);
  return n;
}

// In console mode 2, routing bit 8 copies the line to the log and bit 1
// shows it on the terminal; in every other mode bits 16 and 4 do.
void vvytocons(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char line[kLineRoom + 1];
  int32_t n = zyn::vfmt(line, kLineRoom, format, text_length(format), args);
  va_end(args);
  if (n < 0) return;
  const bool mode2 = console_mode() == 2;
  if (*console_routing() & (mode2 ? 8 : 16)) {
    void **slots = vector_slots();
    // The line is already formatted: it is passed as the value of "%s" so
    // that a "%" inside it is never taken for a directive.
    if (slots && slots[kMvRebLog]) reinterpret_cast<vy_reb_log_fn>(slots[kMvRebLog])(main_reb(), "%s", line);
  }
  if (*console_routing() & (mode2 ? 1 : 4)) writeout(line, n, 1);
}

void vy_tstpsl(void) {
  void **slots = vector_slots();
  if (!slots || !slots[kMvRebLog]) return;
  auto log = reinterpret_cast<vy_reb_log_fn>(slots[kMvRebLog]);
  void *reb = current_reb();
  static const ThreePartName kName = {{'W', 'O', 'R', 'K', ' ', ' ', ' ', ' '}, {}, 6,
                                      {'M', 'Y', 'D', 'A', 'T', 'A'}, {'D', 'A', 'T', 'A', ' ', ' ', ' ', ' '}};
  log(reb, "Testing host xpsnlgh() replacement via vvypsnlgh():");
  log(reb, "%%%% gives [%%] before%%nafter gives [before%nafter]");
  log(reb, "[%s] [%8.8s] [%8b]", "hello", "hello    x", "hello   ");
  log(reb, "[%.*s] [%*.s] [%.8s]", int64_t{5}, "abcdef", int64_t{5}, "abcdef", "abc");
  log(reb, "[%*.*s] [%*.*s]", int64_t{7}, int64_t{5}, "abcdef", int64_t{0}, int64_t{5}, "abcdef");
  log(reb, "[%X] [%8x] [%2x] [%08lx]", uint64_t{0xFEDCBA98}, uint64_t{66}, uint64_t{0x1234}, uint64_t{0x1F});
  log(reb, "[%d] [%8d] [%d]", uint64_t{1234}, uint64_t{1234}, ~uint64_t{0});
  log(reb, "[%c] [%c] [%c] [%c] [%c]", uint64_t{1}, uint64_t{127}, uint64_t{0x81}, uint64_t{0xE1}, uint64_t{'A'});
  log(reb, "[%z] [%1z] [%2z] [%3z] [%9z]");
  log(reb, "[%y] [%3y] [%6y] [%4y]", &kName, &kName, &kName, &kName);
  log(reb, "[%q] [%lld]");
  log(reb, "Done%n%n");
}

}  // extern "C"
