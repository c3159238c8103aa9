// Stand-in for ZSCODE, the scrambler of destination 428: a keyed,
// reversible scrambling of bytes with a key pair both ends share. It hides
// bytes from a casual look only; whoever knows the pair reads them.
//
// Slot 4: (key 1, key 2, input, input length, direction 0 scramble or 1
// unscramble, output, &output length: room in, bytes out) -> 0, or
// 0x8000080B for a bad call or too little room. The scrambled form of n
// bytes is 2 + n + max(n / 2 - 1, 0) bytes: a 16-bit big-endian count n,
// the n bytes each XORed with a key stream, and the filler bytes of the
// stream. Unscrambling reads the count and gives back n bytes.
#include <cstdint>

#include "module_standin.h"
#include "rc_common.h"

namespace {

constexpr int kDestination = 428;
constexpr int kSlots = 5;
constexpr int kSlotScramble = 4;
constexpr int32_t kLongestInput = 65535;

// The key stream: xorshift64 from the key pair.
struct Stream {
  uint64_t state;
  Stream(uint32_t k1, uint32_t k2) : state((uint64_t{k1} << 32 | k2) ^ 0x9E3779B97F4A7C15ull) {
    if (state == 0) state = 1;
  }
  uint8_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint8_t>(state >> 24);
  }
};

int32_t zscode(uint32_t key1, uint32_t key2, const uint8_t *in, int32_t in_length, int32_t direction, uint8_t *out,
               int32_t *out_length) {
  if (!in || !out || !out_length || in_length < 0 || in_length > kLongestInput || *out_length < 0)
    return RC_NOT_AVAILABLE;
  Stream ks(key1, key2);
  if (direction == 0) {
    // One or no byte still takes the whole count.
    const int32_t filler = in_length / 2 > 1 ? in_length / 2 - 1 : 0;
    const int32_t total = 2 + in_length + filler;
    if (total > *out_length) return RC_NOT_AVAILABLE;
    out[0] = static_cast<uint8_t>(in_length >> 8);
    out[1] = static_cast<uint8_t>(in_length);
    for (int32_t i = 0; i < in_length; i++) out[2 + i] = in[i] ^ ks.next();
    for (int32_t i = 2 + in_length; i < total; i++) out[i] = ks.next();
    *out_length = total;
    return 0;
  }
  if (direction != 1 || in_length < 2) return RC_NOT_AVAILABLE;
  const int32_t n = in[0] << 8 | in[1];
  if (2 + n > in_length || n > *out_length) return RC_NOT_AVAILABLE;
  for (int32_t i = 0; i < n; i++) out[i] = in[2 + i] ^ ks.next();
  *out_length = n;
  return 0;
}

StandinVector<kDestination, kSlots> g_vector;

int32_t enter(void *, void *) {
  g_vector.reset();
  g_vector.put(kSlotScramble, &zscode);
  return g_vector.publish();
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZSCODE = zyn_component("zscode  ", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZSCODE);
