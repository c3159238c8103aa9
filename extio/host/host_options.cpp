// The host options whose values the host layer parses itself: WXDEBUG (the
// asynchronous-I/O bit), LPTYPE (the printer command style) and WORKPERMS
// (the work library's permission bits). Each is called by the option
// engine with the value text whenever the option is set, its shipped
// default included; a bad value is reported in the log and refused.
#include <cstring>

#include "boot_gcb.h"
#include "extio_services.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "rc_options.h"

namespace zyn::extio {
namespace {

// A line in the log of the setting's context, when a writer exists.
template <typename... Args>
void log_line(void *context, const char *format, Args... args) {
  GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (mv && mv->slot[kMvRebLog]) reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog])(context, format, args...);
}

bool starts(const char *text, int32_t rest, const char *word) {
  const auto n = static_cast<int32_t>(strlen(word));
  return rest >= n && memcmp(text, word, static_cast<size_t>(n)) == 0;
}

// The value: its text and length (0 when it has none).
int32_t value_of(const WYR_CALLBACK *record, const char **text) {
  *text = record->value.text;
  return *text && record->value_length > 0 ? record->value_length : 0;
}

}  // namespace
}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

int32_t hxopt_wxdebug(WYR_CALLBACK *record) {
  const char *text = nullptr;
  const int32_t length = value_of(record, &text);
  hx_state *s = hx_host_state();
  // Words, each followed by one separator: NOASYNCIO, ASYNCIO.
  for (int32_t at = 0; at < length;) {
    const int32_t rest = length - at;
    if (starts(text + at, rest, "NO") && starts(text + at + 2, rest - 2, "ASYNCIO")) {
      s->debug_flags &= ~kHxDebugAsyncio;
      at += 10;
    } else if (starts(text + at, rest, "ASYNCIO")) {
      s->debug_flags |= kHxDebugAsyncio;
      at += 8;
    } else {
      // The rest from the failing word, without its "NO".
      const int32_t shown = starts(text + at, rest, "NO") ? at + 2 : at;
      log_line(record->context, "ERROR:  INVALID WXDEBUG OPTION VALUE: %*s %n", static_cast<int64_t>(length - shown),
               text + shown);
      return RC_OPTION_INVALID;
    }
  }
  return 0;
}

int32_t hxopt_lptype(WYR_CALLBACK *record) {
  const char *text = nullptr;
  const int32_t length = value_of(record, &text);
  hx_state *s = hx_host_state();
  for (int32_t at = 0; at < length;) {
    const int32_t rest = length - at;
    if (starts(text + at, rest, "BSD")) {
      s->lptype = kHxLptypeBsd;
      at += 4;
    } else if (starts(text + at, rest, "SYSV")) {
      s->lptype = kHxLptypeSysv;
      at += 5;
    } else {
      log_line(record->context, "ERROR:  INVALID LPTYPE OPTION VALUE: %*s %n", static_cast<int64_t>(rest), text + at);
      log_line(record->context, "ERROR:  -LPTYPE EXPECTS BSD OR SYSV.");
      return RC_OPTION_INVALID;
    }
  }
  return 0;
}

int32_t hxopt_workperms(WYR_CALLBACK *record) {
  const char *text = nullptr;
  const int32_t length = value_of(record, &text);
  hx_state *s = hx_host_state();
  if (length >= 5 && memcmp(text, "UMASK", 5) == 0) {
    s->workperms = 0;
    return 0;
  }
  if (length > 4) return RC_OPTION_INVALID;
  int32_t bits = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '7') return RC_OPTION_INVALID;
    bits = bits * 8 + (text[i] - '0');
  }
  s->workperms = bits;
  return 0;
}

}  // extern "C"
