// Regular expressions (ECMAScript, as std::regex reads them) over a test's
// text. std::regex is compiled once, in the support library: instantiated
// in a suite's own unit it cost more compiler time than most suites' tests.
#pragma once
#include <string>
#include <vector>

namespace zyntest {

// Whether `pattern` matches the whole of `text`. When it does and `groups`
// is given, *groups holds the whole match and then each capture (an empty
// string for one that took part in no match).
bool pattern_match(const std::string &text, const std::string &pattern, std::vector<std::string> *groups = nullptr);

// Whether `pattern` matches somewhere in `text` (the first match, captured
// as above).
bool pattern_search(const std::string &text, const std::string &pattern, std::vector<std::string> *groups = nullptr);

}  // namespace zyntest
