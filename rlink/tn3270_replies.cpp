// The records the terminal sends the host: an AID with the modified fields,
// the whole buffer, the short read and the attention. Data bytes 0xFF are
// doubled, so that the host's telnet layer never takes one for IAC.
#include <cstring>

#include "rc_comms.h"
#include "socket_layer.h"
#include "tn3270_screen.h"

namespace zyn::rlink {
namespace {

constexpr uint8_t kTestRequest[4] = {0x01, 0x6C, 0x61, 0x02};

int32_t write_record(QLNK *link, Screen3270 *s, int32_t length) {
  SocketElement *e = link->script_element;
  if (!e) return RC_RLINK_WRITE_NOT_OPEN;
  e->send_pointer = s->send;
  e->send_count = length;
  const int32_t rc = vqtzwr(e);
  // A password typed into the screen has gone with this record.
  e->flags &= ~kElementFlagCredentials;
  return rc;
}

// Adds IAC EOR and writes the record.
int32_t finish_record(QLNK *link, Screen3270 *s, int32_t length) {
  s->send[length++] = kIac;
  s->send[length++] = kEor;
  return write_record(link, s, length);
}

void put_address(Screen3270 *s, int32_t *length, int32_t address) {
  bldaddr(address, s->send + *length);
  *length += 2;
}

}  // namespace

bool put_outbound(Screen3270 *s, int32_t *length, const uint8_t *bytes, int32_t count) {
  int32_t n = *length;
  for (int32_t i = 0; i < count; i++) {
    // Two bytes for a doubled 0xFF, and IAC EOR always fits after.
    if (n + 4 > kScreenSendRoom) return false;
    s->send[n++] = bytes[i];
    if (bytes[i] == kIac) s->send[n++] = kIac;
  }
  *length = n;
  return true;
}

int32_t send_mf(AMCB *, QLNK *link, uint8_t aid) {
  Screen3270 *s = screen_of(link);
  if (!s) return RC_RLINK_WRITE_NOT_OPEN;
  int32_t n = 0;
  if (aid == kAidSysReq) {
    memcpy(s->send, kTestRequest, sizeof kTestRequest);
    n = sizeof kTestRequest;
  } else {
    s->send[n++] = aid;
    put_address(s, &n, s->cursor);
    s->keyboard_locked = 1;
  }
  // From the first attribute round the screen; each field's characters
  // run up to the next attribute, at the latest its own.
  if (const int32_t first = s->formatted ? first_attribute(s) : -1; first >= 0) {
    int32_t at = first;
    for (int32_t i = 0; i < kScreenCells; i++, at = next_cell(at)) {
      const uint8_t a = s->attributes[at];
      if (!a || !(a & kAttributeModified)) continue;
      s->send[n++] = kOrderSba;
      const int32_t start = next_cell(at);
      put_address(s, &n, start);
      for (int32_t c = start; !attribute_at(s, c) && c != at; c = next_cell(c))
        if (s->characters[c]) put_outbound(s, &n, &s->characters[c], 1);
    }
  } else {
    for (int32_t c = 0; c < kScreenCells; c++)
      if (s->characters[c]) put_outbound(s, &n, &s->characters[c], 1);
  }
  s->last_aid = aid;
  return finish_record(link, s, n);
}

// Each field attribute goes out as SF and the attribute in the address
// code's graphic form, which is how hosts read attribute bytes.
int32_t send_all_fields(AMCB *, QLNK *link) {
  Screen3270 *s = screen_of(link);
  if (!s) return RC_RLINK_WRITE_NOT_OPEN;
  int32_t n = 0;
  s->send[n++] = static_cast<uint8_t>(s->last_aid);
  put_address(s, &n, s->cursor);
  for (int32_t c = 0; c < kScreenCells; c++) {
    if (s->attributes[c]) {
      uint8_t code[2];
      bldaddr(s->attributes[c] & 0x3F, code);
      s->send[n++] = kOrderSf;
      s->send[n++] = code[1];
    } else {
      put_outbound(s, &n, &s->characters[c], 1);
    }
  }
  return finish_record(link, s, n);
}

int32_t send_pa(AMCB *, QLNK *link, uint8_t aid) {
  Screen3270 *s = screen_of(link);
  if (!s) return RC_RLINK_WRITE_NOT_OPEN;
  s->send[0] = aid;
  s->keyboard_locked = 1;
  s->last_aid = aid;
  return finish_record(link, s, 1);
}

int32_t send_attn(AMCB *, QLNK *link) {
  Screen3270 *s = screen_of(link);
  if (!s) return RC_RLINK_WRITE_NOT_OPEN;
  s->send[0] = kIac;
  s->send[1] = kBreak;
  s->keyboard_locked = 1;
  return write_record(link, s, 2);
}

}  // namespace zyn::rlink
