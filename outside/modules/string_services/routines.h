// The routines of destination 4 that live beside the installer in files of
// their own; each reads the session's text form through `text_form`.
#pragma once
#include <cstdint>

#include "string_services.h"

struct DoubleByteSession;
struct ExtensionBlock;

namespace standin {

// The text form of the session, as the variant's entry gave it.
const TextForm *text_form();

// Caseless comparison and equality of double-byte text (slots 65 and 66),
// answering as the single-byte routines answer for single-byte text.
int32_t caseless_compare(const char *a, int32_t alen, const char *b, int32_t blen);
int32_t caseless_equal(const char *a, int32_t alen, const char *b, int32_t blen);

// wzsxchr (slot 10): the class of the byte at `position` (0-based): 5 for
// every byte of a character of more than one byte, else 0.
int32_t byte_class(const char *text, int64_t position);
// wzsxinf (slot 19): request 7 gives the session context (the double-byte
// session record); 0, or 1 for any other request.
int32_t session_information(void **context, int32_t request, DoubleByteSession *session, ExtensionBlock *extension);
// wzsxcei (slot 79): the encoding an ENCODING family (1-23) stands for in
// the context's session, or 0 when the family does not fit the session.
int32_t family_encoding(void *context, int32_t family);

// The encodings the services convert (slots 80, 77 and 14): their codes
// (wzsxce2: 0 when known, the family code first, the services' own code of
// the encoding second; none of these encodings is EBCDIC, so the second
// code is never 1, the EBCDIC new line's mark), whether two encodings are
// the same text form, and the conversion between two codes (the bytes
// written, or -1).
int32_t encoding_codes(int32_t encoding, int32_t *first, int32_t *second);
int32_t equivalent(int32_t a, int32_t b);
int64_t convert(const void *source, int64_t length, void *target, int64_t room, int32_t from, int32_t to, int64_t);

}  // namespace standin
