// The main image's option tokenizer (see option_tokens.h). The supervisor's
// option readers only see tokens through the vector's slots, so this is
// kept small: the whole text is cut up front and the tokens are walked by
// address.
#include "option_tokens.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zyn::zyncorva {

namespace {

bool special(char c) { return c == '=' || c == '(' || c == ')' || c == ',' || c == ';'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool quote(char c) { return c == '\'' || c == '"'; }

// Length of a number at `p`, 0 when none starts there.
int32_t number_length(const char *p, int32_t left) {
  int32_t i = 0;
  if (i < left && (p[i] == '+' || p[i] == '-')) ++i;
  const int32_t sign = i;
  while (i < left && digit(p[i])) ++i;
  // At most one full stop is taken, so "1.2.3" gives the number "1.2" and the next token starts at
  // ".3".
  if (i < left && p[i] == '.') ++i;
  while (i < left && digit(p[i])) ++i;
  if (i == sign) return 0;
  // Two or more characters after the sign must include a digit, because only one of them can be a
  // full stop. A single character has to be checked itself, which rejects "+.".
  const bool digits = i > sign + 1 || digit(p[sign]);
  if (!digits) return sign == 0 && i == 1 ? 1 : 0;  // a lone full stop
  if (i < left && (p[i] == 'E' || p[i] == 'e')) {
    // The exponent is looked at through j and joined to the number only if a digit follows: "1E5"
    // has length 3, while "1E" has length 1 and leaves "E" to become a word.
    int32_t j = i + 1;
    if (j < left && (p[j] == '+' || p[j] == '-')) ++j;
    if (j < left && digit(p[j])) {
      while (j < left && digit(p[j])) ++j;
      i = j;
    }
  }
  return i;
}

}  // namespace

bool option_tokens(const char *text, int32_t length, StatementToken *tokens, int32_t capacity,
                   OptionTokenSource *out) {
  *out = OptionTokenSource{tokens, 0, capacity, StatementToken{}};
  out->end.kind = kTokenEndOfInput;
  out->end.text = text + length;
  out->end.raw = out->end.text;
  int32_t i = 0;
  while (i < length) {
    int32_t blanks = 0;
    while (i < length && text[i] == ' ') ++i, ++blanks;
    if (i == length) break;
    // Tested only after blanks are skipped, so trailing blanks need no slot and exactly `capacity`
    // tokens still fit.
    if (out->count == capacity) return false;
    const char *p = text + i;
    int32_t n = 0;
    int16_t kind = kTokenWord;
    if (special(*p)) {
      n = 1;
    } else if (quote(*p)) {
      n = 1;
      for (;;) {
        if (i + n >= length) return false;
        if (p[n] == *p) {
          // A doubled quote is stepped over as a pair and the scan goes on: 'it''s' becomes one
          // token of length 7, outer quotes included.
          if (i + n + 1 < length && p[n + 1] == *p) {
            n += 2;
            continue;
          }
          ++n;
          break;
        }
        ++n;
      }
      kind = kTokenQuoted;
    } else if ((n = number_length(p, length - i)) > 0) {
      kind = kTokenNumber;
    } else {
      while (i + n < length && p[n] != ' ' && !special(p[n]) && !quote(p[n])) ++n;
    }
    // The token's length field is 16 bits signed, so a longer token is refused rather than cut
    // short.
    if (n > 0x7FFF) return false;
    StatementToken &t = tokens[out->count++];
    t = StatementToken{};
    t.text = p;
    t.raw = p;
    t.length = static_cast<int16_t>(n);
    t.blanks = static_cast<int16_t>(blanks);
    t.kind = kind;
    i += n;
  }
  return true;
}

StatementToken *option_first(void *source) {
  auto *s = static_cast<OptionTokenSource *>(source);
  return s->count > 0 ? &s->tokens[0] : &s->end;
}

StatementToken *option_next(void *source, StatementToken *current, int64_t) {
  auto *s = static_cast<OptionTokenSource *>(source);
  if (!current) return option_first(source);
  // The last token, the end token and any address outside the array all lead to the end token, so
  // walking past the end stays there.
  if (current < s->tokens || current >= s->tokens + s->count - 1) return &s->end;
  return current + 1;
}

// Copies length - 2 bytes and adds no NUL; doubled quotes stay doubled. The target needs room for
// that many bytes.
void option_copy_unquoted(const StatementToken *token, char *target) {
  const int32_t n = static_cast<uint16_t>(token->length);
  if (n >= 2) memcpy(target, token->text + 1, static_cast<size_t>(n - 2));
}

int32_t option_to_double(const StatementToken *token, double *out) {
  const int32_t n = static_cast<uint16_t>(token->length);
  // 63 characters is the limit because the copy below needs one byte more for its NUL.
  if (token->kind != kTokenNumber || n <= 0 || n > 63) return 1;
  if (n == 1 && token->text[0] == '.') {
    *out = std::nan("");
    return 0;
  }
  // The token is followed directly by the rest of the text, so strtod gets a NUL-ended copy that
  // it cannot read beyond.
  char text[64];
  memcpy(text, token->text, static_cast<size_t>(n));
  text[n] = '\0';
  char *end = nullptr;
  const double d = strtod(text, &end);
  // A number counts only if strtod used every character of it.
  if (end != text + n) return 1;
  *out = d;
  return 0;
}

void option_tokenizer_slots(void **slots) {
  slots[kMvFirstToken] = reinterpret_cast<void *>(&option_first);
  slots[kMvNextToken] = reinterpret_cast<void *>(&option_next);
  slots[kMvCopyUnquoted] = reinterpret_cast<void *>(&option_copy_unquoted);
  slots[kMvTokenDouble] = reinterpret_cast<void *>(&option_to_double);
}

}  // namespace zyn::zyncorva
