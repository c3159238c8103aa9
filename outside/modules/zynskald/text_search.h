// A text looked for in characters that come one at a time (a terminal's
// output): the search keeps, for each length of text matched so far, the
// longest shorter start of the text that is also an end of what was
// matched, so that a character that breaks a match falls back to the
// longest match still alive instead of starting over. "--> " is found in
// "---> ", "aab" in "aaab".
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace zynskald {

class TextSearch {
 public:
  explicit TextSearch(std::string text);
  // Takes the next character: true when the text has just come whole. The
  // search goes on after a find (overlapping finds count).
  bool feed(char c);
  // Characters of the text matched by the latest ones fed.
  size_t matched() const { return matched_; }

 private:
  std::string text_;
  std::vector<size_t> fallback_;  // for i + 1 characters matched: the next match length to try
  size_t matched_ = 0;
};

}  // namespace zynskald
