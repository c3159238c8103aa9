// The session's encoding table as the name routines read it.
#include "encoding_table.h"

#include "base_gcb.h"
#include "boot_images.h"

namespace zyn::xlat {
namespace {

constexpr int32_t kStringServices = 4;

}  // namespace

// Nothing is cached: the block is read through the global anchor on each call, so callers test the
// result for null every time.
TranscodingBlock *session_block() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb ? gcb->transcoding_block : nullptr;
}

// The table's own size caps whatever limit a caller passes. The default limit hides row 207, which
// wztxdkm reaches by passing 208. A negative id gives null, so wztxw2s4 can pass on the -1 of
// platform_encoding unchecked.
const EncodingDescriptor *descriptor(int32_t id, int32_t limit) {
  TranscodingBlock *b = session_block();
  if (!b || id < 0 || id >= limit || id >= kEncodingRows) return nullptr;
  return &b->encodings[id];
}

// The text points into the descriptor itself and is not copied. For kinds 1 to 10, d must not be
// null.
NameField name_field(const EncodingDescriptor *d, int32_t kind) {
  switch (kind) {
    case 1: return {d->short_name, d->short_name_length, sizeof d->short_name};
    case 2: return {d->name, d->name_length, sizeof d->name};
    case 3: return {d->long_description, d->long_description_length, sizeof d->long_description};
    case 4: return {d->ce_name, d->ce_name_length, sizeof d->ce_name};
    case 5: return {d->iana_name, d->iana_name_length, sizeof d->iana_name};
    case 6: return {d->iana_name2, d->iana_name2_length, sizeof d->iana_name2};
    case 7: return {d->ccsid, d->ccsid_length, sizeof d->ccsid};
    case 8: return {d->windows_cp, d->windows_cp_length, sizeof d->windows_cp};
    case 9: return {d->java_name, d->java_name_length, sizeof d->java_name};
    case 10: return {d->description, d->description_length, sizeof d->description};
    default: return {nullptr, 0, 0};
  }
}

// A session table, when present, decides for all 256 values. Without it only a to z change, so
// 0x61 becomes 0x41 and 0xE1 stays.
uint8_t upper_byte(uint8_t c) {
  GCB *gcb = v_global_gcb_anchor;
  if (gcb && gcb->upcase_table) return gcb->upcase_table[c];
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

// With n of 0 or less the answer is true, so wztxxref compares the lengths first.
bool caseless_equal(const char *a, const char *b, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (upper_byte(static_cast<uint8_t>(a[i])) != upper_byte(static_cast<uint8_t>(b[i]))) return false;
  return true;
}

void **string_services() {
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->dest_table) return nullptr;
  auto **v = static_cast<void **>(g->dest_table[kStringServices]);
  // A destination not loaded yet holds the demand loader's words, which a
  // module cannot call without a stub's call tag.
  if (!v || demand_loader_vector(g, v)) return nullptr;
  return v;
}

const DoubleByteSession *double_byte_session() {
  GCB *gcb = v_global_gcb_anchor;
  ExtensionBlock *x = gcb ? gcb->extension_block : nullptr;
  auto *s = x ? static_cast<const DoubleByteSession *>(x->word[kExtensionWordDoubleByte]) : nullptr;
  return s && s->active ? s : nullptr;
}

int32_t session_iso2022() {
  const DoubleByteSession *s = double_byte_session();
  if (!s) return 0;
  const EncodingDescriptor *d = descriptor(s->encoding);
  // An encoding without a descriptor counts as family 0 and so ends in the default, 0.
  switch (d ? d->family : 0) {
    case 28: return 167;  // Japanese
    case 29: return 168;  // Korean
    case 32: return 169;  // simplified Chinese
    case 31: return 172;  // traditional Chinese
    default: return 0;
  }
}

}  // namespace zyn::xlat
