// The sign-on terminal's parsers of host bytes, chosen by the first byte:
//   0: a TN3270 host's stream (telnet layer, records, commands, orders)
//      read through rd3270 in pieces, then the rest of the input typed as
//      a script's text with its key codes; every record the terminal sends
//      and the screen's bookkeeping checked after each step;
//   1: telnet commands for the line terminal, fed to vqtztpr in pieces as
//      its readers do, with the replies checked;
//   2: a typed line's caret pairs.
// Layout for 0: [0][piece length, 0 = all at once][typed bytes at the end]
// then the host's bytes and the typed text. For 1: [1][piece length]
// [terminal options] then the bytes. For 2: [2] then the line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base_gcb.h"
#include "caret_pairs.h"
#include "fuzz_buffers.h"
#include "fuzz_require.h"
#include "memory_pool.h"
#include "options_services.h"
#include "socket_layer.h"
#include "telnet_terminal.h"
#include "tn3270_screen.h"
#include "trace.h"

using namespace zyn::rlink;

namespace {

// The host's side of the connection: what is left to receive, the size of
// each receive, and what the terminal sent.
struct Host {
  const uint8_t *bytes = nullptr;
  size_t left = 0;
  size_t piece = 0;
};
Host host;

bool is_telnet_verb(uint8_t b) { return b >= kWill && b <= kDont; }

// A terminal write is a telnet answer, the attention, or a 3270 record
// ended by IAC EOR with every data byte 0xFF doubled.
void check_sent(const uint8_t *b, int64_t n) {
  REQUIRE(n >= 2 && n <= kScreenSendRoom);
  REQUIRE(b[0] == kIac || (b[n - 2] == kIac && b[n - 1] == kEor));
  if (b[0] == kIac && n == 3) {
    REQUIRE(is_telnet_verb(b[1]));
    return;
  }
  if (b[0] == kIac && n == 2) {
    REQUIRE(b[1] == kBreak);
    return;
  }
  if (b[0] == kIac && b[1] == kSubBegin) {
    REQUIRE(n == 16 && b[n - 2] == kIac && b[n - 1] == kSubEnd);
    return;
  }
  REQUIRE(b[n - 2] == kIac && b[n - 1] == kEor);
  for (int64_t i = 0; i < n - 2; i++)
    if (b[i] == kIac) REQUIRE(b[++i] == kIac);
}

// The map's fields are the counted ones, and both addresses are cells.
void check_screen(const Screen3270 *s) {
  int32_t fields = 0;
  for (uint8_t a : s->attributes) {
    fields += a != 0;
    REQUIRE(a == 0 || (a & kAttributeCell));
  }
  REQUIRE(fields == s->fields);
  REQUIRE((fields > 0) == (s->formatted != 0));
  REQUIRE(s->cursor >= 0 && s->cursor < kScreenCells);
  REQUIRE(s->write_address >= 0 && s->write_address < kScreenCells);
  REQUIRE(s->record_length >= 0 && s->record_length <= kScreenRecordRoom);
  REQUIRE(s->subnegotiation_length >= 0 && s->subnegotiation_length <= kSubnegotiationRoom);
}

void run_screen(const uint8_t *data, size_t size) {
  if (size < 2) return;
  const size_t piece = data[0];
  const size_t typed = data[1] < size - 2 ? data[1] : size - 2;
  data += 2;
  size -= 2;
  zynfuzz::Blocks blocks;
  AMCB *amcb = nullptr;
  auto *link = reinterpret_cast<QLNK *>(blocks.zeroed(sizeof(QLNK)));
  auto *e = reinterpret_cast<SocketElement *>(blocks.zeroed(sizeof(SocketElement)));
  link->script_element = e;
  REQUIRE(open_screen(amcb, link) == 0);
  Screen3270 *s = link->screen;
  host = {static_cast<const uint8_t *>(blocks.copy(data, size - typed)), size - typed, piece};
  while (host.left > 0) {
    int32_t flags = 1;
    REQUIRE(rd3270(amcb, link, e, 0, nullptr, &flags) == 0);
    check_screen(s);
  }
  auto *text = static_cast<char *>(blocks.zeroed(typed + 1));
  memcpy(text, data + size - typed, typed);
  for (size_t i = 0; i < typed; i++)
    if (!text[i]) text[i] = ' ';
  s->keyboard_locked = 0;
  const int32_t rc = type_3270(amcb, link, text);
  REQUIRE(rc == 0 || rc == 1);
  check_screen(s);
  close_screen(amcb, link);
}

void run_telnet_commands(const uint8_t *data, size_t size) {
  if (size < 2) return;
  const size_t piece = data[0] ? data[0] : size;
  const uint8_t options[kTerminalOptionByte + 1] = {0, 0, data[1]};
  data += 2;
  size -= 2;
  // The caller's buffer, as the line terminal's reader keeps it: data bytes
  // are passed over, each command goes to vqtztpr, and a command the piece
  // cut short waits for the next piece while it fits the terminal's line;
  // one longer (a subnegotiation without its end) is passed over up to its
  // end, so that no byte is fed again more than a line's length of times.
  std::vector<uint8_t> held;
  bool skipping = false;
  int32_t flags = 0;
  for (size_t at = 0; at < size;) {
    const size_t n = piece < size - at ? piece : size - at;
    held.insert(held.end(), data + at, data + at + n);
    at += n;
    size_t r = 0;
    if (skipping) {
      while (r + 1 < held.size() && !(held[r] == kIac && held[r + 1] == kSubEnd)) r++;
      if (r + 1 < held.size()) {
        r += 2;
        skipping = false;
      } else {
        // A last IAC may begin the end.
        held.erase(held.begin(), held.end() - (held.back() == kIac ? 1 : 0));
        continue;
      }
    }
    while (r < held.size()) {
      if (held[r] != kIac) {
        r++;
        continue;
      }
      zynfuzz::Blocks blocks;
      const size_t rest = held.size() - r;
      auto *bytes = static_cast<uint8_t *>(blocks.copy(held.data() + r, rest));
      auto *reply = reinterpret_cast<uint8_t *>(blocks.zeroed(kTelnetReplyRoom));
      int32_t eaten = -1, reply_length = -1;
      const int32_t rc =
          vqtztpr(nullptr, options, bytes, static_cast<int32_t>(rest), &eaten, reply, &reply_length, &flags);
      REQUIRE(rc == 0 || rc == kTelnetPartial);
      REQUIRE(eaten >= 0 && static_cast<size_t>(eaten) <= rest);
      REQUIRE(reply_length >= 0 && reply_length <= kTelnetReplyRoom);
      for (int32_t i = 0; i < reply_length;) {
        REQUIRE(reply[i] == kIac && i + 1 < reply_length);
        if (reply[i + 1] == kSubBegin) {
          while (i + 1 < reply_length && !(reply[i] == kIac && reply[i + 1] == kSubEnd)) i++;
          REQUIRE(i + 1 < reply_length);
          i += 2;
        } else {
          REQUIRE(is_telnet_verb(reply[i + 1]) && i + 3 <= reply_length);
          i += 3;
        }
      }
      r += static_cast<size_t>(eaten);
      if (rc == kTelnetPartial) break;
      if (eaten == 0) {
        REQUIRE(rest >= 2 && bytes[1] == kIac);  // a data byte 255
        r += 2;
      }
    }
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(r < held.size() ? r : held.size()));
    if (held.size() >= static_cast<size_t>(kTerminalLineRoom)) {
      held.clear();
      skipping = true;
    }
  }
}

void run_caret_pairs(const uint8_t *data, size_t size) {
  zynfuzz::Blocks blocks;
  auto *line = static_cast<char *>(blocks.copy(data, size));
  const int32_t n = replace_caret_pairs(line, static_cast<int32_t>(size));
  REQUIRE(n >= 0 && static_cast<size_t>(n) <= size);
}

}  // namespace

// What the screen code needs of the rest of the module and the supervisor:
// the host's bytes, every write checked, allocation of exact size, no log.
namespace zyn::rlink {
int32_t vqtzsel(SocketElement *, WqsHandle, int32_t, int32_t *ready) {
  *ready = host.left > 0;
  return 0;
}
int32_t vqtzrd(SocketElement *e, int32_t *received) {
  size_t n = host.piece ? host.piece : host.left;
  if (n > host.left) n = host.left;
  if (n > static_cast<size_t>(e->receive_count)) n = static_cast<size_t>(e->receive_count);
  memcpy(e->receive_pointer, host.bytes, n);
  host.bytes += n;
  host.left -= n;
  *received = static_cast<int32_t>(n);
  return 0;
}
int32_t vqtzwr(SocketElement *e) {
  check_sent(e->send_pointer, e->send_count);
  return 0;
}
int32_t read_exact(SocketElement *, uint8_t *, int64_t) { return -1; }
int32_t wztxatoe(void *, int32_t length) { return length; }
int32_t wztxetoa(void *, int32_t length) { return length; }
}  // namespace zyn::rlink

namespace {
GCB no_services{};  // no pool of its own, no message vector
}  // namespace
extern "C" {
GCB *v_global_gcb_anchor = &no_services;
void *vmalloc_handler(MemoryPool *, uint64_t length, int32_t) { return calloc(1, length); }
void vmfree_handler(MemoryPool *, void *block, uint64_t, int32_t) { free(block); }
void *vqtdlog(void *record, const char *, ...) { return record; }
void wynever(int32_t code, const char *module, const char *text) {
  fprintf(stderr, "wynever %x %s: %s\n", static_cast<unsigned>(code), module, text);
  abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0:
      run_screen(data + 1, size - 1);
      break;
    case 1:
      run_telnet_commands(data + 1, size - 1);
      break;
    default:
      run_caret_pairs(data + 1, size - 1);
      break;
  }
  return 0;
}
