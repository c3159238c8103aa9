// Emulated tape volumes for tests: images built from a list of items and
// parsed back, independently of the device layer, and the same check done
// by the Python reader (tests/support/tape_images.py). An item is a
// block's bytes; the empty string stands for a tape mark.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "python_oracle.h"
#include "scratch_dir.h"

namespace zyntest {

using TapeItems = std::vector<std::string>;
const std::string kTapeMark;

inline std::string tape_word(uint32_t n) {
  std::string w(4, '\0');
  for (int k = 0; k < 4; ++k) w[k] = static_cast<char>(n >> (8 * k));
  return w;
}

inline std::string tape_image(const TapeItems &items) {
  std::string out;
  for (const std::string &item : items)
    out += item.empty() ? tape_word(0) : tape_word(static_cast<uint32_t>(item.size())) + item + tape_word(static_cast<uint32_t>(item.size()));
  return out;
}

// The items of an image; false when a block is damaged.
inline bool parse_tape_image(const std::string &image, TapeItems *items) {
  items->clear();
  auto word = [&](size_t at) {
    uint32_t n = 0;
    for (int k = 3; k >= 0; --k) n = n << 8 | static_cast<unsigned char>(image[at + k]);
    return n;
  };
  for (size_t pos = 0; pos < image.size();) {
    if (image.size() - pos < 4) return false;
    const size_t n = word(pos);
    if (n != 0 && (image.size() - pos - 4 < n + 4 || word(pos + 4 + n) != n)) return false;
    items->push_back(n ? image.substr(pos + 4, n) : kTapeMark);
    pos += n ? n + 8 : 4;
  }
  return true;
}

inline TapeItems read_tape_image(const std::string &path) {
  TapeItems items;
  if (!parse_tape_image(read_file(path), &items)) items = {"<damaged image>"};
  return items;
}

// The Python reader's listing of an image ("B <length> <hex>" / "M" lines,
// then "END <blocks> <marks>"), or, with *ok false, its "ERROR ..." line.
inline std::string python_tape_check(const std::string &path, bool *ok) {
  return run_python_file("tests/support/tape_images.py", {"check", path}, ok);
}

}  // namespace zyntest
