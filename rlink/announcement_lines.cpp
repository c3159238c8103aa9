// Reading the announcement lines of a started partner session: the
// address and the port fields, each checked before the link takes it.
#include "announcement_lines.h"

#include <cstring>

#include "hello_record.h"
#include "host_text.h"
#include "options_services.h"
#include "rc_comms.h"
#include "resolution.h"
#include "util_strings.h"

namespace zyn::rlink {
namespace {

// The last occurrence of `line` with at least `field` characters behind it.
int32_t find_last(const uint8_t *text, int32_t length, const char *line, int32_t field) {
  const auto n = static_cast<int32_t>(strlen(line));
  for (int32_t at = length - n - field; at >= 0; at--)
    if (memcmp(text + at, line, static_cast<size_t>(n)) == 0) return at + n;
  return -1;
}

// The field's characters without the blanks around them.
void trim(const uint8_t *field, int32_t length, int32_t *from, int32_t *to) {
  *from = 0;
  *to = length;
  while (*from < *to && field[*from] == ' ') (*from)++;
  while (*to > *from && field[*to - 1] == ' ') (*to)--;
}

int32_t take_address(QLNK *link, const uint8_t *field) {
  int32_t from = 0, to = 0;
  trim(field, kAnnouncedAddressField, &from, &to);
  char dotted[kAnnouncedAddressField + 1] = {};
  memcpy(dotted, field + from, static_cast<size_t>(to - from));
  const uint32_t address = vqipadd(dotted);
  if (address == 0) {
    wrmksub(1, static_cast<const void *>(dotted), static_cast<uint64_t>(to - from));
    return RC_RLINK_HOST_NOT_FOUND;
  }
  link->peer = HostRecord{};
  link->peer.family = 2;
  link->peer.length = 4;
  put_be32(link->peer.address, address);
  return 0;
}

int32_t take_port(QLNK *link, const uint8_t *field) {
  char text[kAnnouncedPortField + 1] = {};
  int32_t used = 0;
  if (!recode(reinterpret_cast<const char *>(field), kAnnouncedPortField, text, kAnnouncedPortField, &used, true))
    return RC_NO_TEXT_CONVERSION;
  int32_t from = 0, to = 0;
  trim(reinterpret_cast<const uint8_t *>(text), used, &from, &to);
  int32_t taken = 0;
  int64_t value = 0;
  if (to == from || wzrlchr(text + from, to - from, 0, &taken, &value) != 0 || taken != to - from || value < 1 ||
      value > 65535) {
    wrmksub(1, static_cast<const void *>(text), static_cast<uint64_t>(used));
    return RC_RLINK_BAD_PORT_WORD;
  }
  link->one_shot_port = static_cast<int32_t>(value);
  return 0;
}

}  // namespace

int32_t take_announcement(QLNK *link, const uint8_t *text, int32_t length, bool port_wanted) {
  if (const int32_t at = find_last(text, length, kAnnouncedAddress, kAnnouncedAddressField); at >= 0)
    if (int32_t rc = take_address(link, text + at); rc != 0) return rc;
  if (!port_wanted) return 0;
  // The port field is taken once the blank behind it has arrived too.
  if (const int32_t at = find_last(text, length, kAnnouncedPort, kAnnouncedPortField + 1); at >= 0)
    if (int32_t rc = take_port(link, text + at); rc != 0) return rc;
  return 0;
}

}  // namespace zyn::rlink
