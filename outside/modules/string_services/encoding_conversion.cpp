// The string services' encodings (slots 14, 77 and 80). They know
// Shift_JIS, EUC-JP, UTF-8 and the UTF-16 forms and give each a code of
// their own, all in one family (first code 1), so between two of these the
// supervisor hands the converter two codes; for the Unicode forms the codes
// are the ones it looks for when it cuts output short (20 UTF-8, 19
// big-endian UTF-16). The bytes are converted by a pipeline of the
// national-language extension, as the supervisor's own converters do.
#include "base_gcb.h"
#include "nls.h"
#include "qkrn.h"
#include "rc_nls.h"
#include "routines.h"

namespace standin {
namespace {

constexpr int32_t kFamily = 1;

struct Known {
  int32_t encoding;
  int32_t code;
  int32_t converted_as;  // the encoding the extension converts the code's bytes as
};
// UTF-16 (19) is taken as big-endian without a byte-order mark, as its
// big-endian row (24) is: both share code 19.
constexpr Known kKnown[] = {
    {138, 138, 138},  // Shift_JIS
    {134, 134, 134},  // EUC-JP
    {20, 20, 20},     // UTF-8
    {19, 19, 24},     // UTF-16
    {24, 19, 24},     // UTF-16BE
    {25, 25, 25},     // UTF-16LE
};

const Known *by_encoding(int32_t encoding) {
  for (const Known &k : kKnown)
    if (k.encoding == encoding) return &k;
  return nullptr;
}

// Codes equal the encoding ids of their first row, and the supervisor
// passes encoding ids instead when either mapping failed: a value that is
// no code of the services is taken as an encoding id, so every pair the
// extension converts is converted here too.
constexpr int32_t kLastEncoding = 207;
int32_t converted_as(int32_t code) {
  for (const Known &k : kKnown)
    if (k.code == code) return k.converted_as;
  return code >= 0 && code <= kLastEncoding ? code : -1;
}

NLSExtension *extension() {
  const GCB *g = v_global_gcb_anchor;
  TKHandle *h = g ? g->tk_handle : nullptr;
  return nls_extension(h);
}

}  // namespace

int32_t encoding_codes(int32_t encoding, int32_t *first, int32_t *second) {
  const Known *k = by_encoding(encoding);
  if (!k) return 1;
  if (first) *first = kFamily;
  if (second) *second = k->code;
  return 0;
}

int32_t equivalent(int32_t a, int32_t b) {
  const Known *ka = by_encoding(a), *kb = by_encoding(b);
  return ka && kb && ka->code == kb->code ? 1 : 0;
}

// The bytes written, or -1 when the pair or the arguments cannot be
// converted. A room too short for the whole output takes the whole
// characters that fit, and their length is the answer.
int64_t convert(const void *source, int64_t length, void *target, int64_t room, int32_t from, int32_t to, int64_t) {
  if (length < 0 || room < 0 || (length > 0 && !source) || (room > 0 && !target)) return -1;
  const int32_t a = converted_as(from), b = converted_as(to);
  if (a < 0 || b < 0) return -1;
  if (length == 0) return 0;
  NLSExtension *nls = extension();
  TranscodePipeline *tp = nls && nls->NLSTPCreate ? nls->NLSTPCreate(nls, a, b, 0, nullptr) : nullptr;
  if (!tp) return -1;
  uint64_t written = 0;
  const TKStatus st = tp->transcode(tp, source, static_cast<uint64_t>(length), target, static_cast<uint64_t>(room),
                                    &written, 0);
  nls->NLSTPDestroy(tp);
  if (st != TK_OK && st != NLS_S_CONVERTED && st != NLS_S_SUBSTITUTED && st != NLS_E_TARGET_FULL) return -1;
  return written > static_cast<uint64_t>(room) ? -1 : static_cast<int64_t>(written);
}

}  // namespace standin
