// What the bag option handlers share: reading the token stream through the
// main image's tokenizer, recognising single-character tokens, and the
// refusal that marks the token at fault and names the keyword.
#pragma once
#include <cstdint>

#include "bagopt_options.h"

namespace zyn::boot {

// The token after `current`, or null at the end of the tokens (or when the
// main image installed no tokenizer).
StatementToken *bag_next(void *source, StatementToken *current);
// True when the token is the single character `c`.
bool bag_is(const StatementToken *token, char c);
// True for a one-character separator token: = ( ) , ;
bool bag_is_separator(const StatementToken *token);
// Converts a number token; false when it is not one or does not convert.
bool bag_number(const StatementToken *token, double *out);
// Copies a quoted token's text without its quotes into `target` (length
// - 2 bytes); false when no copy routine is installed.
bool bag_copy_unquoted(const StatementToken *token, char *target);
// Marks `fault` (when there is one), stores the keyword's length and text
// as substitution values, and answers RC_BAG_BAD_VALUE.
int32_t bag_refuse(const StatementToken *keyword, StatementToken *fault);
// The common start of the handlers that need "=": raises the count by 2
// and answers the token after the "=", or refuses (*rc set) when the token
// after the keyword is not "=" or nothing follows it.
StatementToken *bag_after_equals(StatementToken *keyword, void *source, int32_t *count, int32_t *rc);
// The value field of the row in the options record.
inline char *bag_field(const BagOptionRow *row, void *record) {
  return static_cast<char *>(record) + row->field_offset;
}

}  // namespace zyn::boot
