// The host's bytes on a TN3270 connection: the telnet layer (option
// answers for a 3278 model 2 in binary mode with end-of-record framing,
// records ended by IAC EOR) and the screen's rebuild after records.
// The parser's state lives in the screen, so a record or a command split
// between two receives is put together.
#include <cstring>

#include "rc_comms.h"
#include "socket_layer.h"
#include "tn3270_screen.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr uint64_t kTraceScreen = 0x80;

// Binary, echo, suppress go-ahead, terminal type, end of record.
bool supported(uint8_t option) { return option == 0 || option == 1 || option == 3 || option == 24 || option == 25; }

// The bytes are pointed at, not copied here, so they must stay valid until vqtzwr returns;
// answer_verb passes an array on its own stack.
int32_t answer(SocketElement *e, const uint8_t *bytes, int32_t length) {
  e->send_pointer = bytes;
  e->send_count = length;
  return vqtzwr(e);
}

// Accepts the supported options and refuses the rest: DO 24 is answered with WILL 24, DO 31 with
// WONT 31. WONT and DONT get the matching refusal back. parse_telnet passes in four verbs, so the
// default case is DONT.
int32_t answer_verb(SocketElement *e, uint8_t verb, uint8_t option) {
  uint8_t reply[3] = {kIac, 0, option};
  switch (verb) {
    case kWill:
      reply[1] = supported(option) ? kDo : kDont;
      break;
    case kDo:
      reply[1] = supported(option) ? kWill : kWont;
      break;
    case kWont:
      reply[1] = kDont;
      break;
    default:
      reply[1] = kWont;
      break;
  }
  return answer(e, reply, 3);
}

int32_t end_subnegotiation(SocketElement *e, const Screen3270 *s) {
  // A request to send the terminal type is answered; other subnegotiations, and those shorter than
  // two bytes, return 0 so that the parsing goes on.
  if (s->subnegotiation_length < 2 || s->subnegotiation[0] != kOptionTerminalType ||
      s->subnegotiation[1] != kTerminalTypeSend)
    return 0;
  static constexpr uint8_t kTerminal[] = {kIac, kSubBegin, kOptionTerminalType, 0, 'I', 'B', 'M', '-', '3', '2', '7', '8', '-', '2', kIac, kSubEnd};
  static_assert(sizeof kTerminal == 16);
  return answer(e, kTerminal, sizeof kTerminal);
}

// A record ends in one of three ways: dropped with a report when it overflowed, decoded, or
// ignored when empty. Only a decoded one is counted in records, which rd3270 needs above 0 before
// it looks for a change on the screen.
void end_record(AMCB *amcb, QLNK *link, Screen3270 *s, int32_t *records) {
  if (s->record_overflow) {
    report_3270(link, "TCP-rd3270() - 3270 record longer than %d bytes was dropped.", kScreenRecordRoom);
  } else if (s->record_length > 0) {
    decode_3270(amcb, link, s->record_length);
    if (link->trace_flags & kTraceScreen)
      vqtdlog(link->trace_record, "TCP-rd3270() - %d 3270 bytes                                 processed%n",
              s->record_length);
    ++*records;
  }
  // Reset on every path and after the decoding, so a dropped record leaves nothing behind for the
  // next one.
  s->record_length = 0;
  s->record_overflow = 0;
}

// A record of exactly 16384 bytes still fits; one byte more sets the flag, and end_record then
// drops the whole record instead of decoding a cut one.
void add_to_record(Screen3270 *s, uint8_t b) {
  if (s->record_length < kScreenRecordRoom)
    s->record[s->record_length++] = b;
  else
    s->record_overflow = 1;
}

}  // namespace

// The link must have a screen. The first answer that fails to go out ends the loop, and the rest
// of this receive is not parsed.
int32_t parse_telnet(AMCB *amcb, QLNK *link, SocketElement *e, const uint8_t *bytes, int32_t count, int32_t *records) {
  Screen3270 *s = screen_of(link);
  for (int32_t i = 0; i < count; i++) {
    const uint8_t b = bytes[i];
    int32_t rc = 0;
    switch (s->telnet) {
      case TelnetState::data:
        if (b == kIac)
          s->telnet = TelnetState::command;
        else
          add_to_record(s, b);
        break;
      case TelnetState::command:
        // Set first, so that a command without a branch below is swallowed and the next byte is
        // data again.
        s->telnet = TelnetState::data;
        if (b == kIac) {
          add_to_record(s, b);
        } else if (b == kEor) {
          end_record(amcb, link, s, records);
        } else if (b >= kWill && b <= kDont) {
          s->telnet_verb = b;
          s->telnet = TelnetState::verb;
        } else if (b == kSubBegin) {
          s->subnegotiation_length = 0;
          s->telnet = TelnetState::subnegotiation;
        }
        break;
      case TelnetState::verb:
        s->telnet = TelnetState::data;
        rc = answer_verb(e, s->telnet_verb, b);
        break;
      case TelnetState::subnegotiation:
        if (b == kIac) {
          s->telnet = TelnetState::subnegotiation_command;
        } else if (s->subnegotiation_length < kSubnegotiationRoom) {
          s->subnegotiation[s->subnegotiation_length++] = b;
        } else {
          // No option of ours talks this long: the rest is data again
          // rather than everything up to a terminator that may never come.
          s->telnet = TelnetState::data;
          add_to_record(s, b);
        }
        break;
      case TelnetState::subnegotiation_command:
        if (b == kIac && s->subnegotiation_length < kSubnegotiationRoom) {
          s->subnegotiation[s->subnegotiation_length++] = b;
          s->telnet = TelnetState::subnegotiation;
        } else if (b == kSubEnd) {
          s->telnet = TelnetState::data;
          rc = end_subnegotiation(e, s);
        } else {
          // A command inside an unfinished subnegotiation ends it.
          s->telnet = TelnetState::command;
          // Steps back so that the same byte is read again as a command: after IAC SB 24 IAC EOR,
          // the EOR still ends the record.
          i--;
        }
        break;
    }
    if (rc != 0) return rc;
  }
  return 0;
}

int32_t rd3270(AMCB *amcb, QLNK *link, SocketElement *e, int32_t timeout_ms, void *, int32_t *flags) {
  Screen3270 *s = screen_of(link);
  if (!s || !e) return RC_RLINK_READ_NOT_OPEN;
  uint8_t before[kScreenCells];
  // Taken before the parsing, because decoding changes the characters in place.
  memcpy(before, s->characters, sizeof before);
  const bool skip_wait = *flags & 1;
  *flags = 0;
  if (!skip_wait) {
    int32_t ready = 0;
    if (int32_t rc = vqtzsel(e, e->socket, timeout_ms, &ready); rc != 0) return rc;
    if (!ready) {
      *flags = 4;
      // With a negative time-out, an empty wait is an error; otherwise it is 0 with bit 2 set, and
      // the caller must look at the flags.
      return timeout_ms < 0 ? RC_RLINK_SCRIPT_TIMED_OUT : 0;
    }
  }
  e->receive_pointer = s->receive;
  e->receive_count = kScreenReceiveRoom;
  int32_t received = 0;
  if (int32_t rc = vqtzrd(e, &received); rc != 0) return rc;
  if (received <= 0) return RC_RLINK_READ_NOT_OPEN;
  int32_t records = 0;
  const int32_t rc = parse_telnet(amcb, link, e, s->receive, received, &records);
  // This runs even when parse_telnet failed, so records decoded before the failure still reach the
  // text; the failure is returned afterwards.
  if (records > 0 && memcmp(before, s->characters, sizeof before) != 0) {
    rebuild_text(s);
    *flags |= 2;
  }
  if (link->trace_flags & kTraceScreen) vqtdlog(link->trace_record, "TCP-rd3270() exit - bytes read = %d%n", received);
  return rc;
}

}  // namespace zyn::rlink
