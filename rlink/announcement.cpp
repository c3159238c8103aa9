// The lines a sign-on server shows, or sends to its spawner, to say where
// it listens. The spawner's reader takes the digits and dots after
// "ADDRESS=" and the digits after "PORT=", so both are left-aligned in
// their fields.
#include <cstdio>
#include <cstring>

#include "daemon_message.h"
#include "host_text.h"
#include "options_services.h"
#include "rc_comms.h"
#include "target_start.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr char kAddressLine[] = "ZYN(R) TCPIP REMOTE LINK IP ADDRESS=               ,";
constexpr char kPortLine[] = "ZYN(R) TCPIP REMOTE LINK PORT=         SESSION ESTABLISHED.";
// Positions of the blank runs in the two templates: the address label takes 36 bytes and the port
// label 30, so rewording either line means recounting these. Fifteen characters hold the longest
// dotted address, 255.255.255.255.
constexpr int32_t kAddressField = 36, kAddressWidth = 15;
constexpr int32_t kPortField = 30, kPortWidth = 9;
static_assert(sizeof kAddressLine - 1 == kAddressLineBytes && sizeof kPortLine - 1 == kPortLineBytes);

}  // namespace

// Writes no closing NUL; the caller provides room for both lines. With a null or empty address the
// port line starts at offset 0.
int32_t announcement_lines(const char *address, uint32_t port, char *lines) {
  int32_t used = 0;
  if (address && *address) {
    memcpy(lines, kAddressLine, kAddressLineBytes);
    const size_t n = strnlen(address, kAddressWidth);
    memcpy(lines + kAddressField, address, n);
    used = kAddressLineBytes;
  }
  char *line = lines + used;
  memcpy(line, kPortLine, kPortLineBytes);
  char digits[kPortWidth + 1];
  const int n = snprintf(digits, sizeof digits, "%u", port & 0xFFFFu);
  // Copies the digits without snprintf's NUL, so the template's blanks fill the rest of the field:
  // port 5010 gives four digits and five blanks.
  memcpy(line + kPortField, digits, static_cast<size_t>(n));
  return used + kPortLineBytes;
}

int32_t announce(AMCB *amcb, const char *address, uint32_t port) {
  char session[kAddressLineBytes + kPortLineBytes];
  const int32_t length = announcement_lines(address, port, session);
  char host[kAddressLineBytes + kPortLineBytes + 1];
  int32_t used = 0;
  // The conversion must keep the length, because the text is split below at the byte counts of the
  // unconverted lines.
  if (!recode(session, length, host, sizeof host - 1, &used, false) || used != length) return RC_RLINK_NO_HANDOVER;
  // With a daemon element both lines go out in one send; otherwise wurdstr gets them one at a
  // time.
  if (amcb->daemon_element) return send2daemon(amcb, host, length);
  const bool with_address = length > kPortLineBytes;
  for (int32_t line = 0, at = 0; line < (with_address ? 2 : 1); line++) {
    const int32_t bytes = with_address && line == 0 ? kAddressLineBytes : kPortLineBytes;
    // Sized for the port line, the longer of the two.
    char text[kPortLineBytes + 1];
    memcpy(text, host + at, static_cast<size_t>(bytes));
    text[bytes] = '\0';
    at += bytes;
    if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-inittarg(): calling wurdstr with %s.", text);
    int32_t rc = wurdstr(text);
    if (rc != 0) {
      if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP: wurdstr failed rc=0x%xx.", &rc, int64_t{sizeof rc});
      return RC_RLINK_NO_HANDOVER;
    }
  }
  return 0;
}

}  // namespace zyn::rlink
