// One record from the host: its first byte is the command, in either of its
// two codes (the channel code and the one hosts send over telnet).
#include "tn3270_screen.h"

namespace zyn::rlink {

void decode_3270(AMCB *amcb, QLNK *link, int32_t length) {
  Screen3270 *s = screen_of(link);
  if (!s || length <= 0) return;
  const uint8_t *record = s->record;
  switch (record[0]) {
    case 0x05:
    case 0xF5:
    case 0x0D:
    case 0x7E:
      clear_screen_buffer(s);
      [[fallthrough]];
    case 0x01:
    case 0xF1:
      decode_write(amcb, link, record + 1, length - 1);
      s->last_aid = kAidNone;
      break;
    case 0x02:
    case 0xF2:
      send_all_fields(amcb, link);
      break;
    case 0x06:
    case 0xF6:
      send_mf(amcb, link, static_cast<uint8_t>(s->last_aid));
      break;
    case 0x0F:
    case 0x6F:
      erase_all_unprotected(s);
      s->last_aid = kAidNone;
      s->keyboard_locked = 0;
      break;
    case 0x03:
    case 0x04:
    case 0x0B:
    case 0x6E:
    case 0xE4:
      break;
    default:
      report_3270(link, "TCP-decode_3270() - Invalid 3270 command was received - x%2x.", record[0]);
      break;
  }
}

}  // namespace zyn::rlink
