// The main image's option tokenizer: what the supervisor reads keyword
// lists through (slots 1 to 4 of the message and output vector). A token
// source is a text cut into tokens up front; the tokens point into the text,
// which must outlive the source.
#pragma once
#include <cstdint>

#include "options_message_vector.h"

namespace zyn::zyncorva {

struct OptionTokenSource {
  StatementToken *tokens;  // `count` tokens, then room for nothing more
  int32_t count;
  int32_t capacity;
  StatementToken end;      // handed out after the last token
};

// Cuts `text` into at most `capacity` tokens: blanks separate; "=", "(",
// ")", "," and ";" are tokens of their own; a quote opens a quoted string
// (kind 3, quotes kept, a doubled quote stays inside); digits, or a sign or
// full stop followed by one, start a number (kind 4; a lone full stop is
// the missing value); anything else runs up to the next blank, special
// character or quote as a word (kind 2). False when the tokens do not fit
// or a quote is not closed.
bool option_tokens(const char *text, int32_t length, StatementToken *tokens, int32_t capacity,
                   OptionTokenSource *out);

// The routines of slots 1 to 4.
StatementToken *option_first(void *source);
StatementToken *option_next(void *source, StatementToken *current, int64_t reserved);
void option_copy_unquoted(const StatementToken *token, char *target);
int32_t option_to_double(const StatementToken *token, double *out);

// Fills slots 1 to 4 of a message vector's slot array.
void option_tokenizer_slots(void **slots);

}  // namespace zyn::zyncorva
