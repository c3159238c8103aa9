// The failure function of the text (Knuth, Morris and Pratt) and the
// search over characters fed one at a time.
#include "text_search.h"

#include <utility>

namespace zynskald {

TextSearch::TextSearch(std::string text) : text_(std::move(text)), fallback_(text_.size(), 0) {
  for (size_t i = 1, k = 0; i < text_.size(); ++i) {
    while (k > 0 && text_[i] != text_[k]) k = fallback_[k - 1];
    if (text_[i] == text_[k]) ++k;
    fallback_[i] = k;
  }
}

bool TextSearch::feed(char c) {
  if (text_.empty()) return true;
  if (matched_ == text_.size()) matched_ = fallback_[matched_ - 1];
  while (matched_ > 0 && c != text_[matched_]) matched_ = fallback_[matched_ - 1];
  if (c == text_[matched_]) ++matched_;
  return matched_ == text_.size();
}

}  // namespace zynskald
