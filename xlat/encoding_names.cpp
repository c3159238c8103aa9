// Names of encodings: a name of a given kind (slot 7), the name of one kind
// that goes with a name of another (slot 13), the short name a data set
// keeps (slot 27) and the names database products use (slot 25). All read
// the descriptors of the session's encoding table.
#include <cstring>

#include "database_names.h"
#include "encoding_table.h"
#include "rc.h"
#include "rc_util.h"
#include "xlat_converters.h"

using zyn::xlat::descriptor;
using zyn::xlat::kBadArgument;
using zyn::xlat::name_field;
using zyn::xlat::NameField;

namespace {

constexpr int32_t kLastRow = 207;  // the table's last row, nameless
constexpr char kDefault[] = "default";
constexpr int32_t kDefaultLength = 7;

bool has_kind(int32_t kind) { return kind >= 1 && kind <= zyn::xlat::kNameKinds; }

}  // namespace

extern "C" {

int32_t wztxxref(int32_t given, const char *name, int32_t length, int32_t wanted, const char **out,
                 int32_t *out_length) {
  if (out) *out = nullptr;
  if (out_length) *out_length = 0;
  if (length <= 0 || !name || !has_kind(given)) return kBadArgument;
  for (int32_t id = 0; id < zyn::xlat::kNamedDescriptors; ++id) {
    const EncodingDescriptor *d = descriptor(id);
    if (!d) break;
    const NameField f = name_field(d, given);
    if (f.length <= 0 || f.length != length || !zyn::xlat::caseless_equal(f.text, name, length)) continue;
    const NameField w = name_field(d, wanted);
    if (out) *out = w.text;
    if (out_length) *out_length = w.text ? w.length : 0;
    return 0;
  }
  return 0;
}

int32_t wztxcnm(int32_t id, int32_t kind, char *buffer, int32_t *length) {
  if (!length || *length < 0) return WZ_BUFFER_TOO_SMALL;
  if (id == 0 && zyn::xlat::session_block()) id = zyn::xlat::session_block()->session_encoding;
  const EncodingDescriptor *d = descriptor(id);
  if (!d) return WZ_NO_SUCH_NAME;
  if (kind == 1 || kind == 2 || kind == 3 || kind == 5 || kind == 6 || kind == 10) {
    const NameField f = name_field(d, kind);
    if (*length < f.length) return WZ_BUFFER_TOO_SMALL;
    // A short name is copied as its four characters (a three-letter name
    // with its blank) as far as the buffer holds them.
    const int32_t n = kind == 1 ? (*length < 4 ? *length : 4) : f.length;
    if (n > 0) memcpy(buffer, f.text, static_cast<size_t>(n));
    *length = f.length;
    return 0;
  }
  const char *text = nullptr;
  int32_t n = 0;
  if (d->ce_name_length > 0) wztxxref(4, d->ce_name, d->ce_name_length, kind, &text, &n);
  if (!text || n <= 0) {
    *length = 0;
    return WZ_NO_SUCH_NAME;
  }
  if (n > *length) {
    memcpy(buffer, text, static_cast<size_t>(*length));
    return WZ_BUFFER_TOO_SMALL;
  }
  memcpy(buffer, text, static_cast<size_t>(n));
  *length = n;
  return 0;
}

int32_t wztxdkm(int32_t kind, int32_t id, char *buffer, int32_t *length) {
  if (static_cast<uint32_t>(id) > kLastRow) return WZ_NO_SUCH_NAME;
  if (static_cast<uint32_t>(kind) > 1) return WZ_NO_DIGITS;  // 0x8000200A: the kind is only checked
  const EncodingDescriptor *d = descriptor(id, kLastRow + 1);
  if (!d || !buffer || !length) return WZ_NO_SUCH_NAME;
  const int32_t room = *length > 0 ? *length : 0;
  memset(buffer, ' ', static_cast<size_t>(room));
  const bool single = d->klass == kClassSingle;
  const bool unnamed = !memcmp(d->short_name, "    ", 4) || d->short_name[0] == '\0';
  // A single-byte encoding with a name is its four characters; any other
  // is "default". What does not fit is cut at the room, never written past.
  const char *text = single && !unnamed ? d->short_name : kDefault;
  const int32_t n = single && !unnamed ? 4 : kDefaultLength;
  if (room < (single ? 4 : kDefaultLength)) {
    memcpy(buffer, d->short_name, static_cast<size_t>(room));  // less than the field's 8 bytes
    return WZ_TARGET_TOO_SMALL;
  }
  if (room < n) {
    memcpy(buffer, text, static_cast<size_t>(room));
    return WZ_TARGET_TOO_SMALL;
  }
  memcpy(buffer, text, static_cast<size_t>(n));
  *length = n;
  return 0;
}

int32_t wztxc2db(int32_t id, int32_t vocabulary, char *buffer) {
  const char *name = zyn::xlat::database_name(id, vocabulary);
  if (!name || !buffer) return WZ_NO_SUCH_NAME;
  memcpy(buffer, name, strlen(name) + 1);  // the first name of that vocabulary, terminated
  return 0;
}

}  // extern "C"
