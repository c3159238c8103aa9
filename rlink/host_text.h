// Texts between the host and the session encodings, and the environment
// variables the remote link reads.
#pragma once
#include <cstdint>

#include "base_gcb.h"

namespace zyn::rlink {

inline TranscodingBlock *transcoding() {
  return v_global_gcb_anchor ? v_global_gcb_anchor->transcoding_block : nullptr;
}

// Transcodes from the host to the session encoding (or back) into a
// separate target of `room` bytes; false when the transcoding failed or the
// target is too small. Without a transcoding block the bytes are copied.
bool recode(const char *source, int32_t length, char *target, int32_t room, int32_t *used, bool host_to_session);

// The session encoding's name of kind 9 (at most kEncodingNameBytes bytes),
// converted to Latin-1 (encoding 29) and zero-padded into `field` of `room`
// bytes; false, the field untouched, when the name cannot be had.
constexpr int32_t kEncodingNameBytes = 12;
bool session_encoding_name(uint8_t *field, int32_t room);

// The environment variable `name`, at most `room` - 1 bytes (a longer value
// is cut), NUL-terminated in `buffer`; false when it is not set.
bool environment_value(const char *name, int32_t length, char *buffer, int32_t room, int32_t *value_length);

}  // namespace zyn::rlink
