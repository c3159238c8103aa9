// The remote link under fuzzing, as a partner drives it. Its records: the
// 184-byte hello, the exchange vector (long, or short through the
// data-representation stand-in), the 48-byte frame header and the message
// description of any count, each read from an exact-size block and written
// back (what was read must come back as it was sent). Its exchanges, fed
// through a socket pair whose partner end holds the input and is then shut:
// the hello server step by step as the send/receive task runs it (with its
// cipher exchange, or the message of a session started here that connects
// back), the client's hello (with its cipher log-on) and exchange vector,
// and a frame's delivery (a conversation start, or the answer to a request
// that went out with answer buffers of exact sizes) with the data read in
// the pieces the socket gives. Layout: [what][four bytes of choices] then
// the bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "cipher.h"
#include "credentials.h"
#include "framing.h"
#include "fuzz_buffers.h"
#include "fuzz_require.h"
#include "hello_client.h"
#include "hello_record.h"
#include "hello_steps.h"
#include "pending_routines.h"
#include "remote_link_fuzz.h"
#include "send_receive.h"
#include "session_services.h"

using namespace zyn::rlink;

namespace {

using zynfuzz::Connection;

void hello(const uint8_t *wire) {
  LinkHello h;
  get_hello(wire, &h);
  zynfuzz::Blocks blocks;
  auto *back = reinterpret_cast<uint8_t *>(blocks.zeroed(kHelloBytes));
  put_hello(h, back);
  REQUIRE(memcmp(back, wire, kHelloBytes) == 0);
  partner_release(h.identity);
}

void xvec(const uint8_t *wire, int64_t received) {
  ExchangeVector x{};
  if (!get_xvec(wire, received, &x)) return;
  REQUIRE(x.length == received);
  // The alignment a vector may ask for is bounded.
  REQUIRE(alignment_mask(x.reps[0], x.reps[1]) < (uint64_t{1} << kMaxAlignmentExponent));
  zynfuzz::Blocks blocks;
  auto *back = reinterpret_cast<uint8_t *>(blocks.zeroed(static_cast<size_t>(x.length)));
  REQUIRE(put_xvec(x, back) == 0);
  ExchangeVector again{};
  REQUIRE(get_xvec(back, received, &again));
  REQUIRE(memcmp(&again, &x, sizeof x) == 0);
}

void header(const uint8_t *wire) {
  const LinkHeader h = read_link_header(wire);
  zynfuzz::Blocks blocks;
  auto *back = reinterpret_cast<uint8_t *>(blocks.zeroed(kFrameHeaderBytes));
  write_link_header(h, back);
  REQUIRE(memcmp(back, wire, kFrameHeaderBytes) == 0);
}

void minfo(const uint8_t *wire, int64_t length) {
  MessageInfo m{};
  const int32_t n = in_minfo(wire, length, &m);
  if (n < 0) return;
  REQUIRE(n <= length && m.count >= 0 && m.count <= kMinfoElements && n == wire_minfo_length(m.count));
  for (int32_t i = 0; i < m.count; i++) REQUIRE(m.element[i].message_length >= 0 && m.element[i].answer_length >= 0);
  // Written back, the description is the one received but for its two
  // unused bytes and a block of a kind that is not carried.
  zynfuzz::Blocks blocks;
  auto *back = reinterpret_cast<uint8_t *>(blocks.zeroed(kWireMinfoMost));
  REQUIRE(out_minfo(&m, back) == n);
  const bool carried = m.blocktype <= 2 || m.blocktype == 4 || m.blocktype == 5;
  REQUIRE(memcmp(back, wire, 6) == 0 && memcmp(back + 8, wire + 8, 8) == 0);
  REQUIRE(memcmp(back + kWireMinfoFixed, wire + kWireMinfoFixed, static_cast<size_t>(8 * m.count)) == 0);
  if (carried) REQUIRE(memcmp(back + n - kWireMinfoBlock, wire + n - kWireMinfoBlock, kWireMinfoBlock) == 0);
}

// ---- Exchanges through a socket pair ------------------------------------------

// The hello state of a connection just accepted: the hello itself awaited.
constexpr int32_t kAwaitingHello = 3;

// Whether a hello record sent carries no credentials: its credential
// field is zero, or (server flag 0x200) holds the session encoding's name
// as the stand-ins give it.
bool no_credentials(const std::string &sent) {
  const std::string field = sent.substr(kHelloCredentialOffset, kCredentialBytes);
  constexpr size_t kServerFlagsAt = 88;
  uint8_t flags[4];
  memcpy(flags, sent.data() + kServerFlagsAt, sizeof flags);
  if (get_be32(flags) & kServerEncodingName) return field == std::string("ISO8859_1") + std::string(27, '\0');
  return field == std::string(kCredentialBytes, '\0');
}

// An access method, one link and its element, as a connection accepted or
// made leaves them.
struct Endpoint {
  AMCB amcb{};
  QLNK link{};
  SocketElement e{};
  Endpoint(const Connection &c, const uint8_t *choices) {
    zynfuzz::g_link_world = {};
    amcb.max_message = 64 + 128u * choices[1];
    amcb.security_flags = choices[0] & 0x0F;
    amcb.method_options = choices[0] & 0x30 ? 2 : 0;
    amcb.local_reps[0].bytes[0] = 24;
    amcb.local_reps[0].bytes[kDataRepAlignment] = choices[2] % (kMaxAlignmentExponent + 1);
    link.owner = &amcb;
    link.element = &e;
    e.owner = &amcb;
    e.link = &link;
    e.socket = c.ours();
    e.open = 1;
    // The cipher the server offers, when its security flags offer any.
    static char offered[] = "TOYCIPHER\0OTHER";
    amcb.algorithms = offered;
    amcb.algorithm_bytes = sizeof offered;
    zynfuzz::g_link_world.cipher_wants_token = choices[3] & 0x20;
    zynfuzz::g_link_world.cipher_flags = choices[3] & 0x10 ? kCipherFramesOwn : 0;
  }
  ~Endpoint() {
    free_hello(&amcb, &e);
    if (e.secure_buffer) putencrbuf(&amcb, e.secure_buffer, e.secure_capacity);
    drop_cipher(&link);
  }
};

// The hello server, one step for each count of bytes the element asked
// for, as the send/receive task calls it when they have all arrived. With
// bit 0x80 of the fourth choice the connection is one a locally started
// session made back to its starter: its message names where to connect the
// element reserved for it (client number 7).
void serve_hello(const uint8_t *choices, const uint8_t *data, size_t size) {
  Connection c(data, size);
  Endpoint s(c, choices);
  s.e.state = kReceiveHello;
  SocketElement reserved{};
  QLNK reserved_link{};
  SocketElement *table[] = {&s.e, &reserved};
  const bool daemon = choices[3] & 0x80;
  if (daemon) {
    reserved.client_number = 7;
    reserved.link = &reserved_link;
    s.amcb.elements = table;
    s.amcb.element_slots = 2;
    s.amcb.host = {2, 4, {10, 1, 2, 3}};
    s.amcb.session_listen_everywhere = choices[3] & 0x40;
    s.e.hello_kind = kDaemonPrefixStep;
    s.e.receive_pointer = s.e.prefix;
    s.e.receive_count = sizeof s.e.prefix;
  } else {
    s.e.hello_kind = kAwaitingHello;
    if (!rearm(&s.amcb, &s.e, kHelloBytes, kHelloBytes)) abort();
  }
  for (size_t steps = 0; (s.e.hello_buffer || s.e.hello_kind == kDaemonPrefixStep) && s.e.hello_kind != 0 &&
                         !zynfuzz::g_link_world.severed;
       steps++) {
    REQUIRE(steps <= size);
    const auto *area = s.e.hello_buffer ? static_cast<uint8_t *>(s.e.hello_buffer) : s.e.prefix;
    const int64_t room = s.e.hello_buffer ? s.e.hello_length : static_cast<int64_t>(sizeof s.e.prefix);
    REQUIRE(s.e.receive_pointer >= area && s.e.receive_pointer + s.e.receive_count <= area + room);
    int64_t got = 0;
    const int32_t rc = vqtzrb(&s.amcb, &s.e, &got, 0);
    s.e.receive_pointer += got;
    s.e.receive_count -= got;
    if (rc != 0) return;  // the partner closed before it sent all
    read_hello(&s.amcb, &s.e);
  }
  // A started session's message never sends the link to another machine
  // unless the session listener takes every address.
  if (zynfuzz::g_link_world.connected) {
    const HostRecord &to = zynfuzz::g_link_world.connected_to;
    REQUIRE(to.address[0] == 127 || memcmp(to.address, s.amcb.host.address, 4) == 0 ||
            s.amcb.session_listen_everywhere);
  }
  if (daemon) return;
  // The answer never carries credentials back, whatever the client sent.
  const std::string answer = c.sent();
  if (answer.size() >= static_cast<size_t>(kHelloBytes)) REQUIRE(no_credentials(answer));
  if (s.e.hello_kind == 0 && s.e.state == kReceiveBetween) {
    REQUIRE(s.link.alignment_mask < (uint64_t{1} << kMaxAlignmentExponent));
    // A server that verifies users greets none it has not verified.
    REQUIRE(!(s.amcb.security_flags & kSecurityAuthenticate) || (s.link.user_flags & kUserVerified));
  }
}

// The client: its hello (the caller's prepared record, credentials in it)
// traded, then the exchange vector.
void client_hello(const uint8_t *choices, const uint8_t *data, size_t size) {
  if (size < static_cast<size_t>(kHelloBytes)) return;
  zynfuzz::Blocks blocks;
  auto *wire = static_cast<uint8_t *>(blocks.copy(data, kHelloBytes));
  Connection c(data + kHelloBytes, size - kHelloBytes);
  Endpoint client(c, choices);
  const int32_t defer = choices[0] & 0x40 ? 1 : 0;
  int32_t rc = helloxchg(wire, defer, &client.link);
  if (rc == 0) rc = hello_finish(&client.link, wire);
  const std::string sent = c.sent();
  REQUIRE(sent.size() >= static_cast<size_t>(kHelloBytes));
  // Deferred credentials never cross in the hello, nor anywhere in the
  // clear: a challenge scrambles them, a cipher wraps them.
  if (defer) {
    REQUIRE(no_credentials(sent));
    const std::string user(zynfuzz::kLinkUser);
    if (memcmp(data + kHelloCredentialOffset, user.data(), user.size()) == 0)
      REQUIRE(sent.find(user) == std::string::npos);
  }
  if (rc == 0 && client.e.state == kReceiveBetween)
    REQUIRE(client.link.alignment_mask < (uint64_t{1} << kMaxAlignmentExponent));
}

// A frame whose header and description have arrived, delivered: a start
// takes the block the target lends; an answer names the request that went
// out, whose answer buffers are exact-size blocks of the rooms chosen.
void deliver_frame(const uint8_t *choices, const uint8_t *data, size_t size) {
  if (size < static_cast<size_t>(kFrameHeaderBytes)) return;
  const LinkHeader h = read_link_header(data);
  const auto minfo_length = static_cast<size_t>(h.minfo_length);
  if (minfo_length > sizeof SocketElement::message_information || size < kFrameHeaderBytes + minfo_length) return;
  zynfuzz::Blocks blocks;
  Connection c(data + kFrameHeaderBytes + minfo_length, size - kFrameHeaderBytes - minfo_length);
  Endpoint r(c, choices);
  r.link.alignment_mask = (uint64_t{1} << (choices[2] % 4)) - 1;
  r.e.state = kReceiveMinfoDone;
  LinkCipher *cipher = nullptr;
  if (choices[0] & 0x40 && make_cipher(&r.amcb, zynfuzz::kToyCipherName, sizeof zynfuzz::kToyCipherName - 1, &cipher) == 0)
    r.link.cipher = cipher;
  memcpy(r.e.header, data, kFrameHeaderBytes);
  memcpy(r.e.message_information, data + kFrameHeaderBytes, minfo_length);

  // The request that went out: conversation 0, sequence 1.
  auto *sent = reinterpret_cast<QCCB *>(blocks.zeroed(sizeof(QCCB)));
  sent->owner = &r.amcb;
  sent->link = &r.link;
  sent->conversation_sequence = 1;
  sent->request_code = kRlinkSend;
  sent->answer_elements = choices[3] % (kMinfoElements + 1);
  sent->minfo.count = static_cast<int16_t>(sent->answer_elements);
  int64_t rooms[kMinfoElements] = {};
  void *offered[kMinfoElements] = {};
  for (int32_t i = 0; i < sent->answer_elements; i++) {
    rooms[i] = (choices[3] >> (2 + 2 * i) & 3) * 7;
    offered[i] = rooms[i] ? blocks.zeroed(static_cast<size_t>(rooms[i])) : nullptr;
    sent->minfo.element[i].answer = offered[i];
    sent->minfo.element[i].answer_length = rooms[i];
    sent->receive_sizes[i] = rooms[i];
  }
  QCCB *table[1] = {sent};
  r.amcb.ccbs = table;
  r.amcb.ccb_count = 1;
  // The block a start takes, and the application it is for.
  auto *start = reinterpret_cast<QCCB *>(blocks.zeroed(sizeof(QCCB)));
  start->index = 1;
  zynfuzz::g_link_world.free_block = start;
  RlinkApplicationRecord application{};
  application.param1_limit = 100;
  application.count_limit = kMinfoElements;
  zynfuzz::g_link_world.application = choices[0] & 0x80 ? nullptr : &application;

  for (size_t steps = 0; r.e.state != kReceiveBetween && r.e.state != kReceiveDiscard && !zynfuzz::g_link_world.severed;
       steps++) {
    REQUIRE(steps <= size);
    // An encrypted block is read whole by the task before it is delivered.
    if (r.e.state == kReceiveSecureBlock) {
      if (readcon(&r.e) >= 2) r.e.state = kReceiveSecureDone;
      continue;
    }
    deliver_request(&r.amcb, &r.e);
  }
  // A request's messages lie in the data received for it; an answer stays
  // in the buffers the request offered, within their rooms.
  for (QCCB *ccb : {sent, start}) {
    const bool request = ccb->request_code == kRlinkStart || ccb->request_code == kRlinkSend;
    for (uint32_t i = 0; request && ccb->message_buffer && i < ccb->segment_count; i++) {
      const MinfoElement &m = ccb->minfo.element[i];
      if (m.message_length <= 0 || !usable_address(m.message)) continue;
      const auto *at = static_cast<const uint8_t *>(m.message);
      REQUIRE(at >= ccb->message_data && at + m.message_length <= ccb->message_data + ccb->received_length);
    }
    if (ccb->message_buffer) vmfree_handler(nullptr, ccb->message_buffer, 0, 0);
  }
  const bool answer = sent->request_code != kRlinkSend && sent->request_code != kRlinkEnd;
  for (int32_t i = 0; answer && i < sent->answer_elements; i++) {
    const MinfoElement &m = sent->minfo.element[i];
    REQUIRE(m.answer == offered[i] && m.answer_length <= rooms[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  constexpr size_t kPrefix = 5;
  if (size < kPrefix) return 0;
  const uint8_t *choices = data + 1;
  zynfuzz::Blocks blocks;
  const auto *wire = static_cast<const uint8_t *>(blocks.copy(data + kPrefix, size - kPrefix));
  const auto length = static_cast<int64_t>(size - kPrefix);
  switch (data[0] % 7) {
    case 0:
      if (length >= kHelloBytes) hello(wire);
      break;
    case 1: xvec(wire, length); break;
    case 2:
      if (length >= kFrameHeaderBytes) header(wire);
      break;
    case 3: minfo(wire, length); break;
    case 4: serve_hello(choices, wire, static_cast<size_t>(length)); break;
    case 5: client_hello(choices, wire, static_cast<size_t>(length)); break;
    default: deliver_frame(choices, wire, static_cast<size_t>(length)); break;
  }
  return 0;
}
