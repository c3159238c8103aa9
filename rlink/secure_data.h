// Secure-data frames (type 1027) read and written in the caller's task,
// and security-context tokens handed to a link's cipher.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

// The token in the element's secure-data buffer (the header's data
// length) unwrapped by the link's cipher; a reply token goes back as a
// secure-data frame, and the buffer goes back to the queue. A cipher
// failure becomes its message (vqeamer) and code; else the send's code.
int32_t secure_token(SocketElement *element);

}  // namespace zyn::rlink

extern "C" {
// secure_token for the link's element.
int32_t secData(zyn::rlink::QLNK *link);
// One secure-data frame: the 48-byte header (type 1027) and the token.
int32_t sendSecData(zyn::rlink::SocketElement *element, const uint8_t *token, int64_t length);
// One secure-data frame read into the element's header and secure-data
// buffer; its token's length through *length. A header that is not a
// secure-data frame, or announces a length outside 1 to 65,536 bytes, is
// refused before the buffer is sized (0x80005872).
int32_t readSecData(zyn::rlink::SocketElement *element, int64_t *length);
}
