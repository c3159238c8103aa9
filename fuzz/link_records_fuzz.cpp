// The remote link's records as a partner sends them, under fuzzing: the
// 184-byte hello, the exchange vector (long, or short through the
// data-representation stand-in), the 48-byte frame header and the message
// description of any count. Each is read from an exact-size block and
// written back: what was read must come back as it was sent. Layout:
// [record] then its bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion.h"
#include "framing.h"
#include "fuzz_buffers.h"
#include "fuzz_require.h"
#include "hello_record.h"
#include "send_receive.h"

using namespace zyn::rlink;

// The record files are compiled here by themselves: the representation
// services are the stand-in's, called directly; the scrambler and the
// debug settings are never reached by the readers.
extern "C" {
int32_t wzxv829_DEST_2_12(uint8_t *old_rep, uint8_t *rep, int64_t second, int64_t reserved) {
  return zynkob::wzxv829(old_rep, rep, second, reserved);
}
int32_t wzxv928_DEST_2_13(const uint8_t *rep, uint8_t *old_rep, int64_t second, int64_t reserved) {
  return zynkob::wzxv928(rep, old_rep, second, reserved);
}
int32_t wiinstl(int64_t, const char *, int32_t) { abort(); }
int32_t zscode_DEST_428_4(uint32_t, uint32_t, const uint8_t *, int32_t, int32_t, uint8_t *, int32_t *) { abort(); }
int32_t vqtdnum(const char *, int32_t) { abort(); }
}

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  zynfuzz::Blocks blocks;
  const auto *wire = static_cast<const uint8_t *>(blocks.copy(data + 1, size - 1));
  const auto length = static_cast<int64_t>(size - 1);
  switch (data[0] % 4) {
    case 0:
      if (length >= kHelloBytes) hello(wire);
      break;
    case 1: xvec(wire, length); break;
    case 2:
      if (length >= kFrameHeaderBytes) header(wire);
      break;
    default: minfo(wire, length); break;
  }
  return 0;
}
