// The option tokenizer: cuts option text from any source into words,
// quoted strings, parenthesised lists, "=" and ";", and tells where one
// option ends. The same rules bind every module that parses option-like
// text through `wtbl`.
#include "options_services.h"
#include "output_state.h"
#include "rc_options.h"


namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool decimal_digit(char c) { return c >= '0' && c <= '9'; }

int32_t finish(tok_source *s, int32_t code, char *at) {
  s->token = nullptr;
  s->token_length = 0;
  s->position->current = at;
  s->position->last = code;
  return code;
}

// Skips blanks and comments; answers the first byte of what follows, or
// `end` when the text is used up (an unterminated comment ends it).
char *skip(const TokPosition *p, char *at) {
  char *end = p->end;
  while (at < end) {
    if (white(*at)) {
      ++at;
    } else if (*at == '/' && at + 1 < end && at[1] == '*') {
      // The search for the closer starts at the opener's "*".
      char *q = at + 1;
      while (q + 1 < end && !(q[0] == '*' && q[1] == '/')) ++q;
      if (q + 1 >= end) return end;
      at = q + 2;
    } else if (*at == '#' && (at == p->start || at[-1] == '\n')) {
      while (at < end && *at != '\n') ++at;
    } else {
      break;
    }
  }
  return at;
}

}  // namespace

extern "C" int32_t wyrgttk(tok_source *s) {
  if (s->mode & kTokMainImage) {
    void **slots = zyn::options::vector_slots();
    if (slots && slots[kMvWyrgttk]) return reinterpret_cast<int32_t (*)(tok_source *)>(slots[kMvWyrgttk])(s);
  }
  TokPosition *p = s->position;
  char *end = p->end;
  char *at = p->current;
  if (!at || at >= end) return finish(s, RC_OPTION_END_OF_TEXT, end);
  at = skip(p, at);
  if (at >= end) return finish(s, RC_OPTION_END_OF_TEXT, end);

  if (p->last == 0) {
    bool dash_option = *at == '-' && !(at + 1 < end && decimal_digit(at[1]));
    if (dash_option || *at == ';' || *at == '\x01') return finish(s, RC_OPTION_END_OF_OPTION, at);
  }

  char *start = at;
  char c = *at;
  if (c == '"' || c == '\'') {
    char *q = at + 1;
    for (;;) {
      while (q < end && *q != c) ++q;
      if (q >= end) return finish(s, RC_OPTION_END_OF_TEXT, end);  // unterminated: no token
      if (q + 1 < end && q[1] == c) {
        q += 2;  // a doubled quote stays in the string
        continue;
      }
      break;
    }
    at = q + 1;
    if (at < end && (*at == 'X' || *at == 'x')) ++at;  // hexadecimal string
  } else if (c == '(') {
    int depth = 0;
    for (; at < end; ++at) {
      if (*at == '(') {
        ++depth;
      } else if (*at == ')') {
        if (--depth == 0) {
          ++at;
          break;
        }
      } else if (*at == '\t' || *at == '\n') {
        *at = ' ';
      }
    }
  } else if (c == '=') {
    ++at;
  } else if (c == ';') {
    if (at + 1 >= end) return finish(s, RC_OPTION_END_OF_TEXT, end);
    ++at;
  } else {
    while (at < end && !white(*at) && *at != '=' && *at != ';' && !(*at == '/' && at + 1 < end && at[1] == '*'))
      ++at;
  }
  s->token = start;
  s->token_length = static_cast<int32_t>(at - start);
  p->current = at;
  p->last = 0;
  return 0;
}
