// Token access for the bag option handlers: the main image's tokenizer is
// reached through slots 2, 3 and 4 of the message and output vector.
#include "bagopt_tokens.h"

#include <cstring>

#include "base_gcb.h"
#include "options_services.h"

namespace zyn::boot {

namespace {

// Looked up anew on each call. Null means that the anchor, the vector or the slot is not set, and
// callers must test for it.
void *slot(int which) {
  GCB *g = v_global_gcb_anchor;
  return g && g->message_vector ? g->message_vector->slot[which] : nullptr;
}

// The keyword text travels with its terminator; longer keywords are cut.
constexpr int32_t kKeywordRoom = 256;

}  // namespace

// End of input and a missing tokenizer both become null, so handlers need a single test.
StatementToken *bag_next(void *source, StatementToken *current) {
  auto next = reinterpret_cast<vy_option_next_fn>(slot(kMvNextToken));
  if (!next) return nullptr;
  StatementToken *t = next(source, current, 0);
  if (!t || t->kind == kTokenEndOfInput) return nullptr;
  return t;
}

// Null answers false, so a result of bag_next can be passed unchecked. Quoted text never counts as
// punctuation.
bool bag_is(const StatementToken *token, char c) {
  return token && token->length == 1 && token->text && token->text[0] == c && token->kind != kTokenQuoted;
}

bool bag_is_separator(const StatementToken *token) {
  return bag_is(token, '=') || bag_is(token, '(') || bag_is(token, ')') || bag_is(token, ',') ||
         bag_is(token, ';');
}

bool bag_number(const StatementToken *token, double *out) {
  auto convert = reinterpret_cast<vy_token_double_fn>(slot(kMvTokenDouble));
  if (!token || token->kind != kTokenNumber || !convert) return false;
  return convert(token, out) == 0;
}

// The copier is given no target size, so the caller must have made room beforehand.
bool bag_copy_unquoted(const StatementToken *token, char *target) {
  auto copy = reinterpret_cast<vy_copy_unquoted_fn>(slot(kMvCopyUnquoted));
  if (!copy) return false;
  copy(token, target);
  return true;
}

// Marks the faulty token and reports the keyword, cut to 255 bytes plus terminator. The fixed
// return code lets handlers return this call directly.
int32_t bag_refuse(const StatementToken *keyword, StatementToken *fault) {
  if (fault) fault->error_mark = 1;
  int32_t length = keyword && keyword->text && keyword->length > 0 ? keyword->length : 0;
  if (length > kKeywordRoom - 1) length = kKeywordRoom - 1;
  char text[kKeywordRoom];
  if (length > 0) memcpy(text, keyword->text, static_cast<size_t>(length));
  text[length] = '\0';
  wrmksub(2, &length, uint64_t{4}, text, static_cast<uint64_t>(length) + 1);
  return RC_BAG_BAD_VALUE;
}

// Null always comes with *rc set. If "=" is missing, the token in its place is marked; if the
// value is missing, the "=" is.
StatementToken *bag_after_equals(StatementToken *keyword, void *source, int32_t *count, int32_t *rc) {
  *count += 2;
  StatementToken *equals = bag_next(source, keyword);
  if (!bag_is(equals, '=')) {
    *rc = bag_refuse(keyword, equals);
    return nullptr;
  }
  StatementToken *value = bag_next(source, equals);
  if (!value) {
    *rc = bag_refuse(keyword, equals);
    return nullptr;
  }
  *rc = 0;
  return value;
}

}  // namespace zyn::boot
