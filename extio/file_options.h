// What the file options and the open path share inside external I/O: the
// encoding vocabulary and the session questions the merge asks.
#pragma once
#include <cstdint>

#include "extio_services.h"

extern "C" {

// The id of an encoding the transcoding block knows by one of its names
// (any case), or -1.
int32_t vx_encoding_by_name(const char *name, int32_t length);
// The concrete encoding of a family (1 to 23) for a double-byte session's
// encoding, or 0 when the family does not fit the session. UCS2L and
// UCS2B stay as they are.
int32_t vx_resolve_family(int32_t family, int32_t session_encoding);

}  // extern "C"

namespace zyn::extio {

// The session's encoding and the transcoder's base encoding (the
// transcoding block's; Latin-1 before it exists).
int32_t session_encoding();
int32_t base_encoding();
int32_t host_encoding();
// True when the two encodings are the same or compatible.
bool same_encoding(int32_t a, int32_t b);
// True in a double-byte session.
bool double_byte_session();
// The process's external-I/O state (the GCB's, or the program's own
// without a supervisor), and the defaults it keeps.
ExtioBlock *xio_state();
int32_t default_file_encoding();
uint32_t default_line_end();
// True when a physical name has a "*", "?" or "[" that no backslash
// escapes (bytes of double-byte characters are neither).
bool has_unescaped_wildcard(const char *text, int32_t length);

}  // namespace zyn::extio
