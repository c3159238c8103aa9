// Encoding ids from names and keywords (slot 6), and the facts of an id:
// the session encoding (8), class and flags (10), script family (24) and
// Windows code page (5).
#include <cstring>

#include "base_gcb.h"
#include "encoding_table.h"
#include "keyword_trie.h"
#include "rc.h"
#include "rc_common.h"
#include "rc_util.h"
#include "xlat_converters.h"

using zyn::xlat::descriptor;
using zyn::xlat::kBadArgument;
using zyn::xlat::NameField;

namespace {

constexpr int32_t kLongestName = 32;
constexpr int32_t kUtf16Le = 25, kUtf16Be = 24, kUtf32Le = 27, kUtf32Be = 26;
// Keyword codes: the session's host encoding, the locale's default of a
// platform kind (209-214), the ISO-2022 form of the double-byte language.
constexpr int32_t kKeySystem = 208, kKeyIso2022 = 215;
constexpr int32_t kKeyPlatformKind[6] = {1, 0, 5, 3, 7, 6};  // EBCDIC, ISO, MACINTOSH, OPEN EDITION, PCOEM, WINDOWS

// The string services' session context and family requests.
constexpr int kSlotInformation = 19, kSlotFamily = 79;
constexpr int32_t kSessionContext = 7;
constexpr int32_t kLastFamily = 24, kUtf8 = 20;
using SessionInformation = int32_t (*)(void **, int32_t, DoubleByteSession *, ExtensionBlock *);
using FamilyEncoding = int32_t (*)(void *, int32_t);

// The default encoding of platform kind `kind` in the session locale's row.
int32_t locale_default(int32_t kind) {
  const TranscodingBlock *b = zyn::xlat::session_block();
  if (!b) return 0;
  for (const LocaleRow &r : b->locales)
    if (r.locale_id == b->locale_id) return r.entries[kind].default_encoding;
  return 0;
}

// A family keyword (a value below 24 other than UTF-8) in a double-byte
// session: the encoding it stands for there, as the string services say
// (their session context, request 7 of slot 19, then slot 79); the
// keyword's own value when they are not loaded or answer 0.
int32_t family_in_session(int32_t v) {
  const DoubleByteSession *session = zyn::xlat::double_byte_session();
  if (v >= kLastFamily || v == kUtf8 || !session) return v;
  void **services = zyn::xlat::string_services();
  if (!services || !services[kSlotInformation] || !services[kSlotFamily]) return v;
  void *context = nullptr;
  GCB *gcb = v_global_gcb_anchor;
  auto information = reinterpret_cast<SessionInformation>(services[kSlotInformation]);
  if (information(&context, kSessionContext, const_cast<DoubleByteSession *>(session), gcb->extension_block) != 0)
    return v;
  const int32_t e = reinterpret_cast<FamilyEncoding>(services[kSlotFamily])(context, v);
  return e ? e : v;
}

int32_t keyword(const uint8_t *key, int32_t length) {
  const int32_t v = zyn::xlat::dalookup(key, length, &zyn::xlat::ceikeyDA);
  const TranscodingBlock *b = zyn::xlat::session_block();
  if (v == kKeySystem) return b ? b->host_encoding : 0;
  if (v > kKeySystem && v < kKeyIso2022) return locale_default(kKeyPlatformKind[v - kKeySystem - 1]);
  if (v == kKeyIso2022) return zyn::xlat::session_iso2022();
  return v ? family_in_session(v) : 0;
}

}  // namespace

extern "C" {

// Upper-cases n bytes in place through the session's table.
void wzstup2(uint8_t *bytes, int32_t n) {
  for (int32_t i = 0; i < n; ++i) bytes[i] = zyn::xlat::upper_byte(bytes[i]);
}

int32_t wztxcei(int32_t kind, const char *name, int32_t length, int32_t *out) {
  if (length > kLongestName || length < 0 || (length > 0 && !name) || !out) return WZ_NO_SUCH_NAME;
  if (kind < 0 || kind > zyn::xlat::kNameKinds) return RC_NOT_AVAILABLE;
  uint8_t work[kLongestName];
  if (length > 0) memcpy(work, name, static_cast<size_t>(length));
  wzstup2(work, length);
  if (kind == 0) {
    *out = keyword(work, length);
    return *out ? 0 : WZ_NO_SUCH_NAME;
  }
  for (int32_t id = 0; id < zyn::xlat::kNamedDescriptors; ++id) {
    const EncodingDescriptor *d = descriptor(id);
    if (!d) break;
    const NameField f = zyn::xlat::name_field(d, kind);
    const int32_t stored = static_cast<int32_t>(strnlen(f.text, static_cast<size_t>(f.width)));
    if (stored != length || !zyn::xlat::caseless_equal(f.text, reinterpret_cast<const char *>(work), length)) continue;
    // The little-endian Unicode names fold to the big-endian ids.
    *out = d->id == kUtf16Le ? kUtf16Be : d->id == kUtf32Le ? kUtf32Be : d->id;
    return 0;
  }
  return WZ_NO_SUCH_NAME;
}

int32_t wztxgcei(int32_t *out) {
  const TranscodingBlock *b = zyn::xlat::session_block();
  if (!out) return kBadArgument;
  *out = b ? b->session_encoding : 0;
  return 0;
}

int32_t wztxtyp(int32_t id, EncodingType *out) {
  if (!out) return kBadArgument;
  const EncodingDescriptor *d = descriptor(id, kEncodingRows);
  if (!d) return WZ_NO_SUCH_NAME;
  *out = {id, d->klass, d->flags};
  return 0;
}

int32_t wztxc2ug(int32_t id, int32_t *out) {
  if (!out) return WZ_NO_SUCH_NAME;
  *out = 0;
  for (int32_t i = 0; i < zyn::xlat::kNamedDescriptors; ++i) {
    const EncodingDescriptor *d = descriptor(i);
    if (!d) break;
    if (d->id == id) {
      *out = d->family;
      return 0;
    }
  }
  return WZ_NO_SUCH_NAME;
}

int32_t wztxc2wc(int32_t id, int32_t *out) {
  if (!out) return kBadArgument;
  *out = 0;
  for (int32_t i = 0; i < zyn::xlat::kNamedDescriptors; ++i) {
    const EncodingDescriptor *d = descriptor(i);
    if (!d) break;
    if (d->id != id) continue;
    // The kind-8 text as a decimal number; empty or not a number leaves 0.
    const NameField f = zyn::xlat::name_field(d, 8);
    const int32_t n = f.length < f.width ? f.length : f.width;
    int64_t value = 0;
    for (int32_t k = 0; k < n; ++k) {
      if (f.text[k] < '0' || f.text[k] > '9') return 0;
      value = value * 10 + (f.text[k] - '0');
    }
    *out = static_cast<int32_t>(static_cast<uint32_t>(value));
    return 0;
  }
  return kBadArgument;
}

}  // extern "C"
