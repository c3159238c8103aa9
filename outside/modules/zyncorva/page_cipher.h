// The main image's page cipher (slot 46 of the message and output vector):
// each byte of a page is XORed with a byte of the page number and one of
// the first password code (both taken most significant byte first, so that
// a page is stored alike on every host); the same both ways. A switch makes
// every call fail, as a cipher refusing its key would.
#pragma once
#include <cstdint>

#include "options_message_vector.h"

extern "C" {
int32_t zyncorva_page_cipher(PageCipherRequest *request);
// Non-zero: every call fails with the code given; 0 restores.
void zyncorva_page_cipher_fails(int32_t code);
}
