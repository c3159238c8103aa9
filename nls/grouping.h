// Digit grouping of lxloc's number writers: the group sizes a locale's
// grouping entry gives, and the walk that says where a separator goes as
// digits are produced from the least significant end.
#pragma once
#include <cstdint>

#include "nls_locale.h"

extern "C" {
// One character of a grouping entry: the digit's value for a digit, -1 for
// "-", -2 for anything else.
int32_t grs2int(const char32_t *text, int64_t index);
}

namespace zyn::nls {

// Group sizes, rightmost group first; the last one stays in force. A size
// of 0 or less ends the grouping. No sizes: no grouping.
struct GroupSizes {
  int32_t size[61];
  int count;
};

// The integer writers' reading of the grouping entry: each digit is one
// size, "-" ends the list and the grouping with it, other characters are
// skipped.
GroupSizes integer_group_sizes(const TKLocale *locale);

// The double writer's reading: whole numbers read with the integer reader,
// each stopping at a character that is skipped before the next; an entry
// that does not start with a well-formed number gives the single size 3.
GroupSizes double_group_sizes(TKLocale *locale);

// Says, digit by digit from the least significant, when a separator comes
// before the next digit.
class Grouper {
 public:
  explicit Grouper(const GroupSizes &sizes) : sizes_(sizes) {
    current_ = sizes.count > 0 ? sizes.size[0] : 0;
  }
  // Call once per digit, before it is written; true when a separator goes
  // before this digit.
  bool separator_before_digit() {
    bool sep = false;
    if (current_ > 0 && since_ == current_) {
      sep = true;
      if (index_ + 1 < sizes_.count) ++index_;
      current_ = sizes_.size[index_];
      since_ = 0;
    }
    ++since_;
    return sep;
  }

 private:
  const GroupSizes &sizes_;
  int index_ = 0;
  int32_t current_ = 0;
  int32_t since_ = 0;
};

}  // namespace zyn::nls
