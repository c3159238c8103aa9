// Names of encodings (slot 7): a name of a given kind, read from the
// encoding descriptors that the utility services keep in the session
// transcoding block.
#include <cstddef>
#include <cstring>

#include "base_gcb.h"
#include "rc_util.h"
#include "util_transcoding.h"
#include "xlat_converters.h"

namespace {

// One name field of a descriptor: NUL-padded text and its stored length.
struct NameField {
  const char *text;
  int32_t length;
};

// The block's own record: the module reads the block by position, the
// positions those of the utility services' declaration.
using DescriptorView = EncodingDescriptor;

// Where the block keeps the session encoding and the 208 descriptors.
constexpr size_t kSessionEncodingOffset = offsetof(TranscodingBlock, session_encoding);
constexpr size_t kEncodingTableOffset = offsetof(TranscodingBlock, encodings);
constexpr int32_t kDescriptors = 207;  // ids 0 to 206 carry names

const uint8_t *block() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb ? reinterpret_cast<const uint8_t *>(gcb->transcoding_block) : nullptr;
}

const DescriptorView *descriptor(int32_t id) {
  const uint8_t *b = block();
  if (!b || id < 0 || id >= kDescriptors) return nullptr;
  return reinterpret_cast<const DescriptorView *>(b + kEncodingTableOffset) + id;
}

NameField field(const DescriptorView *d, int32_t kind) {
  switch (kind) {
    case 1: return {d->short_name, d->short_name_length};
    case 2: return {d->name, d->name_length};
    case 3: return {d->long_description, d->long_description_length};
    case 4: return {d->ce_name, d->ce_name_length};
    case 5: return {d->iana_name, d->iana_name_length};
    case 6: return {d->iana_name2, d->iana_name2_length};
    case 7: return {d->ccsid, d->ccsid_length};
    case 8: return {d->windows_cp, d->windows_cp_length};
    case 9: return {d->java_name, d->java_name_length};
    case 10: return {d->description, d->description_length};
    default: return {nullptr, 0};
  }
}

uint8_t upper(uint8_t c) {
  GCB *gcb = v_global_gcb_anchor;
  if (gcb && gcb->upcase_table) return gcb->upcase_table[c];
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

bool caseless_equal(const char *a, const char *b, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (upper(static_cast<uint8_t>(a[i])) != upper(static_cast<uint8_t>(b[i]))) return false;
  return true;
}

// The field of kind `wanted` of the first descriptor whose field of kind
// `given` equals the name without regard to case.
NameField cross_reference(int32_t given, const char *name, int32_t length, int32_t wanted) {
  for (int32_t id = 0; id < kDescriptors; ++id) {
    const DescriptorView *d = descriptor(id);
    if (!d) break;
    NameField f = field(d, given);
    if (f.length > 0 && f.length == length && caseless_equal(f.text, name, length)) return field(d, wanted);
  }
  return {nullptr, 0};
}

}  // namespace

extern "C" int32_t wztxcnm(int32_t id, int32_t kind, char *buffer, int32_t *length) {
  if (!length || *length < 0) return WZ_BUFFER_TOO_SMALL;
  if (id == 0 && block()) memcpy(&id, block() + kSessionEncodingOffset, sizeof id);
  const DescriptorView *d = descriptor(id);
  if (!d) return WZ_NO_SUCH_NAME;
  if (kind == 1 || kind == 2 || kind == 3 || kind == 5 || kind == 6 || kind == 10) {
    NameField f = field(d, kind);
    if (*length < f.length) return WZ_BUFFER_TOO_SMALL;
    // A short name is copied as its four characters (a three-letter name
    // with its blank) as far as the buffer holds them.
    const int32_t n = kind == 1 ? (*length < 4 ? *length : 4) : f.length;
    if (n > 0) memcpy(buffer, f.text, static_cast<size_t>(n));
    *length = f.length;
    return 0;
  }
  NameField f = d->ce_name_length > 0 ? cross_reference(4, d->ce_name, d->ce_name_length, kind) : NameField{};
  if (!f.text || f.length <= 0) {
    *length = 0;
    return WZ_NO_SUCH_NAME;
  }
  if (f.length > *length) {
    memcpy(buffer, f.text, static_cast<size_t>(*length));
    return WZ_BUFFER_TOO_SMALL;
  }
  memcpy(buffer, f.text, static_cast<size_t>(f.length));
  *length = f.length;
  return 0;
}
