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

}  // namespace standin
