// The telnet commands a host sends the terminal or the sign-on dialogue:
// each answered by the option table, the private options of the remote link
// marking the connection. A subnegotiation is taken only once its end is in
// the bytes given; nothing is scanned past them.
#include <cstring>

#include "hello_client.h"
#include "telnet_terminal.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kCommandBytes = 3;
constexpr char kTerminalName[] = "tty";

bool three_byte_verb(uint8_t verb) {
  return verb == kWill || verb == kWont || verb == kDo || verb == kDont || verb == kSubBegin;
}

void put_reply(uint8_t *reply, int32_t *used, uint8_t verb, uint8_t option) {
  if (*used + kCommandBytes > kTelnetReplyRoom) return;
  reply[(*used)++] = kIac;
  reply[(*used)++] = verb;
  reply[(*used)++] = option;
}

// The reply to DO `option`, element flags set on the way.
uint8_t answer_do(uint8_t option, uint8_t allowed, int32_t *flags) {
  switch (option) {
    case kOptionSuppressGoAhead:
      return (allowed & kTerminalSuppressGoAhead) ? kWill : kWont;
    case kOptionTerminalType:
      return (allowed & kTerminalType) ? kWill : kWont;
    case kOptionScrambled:
      *flags |= kElementScrambled;
      return kWill;
    case kOptionCiphers:
      *flags |= kElementCiphers | kElementCiphersOffered;
      return kWill;
    case kOptionSignOn:
      return (*flags & kElementSignOnOption) ? kWill : kWont;
    case kOptionOnlyLink:
      *flags |= kElementFlagOnlyLink;
      return kWill;
    default:
      return kWont;
  }
}

uint8_t answer_will(uint8_t option, uint8_t allowed) {
  if (option == kOptionEcho) return (allowed & kTerminalEcho) ? kDo : kDont;
  if (option == kOptionSuppressGoAhead) return (allowed & kTerminalSuppressGoAhead) ? kDo : kDont;
  return kDont;
}

// The end of a subnegotiation starting at `at` (IAC SB): the index after
// its IAC SE, or -1 when the bytes end first.
int32_t subnegotiation_end(const uint8_t *b, int32_t at, int32_t length) {
  for (int32_t i = at + 2; i + 1 < length; i++)
    if (b[i] == kIac && b[i + 1] == kSubEnd) return i + 2;
  return -1;
}

void answer_terminal_type(uint8_t *reply, int32_t *used) {
  const int32_t n = static_cast<int32_t>(sizeof kTerminalName - 1);
  if (*used + 6 + n > kTelnetReplyRoom) return;
  const uint8_t head[] = {kIac, kSubBegin, kOptionTerminalType, kTerminalTypeIs};
  memcpy(reply + *used, head, sizeof head);
  memcpy(reply + *used + sizeof head, kTerminalName, static_cast<size_t>(n));
  *used += static_cast<int32_t>(sizeof head) + n;
  reply[(*used)++] = kIac;
  reply[(*used)++] = kSubEnd;
}

}  // namespace
}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t vqtztpr(SocketElement *e, const uint8_t *options, const uint8_t *bytes, int32_t length,
                           int32_t *eaten, uint8_t *reply, int32_t *reply_length, int32_t *flags) {
  *eaten = 0;
  *reply_length = 0;
  if (e && e->trace_flags) vqtdlog(e->trace_record, "TCPC-vqtztpr() scanning %d bytes%n", length);
  if (length <= 0 || bytes[0] != kIac) return 0;
  const uint8_t allowed = options ? options[kTerminalOptionByte] : 0;
  // A command cut short before its option is completed from the connection;
  // the byte read here is not counted as eaten from the caller's. Anything
  // shorter, or a subnegotiation, waits for the caller's next bytes.
  uint8_t whole[kCommandBytes];
  int32_t borrowed = 0;
  if (length == kCommandBytes - 1 && bytes[1] != kSubBegin && three_byte_verb(bytes[1]) && e) {
    memcpy(whole, bytes, static_cast<size_t>(length));
    borrowed = kCommandBytes - length;
    if (e->trace_flags) vqtdlog(e->trace_record, "TCPC-vqtztpr() reading %d bytes%n", borrowed);
    if (int32_t rc = read_exact(e, whole + length, borrowed); rc != 0) return rc;
    bytes = whole;
    length = kCommandBytes;
  }
  int32_t at = 0, used = 0, rc = 0;
  while (at < length && bytes[at] == kIac) {
    if (at + 1 >= length) {
      rc = kTelnetPartial;
      break;
    }
    const uint8_t verb = bytes[at + 1];
    if (verb == kIac) break;  // a data byte 255
    if (!three_byte_verb(verb)) {
      at += 2;
      continue;
    }
    if (at + 2 >= length) {  // the rest comes with the next bytes
      rc = kTelnetPartial;
      break;
    }
    const uint8_t option = bytes[at + 2];
    if (verb == kSubBegin) {
      const int32_t end = subnegotiation_end(bytes, at, length);
      if (end < 0) {
        rc = kTelnetPartial;
        break;
      }
      if (option == kOptionTerminalType && at + 3 < end && bytes[at + 3] == kTerminalTypeSend)
        answer_terminal_type(reply, &used);
      at = end;
      continue;
    }
    if (verb == kDo) put_reply(reply, &used, answer_do(option, allowed, flags), option);
    if (verb == kWill) put_reply(reply, &used, answer_will(option, allowed), option);
    if (option == kOptionEcho && verb == kWill) *flags |= kElementHostEchoes;
    if (option == kOptionEcho && verb == kWont) *flags &= ~kElementHostEchoes;
    at += kCommandBytes;
  }
  *eaten = at > borrowed ? at - borrowed : 0;
  *reply_length = used;
  if (e && e->trace_flags) vqtdlog(e->trace_record, "TCPC-vqtztpr() eaten=%d, reply=%d%n", *eaten, used);
  return rc;
}
