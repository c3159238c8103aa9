/*
 * Both functions compile the pattern afresh on each call and, when it matches, let one shared
 * helper replace the caller's groups; a failed match returns before that, so the groups keep what
 * they held.
 */
#include "text_pattern.h"

#include <regex>

namespace zyntest {

namespace {

void keep_groups(const std::smatch &m, std::vector<std::string> *groups) {
  if (!groups) return;
  groups->clear();
  for (const auto &group : m) groups->push_back(group.str());
}

}  // namespace

bool pattern_match(const std::string &text, const std::string &pattern, std::vector<std::string> *groups) {
  std::smatch m;
  if (!std::regex_match(text, m, std::regex(pattern))) return false;
  keep_groups(m, groups);
  return true;
}

bool pattern_search(const std::string &text, const std::string &pattern, std::vector<std::string> *groups) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return false;
  keep_groups(m, groups);
  return true;
}

}  // namespace zyntest
