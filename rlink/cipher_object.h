// A link cipher made by the cipher extension: the interface of cipher.h
// over one of the extension's cipher objects, and the routines that make
// and set one up and turn its failures into messages.
#pragma once
#include <cstdint>

#include "cipher.h"
#include "outside_ciphkit.h"

namespace zyn::rlink {

// The extension's object behind a link cipher; null for a cipher of
// another kind (the tests' own).
CiphkitCipher *kit_of(LinkCipher *cipher);
// A cipher's failure: the status and the cipher's text become the
// substitutions of 0x80005850 (as vqeamer makes them), and the text goes
// with the cipher's name to the log of the link's owner (owner_log; a null
// link: the session that starts the server role). The result is vqeamer's.
int32_t cipher_failure(AMCB *amcb, const QLNK *link, const char *name, LinkCipher *cipher, int32_t status);
// The same during a link's exchange, under the link's cipher name.
int32_t link_cipher_failure(AMCB *amcb, const QLNK *link, LinkCipher *cipher, int32_t status);

}  // namespace zyn::rlink

extern "C" {
// Gives the cipher its parameters from the options of the same names.
int32_t setEAMParms(zyn::rlink::AMCB *amcb, void *cipher);
// A cipher status as a message: the status and the cipher's text become
// the substitutions of 0x80005850, the result.
int32_t vqeamer(zyn::rlink::AMCB *amcb, void *cipher, int32_t status);
// The hello statuses that involve encryption or scrambling (70, 80, 81).
bool encr_reason(int32_t status);
}
