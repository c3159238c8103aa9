// What a death test's process wrote, matched as plain text: holds when the
// output contains `part` as written (no regular expression to escape paths
// and quotes for). GoogleTest's own matcher interface, so a suite needs no
// GoogleMock for it.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

namespace zyntest {

class ContainsText : public testing::MatcherInterface<const std::string &> {
 public:
  explicit ContainsText(std::string part) : part_(std::move(part)) {}
  bool MatchAndExplain(const std::string &text, testing::MatchResultListener *) const override {
    return text.find(part_) != std::string::npos;
  }
  void DescribeTo(std::ostream *os) const override { *os << "has substring \"" << part_ << '"'; }
  void DescribeNegationTo(std::ostream *os) const override { *os << "has no substring \"" << part_ << '"'; }

 private:
  std::string part_;
};

inline testing::Matcher<const std::string &> contains_text(std::string part) {
  return testing::MakeMatcher(new ContainsText(std::move(part)));
}

}  // namespace zyntest
