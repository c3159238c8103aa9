// Length-prefixed messages on cipher connections and on the connection to
// a spawner: an 8-byte prefix whose first word (big-endian) is the length
// that follows, then the data.
#pragma once
#include <cstdint>

#include "records.h"

extern "C" {
// Reads one message into the element's hello buffer (grown to fit). With
// *length 0 the prefix is read first and gives the length; the length read
// comes back through *length. A length outside 1 to 65,536 bytes is
// refused before any buffer is sized.
int32_t readEncrMsg(zyn::rlink::AMCB *amcb, zyn::rlink::SocketElement *element, int32_t *length);
// Writes one message, behind the prefix unless the link's cipher frames
// its own tokens.
int32_t sendEncr(zyn::rlink::SocketElement *element, const void *data, int32_t length);
}
