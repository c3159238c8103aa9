// The message a locally started session sends back to the session that
// started it: written once by the started session on its connection to the
// starter, and read by the starter's send/receive task on the connection
// accepted from its session listen socket. It names where the started
// session listens; the starter connects the element it reserved for that
// session there and wakes the task waiting for it.
#include <algorithm>
#include <cstring>

#include "daemon_message.h"
#include "hello_record.h"
#include "hello_steps.h"
#include "host_text.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "resolution.h"
#include "send_receive.h"
#include "socket_layer.h"
#include "tasks_services.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr char kAddressKey[] = "ZYN(R) TCPIP REMOTE LINK IP ADDRESS=";
constexpr char kPortKey[] = "ZYN(R) TCPIP REMOTE LINK PORT=";
constexpr int32_t kAddressCharacters = 15;
constexpr int32_t kPortCharacters = 6;
constexpr int32_t kPrefixBytes = 8;
constexpr char kClientVariable[] = "ZYNCLIENTPORT";
constexpr int32_t kClientValueRoom = 64;

static_assert(sizeof kAddressKey - 1 == 36 && sizeof kPortKey - 1 == 30);

// What follows `key` in the text, at most `most` bytes; null when the key
// is not there.
const char *after_key(const char *text, int64_t length, const char *key, int64_t key_length, int64_t most,
                      int64_t *taken) {
  const char *end = text + length;
  const char *at = std::search(text, end, key, key + key_length);
  if (at == end) return nullptr;
  const char *value = at + key_length;
  *taken = std::min<int64_t>(most, end - value);
  return value;
}

// The element of the table reserved for `number`, other than `self`.
SocketElement *reserved_for(AMCB *amcb, int32_t number, const SocketElement *self) {
  if (number == 0) return nullptr;
  for (int64_t i = 0; amcb->elements && i < amcb->element_slots; i++) {
    SocketElement *x = amcb->elements[i];
    if (x && x != self && x->client_number == number) return x;
  }
  return nullptr;
}

// The dotted address at `text` (at most kAddressCharacters bytes, ended by
// the first byte that is neither a digit nor a dot) into a host record.
void take_address(const char *text, int64_t length, HostRecord *host) {
  char dotted[kAddressCharacters + 1] = {};
  int64_t n = 0;
  while (n < length && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.')) {
    dotted[n] = text[n];
    n++;
  }
  const uint32_t address = vqipadd(dotted);
  *host = HostRecord{};
  host->family = 2;
  host->length = 4;
  put_be32(host->address, address);
}

// ZYNCLIENTPORT as a decimal number; 0 when it is not set.
int32_t client_number(AMCB *amcb, int32_t *number) {
  *number = 0;
  char value[kClientValueRoom];
  int32_t length = 0;
  if (!environment_value(kClientVariable, sizeof kClientVariable - 1, value, sizeof value, &length)) {
    if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-inittarg(): CLIENT_VAR not found.");
    return 0;
  }
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-inittarg(): %s=%s.", kClientVariable, value);
  int64_t parsed = 0;
  int32_t i = 0;
  while (i < length && value[i] == ' ') i++;
  const int32_t first = i;
  for (; i < length && value[i] >= '0' && value[i] <= '9'; i++) {
    parsed = parsed * 10 + (value[i] - '0');
    if (parsed > INT32_MAX) return RC_RLINK_BAD_PORT_WORD;
  }
  while (i < length && value[i] == ' ') i++;
  if (i == first || i != length) return RC_RLINK_BAD_PORT_WORD;
  *number = static_cast<int32_t>(parsed);
  return 0;
}

// A loopback address (127/8) or the address this machine resolved to.
bool names_this_machine(const AMCB *amcb, const HostRecord &host) {
  if (host.address[0] == 127) return true;
  return amcb->host.family == 2 && memcmp(amcb->host.address, host.address, 4) == 0;
}

void drop_daemon_link(AMCB *amcb) {
  if (amcb->daemon_link && amcb->pool)
    vmfree_handler(static_cast<MemoryPool *>(amcb->pool), amcb->daemon_link, sizeof(QLNK), 0);
  amcb->daemon_link = nullptr;
}

}  // namespace

void daemon_prefix_step(AMCB *amcb, SocketElement *e) {
  const auto announced = static_cast<int32_t>(get_be32(e->prefix));
  const int64_t text = int64_t{announced} - kPrefixBytes;
  if (text < 0 || text > kMaxDaemonText) {
    close_hello(amcb, e);
    return;
  }
  if (text == 0) {
    free_hello(amcb, e);
    daemon_text_step(amcb, e);
    return;
  }
  if (!rearm(amcb, e, text, text)) {
    close_hello(amcb, e);
    return;
  }
  e->hello_kind = kDaemonTextStep;
}

void daemon_text_step(AMCB *amcb, SocketElement *e) {
  const char *text = static_cast<const char *>(e->hello_buffer);
  const int64_t length = text ? reinterpret_cast<const char *>(e->receive_pointer) - text : 0;
  const auto number = static_cast<int32_t>(get_be32(e->prefix + 4));
  // The connection itself carries no link of its own.
  if (QLNK *own = e->link) {
    e->link = nullptr;
    own->element = nullptr;
    severlink(own, 0);
  }
  SocketElement *reserved = reserved_for(amcb, number, e);
  QLNK *link = reserved ? reserved->link : nullptr;
  if (!link) {
    close_hello(amcb, e);
    return;
  }
  int64_t taken = 0;
  if (const char *address =
          text ? after_key(text, length, kAddressKey, sizeof kAddressKey - 1, kAddressCharacters, &taken) : nullptr) {
    HostRecord named{};
    take_address(address, taken, &named);
    if (!names_this_machine(amcb, named) && !amcb->session_listen_everywhere) {
      // A connection to the loopback listener comes from this machine; a
      // message that names another one would send the link elsewhere.
      if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP: daemon message names another host.");
      close_hello(amcb, e);
      return;
    }
  }
  reserved->flags |= kElementFlagClientPrefix;
  memset(link->port_word, 0, sizeof link->port_word);
  memcpy(link->port_word, "__", 2);
  if (const char *port = text ? after_key(text, length, kPortKey, sizeof kPortKey - 1, kPortCharacters, &taken) : nullptr)
    memcpy(link->port_word + 2, port, static_cast<size_t>(taken));
  if (const char *address =
          text ? after_key(text, length, kAddressKey, sizeof kAddressKey - 1, kAddressCharacters, &taken) : nullptr) {
    take_address(address, taken, &link->peer);
  } else {
    link->peer = amcb->host;
  }
  close_hello(amcb, e);
  // A failed connect leaves the element closed: the allocation waiting for
  // it fails on its first exchange instead of waiting for the session's end.
  vqtzcon(amcb, link, link->port_word, reserved);
  reserved->hello_kind = 0;
  wtgpost(&link->session_ready, 0);
}

}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t send2daemon(AMCB *amcb, const char *text, int32_t length) {
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-inittarg(): sending message to daemon.");
  if (length < 0 || length > kMaxDaemonText || (length > 0 && !text)) return RC_INVALID_VALUE;
  int32_t number = 0;
  if (int32_t rc = client_number(amcb, &number); rc != 0) return rc;
  SocketElement *e = amcb->daemon_element;
  if (!e) return RC_RLINK_WRITE_NOT_OPEN;
  uint8_t prefix[kPrefixBytes];
  put_be32(prefix, static_cast<uint32_t>(kPrefixBytes + length));
  put_be32(prefix + 4, static_cast<uint32_t>(number));
  int32_t rc = write_bytes(e, prefix, sizeof prefix);
  if (rc == 0 && length > 0) rc = write_bytes(e, text, length);
  if (rc != 0) {
    if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-inittarg(): port message send failed.");
    vqtzclo(e);
    // The cleared element goes back to the table; nothing may reach it
    // through the control block any more.
    amcb->daemon_element = nullptr;
    drop_daemon_link(amcb);
  }
  return rc;
}
