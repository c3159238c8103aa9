// The sign-on dialogue without a script: a link reaches its partner
// through the sign-on service of the remote host, which checks the user's
// credentials and tells where the partner session listens. Its items are
// protected by the scrambler or by a cipher agreed on the spot.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

// The work buffer's first size, and the bounds of what the service
// announces before anything is sized by it.
constexpr int32_t kSignOnWorkBytes = 512;
constexpr int32_t kLongestSignOnAnswer = 65536;
constexpr int32_t kSignOnHeaderBytes = 8;   // behind the answer's length word
constexpr int32_t kSignOnRoom = 508;         // the scrambler's room for the challenge

// A cipher's failed status as the dialogue reports it: status and the
// cipher's text as substitution values, 0x80005850 (0x80005888 when the
// text cannot be converted, 0x80000803 without room).
int32_t cipher_failure(QLNK *link, int32_t status);

// Whether credentials (the sign-on's credential text, a password the
// terminal decoded) may go scrambled on the sign-on connection `e`: 0, or
// the refusal's code. The scrambler's keys are in every copy of the code,
// so a client that asked for ciphers (algorithms of its own) or was
// offered them on this connection scrambles nothing, unless
// NETSCRAMBLEDLOGON allows it (0x8000588A); none when encryption is
// required (0x8000587E).
int32_t scrambling_refusal(AMCB *amcb, const SocketElement *e);

}  // namespace zyn::rlink

extern "C" {
// Takes a socket element for the link (stored through `element` before it
// is connected, so the caller closes it whatever the outcome), connects it
// to the link's sign-on service and runs the dialogue.
int32_t do_noscript(zyn::rlink::QLNK *link, zyn::rlink::SocketElement **element);
// Protects (encode) or unprotects (decode) a buffer of a sign-on
// connection: scrambled with element flag 2, else under the link's cipher.
// *output_length: the output's room in (scrambler), the bytes produced out.
int32_t encode(zyn::rlink::QLNK *link, zyn::rlink::SocketElement *element, const uint8_t *input, int32_t length,
               uint8_t *output, int32_t *output_length);
int32_t decode(zyn::rlink::QLNK *link, zyn::rlink::SocketElement *element, const uint8_t *input, int32_t length,
               uint8_t *output, int32_t *output_length);
}
