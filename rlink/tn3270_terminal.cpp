// The script terminal in 3270 mode: the screen opened with the connection,
// typed text and keys, and reads that decode the host's records and look
// for the announcement lines on the screen.
#include "tn3270_screen.h"

#include "announcement_lines.h"
#include "rc_comms.h"
#include "socket_layer.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kMillisecondsPerSecond = 1000;

int32_t wait_in_ms(int32_t seconds) {
  if (seconds < 0) return -1;
  return seconds > kLongestSelect / kMillisecondsPerSecond ? kLongestSelect : seconds * kMillisecondsPerSecond;
}

}  // namespace
}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t tn3270_open(ScriptContext *context) { return open_screen(script_amcb(context), script_link(context)); }

extern "C" int32_t tn3270_type(ScriptContext *context, const char *text) {
  return type_3270(script_amcb(context), script_link(context), text);
}

extern "C" int32_t tn3270_read(ScriptContext *context, int32_t timeout, int32_t *timed_out) {
  QLNK *link = script_link(context);
  SocketElement *e = link->script_element;
  int32_t flags = 0;
  const int32_t rc = rd3270(script_amcb(context), link, e, wait_in_ms(timeout), nullptr, &flags);
  *timed_out = (flags & 4) ? 1 : 0;
  if (rc != 0 || !(flags & 2)) return rc;
  const Screen3270 *s = screen_of(link);
  const bool port_wanted = !(e->flags & kElementFlagOnlyLink);
  if (int32_t taken = take_announcement(link, reinterpret_cast<const uint8_t *>(s->text), kScreenCells, port_wanted);
      taken != 0) {
    vqtzclo(e);
    link->script_element = nullptr;
    return taken;
  }
  return 0;
}
