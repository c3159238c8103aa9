// Translators through the session tables of the transcoding block, the
// copy into the session's code page, and the two transcoding hooks.
#include <cstring>

#include "transcoding_internal.h"
#include "util_services.h"

namespace zyn::util {
namespace {

void *main_context() {
  const TxNeighbours &n = tx_neighbours();
  return n.main_context ? n.main_context() : nullptr;
}

// Translates through one of the block's session tables: a room below the
// length translates only the room and answers WZ_TARGET_TOO_SMALL.
int32_t through_table(const uint8_t *table, const void *source, int64_t length, void *target, int64_t *room) {
  if (length < 0 || !room) return WZ_INVALID_WIDTH;
  const int64_t fits = *room < 0 ? 0 : (*room < length ? *room : length);
  const uint8_t *in = static_cast<const uint8_t *>(source);
  WorkArea copy(main_context(), in != target && overlaps(source, fits, target, fits) ? fits : 0);
  if (in != target && overlaps(source, fits, target, fits)) {
    if (!copy.data()) return RC_NOMEM;
    memcpy(copy.data(), in, static_cast<size_t>(fits));
    in = copy.data();
  }
  uint8_t *out = static_cast<uint8_t *>(target);
  for (int64_t i = 0; i < fits; ++i) out[i] = table ? table[in[i]] : in[i];
  if (fits < length) return WZ_TARGET_TOO_SMALL;
  *room = length;
  return 0;
}

}  // namespace
}  // namespace zyn::util

using namespace zyn::util;

extern "C" {

int32_t wztxcm2s(const void *source, int64_t length, void *target, int64_t *room) {
  TranscodingBlock *tb = transcoding_block();
  return through_table(tb ? tb->ascii_to_session : nullptr, source, length, target, room);
}

int32_t wztxcp2s(const void *source, int64_t length, void *target, int64_t *room) {
  TranscodingBlock *tb = transcoding_block();
  return through_table(tb ? tb->base_to_session : nullptr, source, length, target, room);
}

// The literal comes back unchanged and nothing is translated: a translation
// into a work copy that is freed before returning could never reach the
// caller, and a literal may lie in read-only storage.
const char *wztxlit(const char *text, int32_t which) {
  (void)which;
  return text;
}

int32_t wztxm2cp(int32_t from, const void *source, int32_t length, void *target, int32_t *room) {
  if (length < 0 || !room) return WZ_INVALID_WIDTH;
  if (wztxsam(from, kEncAscii) != 0 || (from != kEncUcs2Be && from != kEncUcs2Le)) {
    int64_t r = *room;
    const int32_t rc = copy_bytes(main_context(), source, length, target, &r, nullptr);
    if (rc == 0) *room = length;
    return rc;
  }
  TranscodingBlock *tb = transcoding_block();
  // In a double-byte session the session's code page for UCS-2 text is
  // ASCII: the double-byte characters are not the pivot's to write.
  const bool dbcs = vz_double_byte_session() != nullptr;
  Transcoder t{};
  t.options = 2;
  t.substitution = 26;
  t.owner = main_context();
  t.from = from;
  t.to = dbcs || !tb ? kEncAscii : tb->session_encoding;
  int64_t r = *room < 0 ? 0 : *room;
  const int32_t rc = vztxtr(&t, source, length, target, &r);
  *room = static_cast<int32_t>(r);
  return rc;
}

int32_t wztxdotr(void) { return 0; }
int32_t wztxdods(void) { return 0; }

}  // extern "C"
