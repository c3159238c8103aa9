// The options on a locally started session's command line that make it
// call back: the client number, the session listener's port and host, and
// no inherited socket.
#include <cstdio>
#include <cstring>

#include "partner_sessions.h"

namespace zyn::rlink {
namespace {

struct Writer {
  char *at;
  int32_t length = 0;
  void text(const char *t, int32_t n) {
    if (at) memcpy(at + length, t, static_cast<size_t>(n));
    length += n;
  }
  void text(const char *t) { text(t, static_cast<int32_t>(strlen(t))); }
  void number(int32_t value) {
    char digits[16];
    text(digits, snprintf(digits, sizeof digits, "%d", value));
  }
};

}  // namespace

int32_t addsockopts(AMCB *amcb, QLNK *link, char *buffer) {
  if (!buffer) return kSocketOptionRoom;
  Writer w{buffer};
  w.text(" -SET ZYNCLIENTPORT ");
  w.number(link && link->element ? link->element->client_number : 0);
  w.text(" -SET ZYNDAEMONPORT ");
  w.number(static_cast<int32_t>(amcb->session_port));
  w.text(" -SET ZYNDAEMONHOST localhost -SET INHERIT 0");
  return w.length;
}

int32_t addopt(char *buffer, const char *option, int32_t option_length, const char *value, int32_t value_length) {
  if (option_length < 0) option_length = 0;
  if (value_length < 0) value_length = 0;
  Writer w{buffer};
  w.text(" -", 2);
  w.text(option, option_length);
  if (value_length > 0) {
    w.text(" ", 1);
    w.text(value, value_length);
  }
  return w.length;
}

}  // namespace zyn::rlink
