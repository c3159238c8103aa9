// The tokens of a library's option text (its bag) or of an option's value,
// read with the options tokenizer. The text is copied, and the copy wiped at the end: it may
// hold a password.
#pragma once
#include <cstring>
#include <string>

#include "options_services.h"
#include "rc_options.h"

namespace zyn::libio {

class BagTokens {
 public:
  BagTokens(const char *text, size_t length) : text_(text, length) {
    position_ = TokPosition{text_.data(), text_.data(), text_.data() + text_.size(), RC_OPTION_NO_TOKEN_YET, 0};
    source_.position = &position_;
  }
  ~BagTokens() {
    // The text may hold a password.
    volatile char *wipe = text_.data();
    for (size_t i = 0; i < text_.size(); ++i) wipe[i] = 0;
  }
  BagTokens(const BagTokens &) = delete;
  BagTokens &operator=(const BagTokens &) = delete;
  // 0 and the next token, or the tokenizer's end code.
  int32_t advance() { return wyrgttk(&source_); }
  // False at the end of the text or at a ";".
  bool next() {
    if (advance() != 0 || !source_.token || source_.token_length <= 0) return false;
    return !(source_.token_length == 1 && source_.token[0] == ';');
  }
  // The token begins with `word` (upper case), in either case.
  bool begins(const char *word) const {
    const size_t n = strlen(word);
    if (!source_.token || static_cast<size_t>(source_.token_length) < n) return false;
    for (size_t i = 0; i < n; ++i)
      if ((source_.token[i] & ~0x20) != word[i]) return false;
    return true;
  }
  bool is(const char *word) const {
    return static_cast<size_t>(source_.token_length) == strlen(word) && begins(word);
  }
  // The token is `word`, case and all.
  bool is_exactly(const char *word) const {
    const size_t n = strlen(word);
    return source_.token && static_cast<size_t>(source_.token_length) == n && memcmp(source_.token, word, n) == 0;
  }
  bool is_equals() const { return source_.token_length == 1 && source_.token[0] == '='; }
  std::string token() const { return source_.token ? std::string(source_.token, source_.token_length) : ""; }
  const char *data() const { return source_.token; }
  int32_t length() const { return source_.token_length; }

 private:
  std::string text_;
  TokPosition position_{};
  tok_source source_{};
};

}  // namespace zyn::libio
