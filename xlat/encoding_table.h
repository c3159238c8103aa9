// What the encoding-name routines share: the session's encoding table
// (the descriptors of the utility services' transcoding block, ids 0 to
// 206 carrying names), a descriptor's name field by kind, and the caseless
// comparison through the session's upper-case table.
#pragma once
#include <cstdint>

#include "rc.h"
#include "util_services.h"
#include "util_transcoding.h"

namespace zyn::xlat {

constexpr int32_t kNamedDescriptors = 207;  // ids 0 to 206 carry names
constexpr int32_t kNameKinds = 10;          // name kinds 1 to 10

// One name field of a descriptor: NUL-padded text, its stored length and
// its width.
struct NameField {
  const char *text;
  int32_t length;
  int32_t width;
};

// The session's transcoding block; null before the utility services made it.
TranscodingBlock *session_block();
// Descriptor `id` (0 to `limit` - 1) of the session's table, else null.
const EncodingDescriptor *descriptor(int32_t id, int32_t limit = kNamedDescriptors);
// The name field of kind 1 to 10; {null, 0, 0} for another kind.
NameField name_field(const EncodingDescriptor *d, int32_t kind);
// The session's upper-case form of a byte.
uint8_t upper_byte(uint8_t c);
// Equal without regard to case, n bytes each.
bool caseless_equal(const char *a, const char *b, int32_t n);
// The session's double-byte record when it is active, else null.
const DoubleByteSession *double_byte_session();
// The loaded vector of the string services (destination 4), slot s at
// [s]; null while the destination is not loaded, for the module cannot
// load it (only a stub's call tag can).
void **string_services();
// The ISO-2022 encoding of the session's double-byte language (its
// encoding's script), 0 in an ordinary session.
int32_t session_iso2022();

// The answer of the encoding lookups to an argument they refuse.
inline constexpr rc_t kBadArgument = static_cast<rc_t>(RC_ERROR_BIT);

}  // namespace zyn::xlat
