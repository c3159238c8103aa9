// Stand-in for ZYNBRAE, the password-decoding module of destination 507.
// It reads one encoding of its own: the marker "{zb64}" followed by the
// text in base64 (RFC 4648 alphabet, padded to whole quads). Anyone can
// read such a text back; it only keeps a password from being stored as
// typed.
//
// Slot 34: braedec(pool, text, length, &decoded, &decoded length) -> 0 with
// the decoded text allocated from the kernel pool given, or 0x8000080B for
// a text that is not in this encoding (nothing is allocated then).
#include <cstdint>
#include <cstring>

#include "module_standin.h"
#include "qkrn.h"
#include "rc_common.h"

namespace {

constexpr int kDestination = 507;
constexpr int kSlots = 35;
constexpr int kSlotDecode = 34;
constexpr char kMarker[] = "{zb64}";
constexpr int32_t kMarkerLength = sizeof kMarker - 1;

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes `length` base64 characters (a multiple of 4) into `out`; the
// bytes made, or -1 for a character outside the alphabet or misplaced padding.
int32_t decode_base64(const char *in, int32_t length, uint8_t *out) {
  int32_t made = 0;
  for (int32_t i = 0; i < length; i += 4) {
    const bool last = i + 4 == length;
    const int pad = (in[i + 3] == '=') + (in[i + 2] == '=' && in[i + 3] == '=');
    if (pad && !last) return -1;
    int v[4];
    for (int k = 0; k < 4 - pad; k++)
      if ((v[k] = sextet(in[i + k])) < 0) return -1;
    for (int k = 4 - pad; k < 4; k++) v[k] = 0;
    const uint32_t quad = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    out[made++] = static_cast<uint8_t>(quad >> 16);
    if (pad < 2) out[made++] = static_cast<uint8_t>(quad >> 8);
    if (pad < 1) out[made++] = static_cast<uint8_t>(quad);
  }
  return made;
}

int32_t braedec(TKPool *pool, const char *text, int32_t length, char **decoded, int32_t *decoded_length) {
  if (!pool || !text || !decoded || !decoded_length || length < kMarkerLength) return RC_NOT_AVAILABLE;
  if (memcmp(text, kMarker, kMarkerLength) != 0) return RC_NOT_AVAILABLE;
  const char *body = text + kMarkerLength;
  const int32_t body_length = length - kMarkerLength;
  if (body_length == 0 || body_length % 4 != 0) return RC_NOT_AVAILABLE;
  const int32_t room = body_length / 4 * 3;
  auto *out = static_cast<uint8_t *>(pool->allocate(pool, static_cast<uint64_t>(room), 0));
  if (!out) return RC_NOT_AVAILABLE;
  const int32_t made = decode_base64(body, body_length, out);
  if (made < 0) {
    explicit_bzero(out, static_cast<size_t>(room));
    pool->free(pool, out, static_cast<uint64_t>(room));
    return RC_NOT_AVAILABLE;
  }
  *decoded = reinterpret_cast<char *>(out);
  *decoded_length = made;
  return 0;
}

StandinVector<kDestination, kSlots> g_vector;

int32_t enter(void *, void *) {
  g_vector.reset();
  g_vector.put(kSlotDecode, &braedec);
  return g_vector.publish();
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNBRAE = zyn_component("zynbrae ", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNBRAE);
