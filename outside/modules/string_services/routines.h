// The routines of destination 4 that live beside the installer in files of
// their own; each reads the session's text form through `text_form`.
#pragma once
#include <cstdint>

#include "string_services.h"

namespace standin {

// The text form of the session, as the variant's entry gave it.
const TextForm *text_form();

// Caseless comparison and equality of double-byte text (slots 65 and 66),
// answering as the single-byte routines answer for single-byte text.
int32_t caseless_compare(const char *a, int32_t alen, const char *b, int32_t blen);
int32_t caseless_equal(const char *a, int32_t alen, const char *b, int32_t blen);

// The encodings the services convert (slots 80, 77 and 14): their codes
// (0 when known), whether two encodings are the same text form, and the
// conversion between two codes (the bytes written, or -1).
int32_t encoding_codes(int32_t encoding, int32_t *first, int32_t *second);
int32_t equivalent(int32_t a, int32_t b);
int64_t convert(const void *source, int64_t length, void *target, int64_t room, int32_t from, int32_t to, int64_t);

}  // namespace standin
