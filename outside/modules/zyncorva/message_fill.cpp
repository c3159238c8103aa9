// Filling a message text's placeholders (see message_fill.h).
#include "message_fill.h"

#include <cstdint>
#include <cstring>

namespace zyn::zyncorva {

namespace {

// Reads a decimal number at `at` (digits only); -1 when none is there.
int64_t number_at(const std::string &format, size_t &at) {
  // On -1 the position stays where it was, so the caller can test the same character for "*".
  if (at >= format.size() || format[at] < '0' || format[at] > '9') return -1;
  int64_t n = 0;
  while (at < format.size() && format[at] >= '0' && format[at] <= '9') n = n * 10 + (format[at++] - '0');
  return n;
}

// A 4-byte value is widened without its sign, so -1 becomes FFFFFFFF in hex and not sixteen F's.
// Any other size gives 0; the number placeholders test the size first, so that matters just for a
// "*".
uint64_t number_of(const std::string &value) {
  if (value.size() == 4) {
    int32_t n;
    memcpy(&n, value.data(), 4);
    return static_cast<uint32_t>(n);
  }
  if (value.size() == 8) {
    uint64_t n;
    memcpy(&n, value.data(), 8);
    return n;
  }
  return 0;
}

std::string text_of(const std::string &value) { return value.substr(0, value.find('\0')); }

std::string digits(uint64_t n, unsigned base) {
  std::string out;
  // The body runs before the test, so that 0 still gives the digit "0".
  do {
    out.insert(out.begin(), "0123456789ABCDEF"[n % base]);
    n /= base;
  } while (n != 0);
  return out;
}

std::string padded_left(std::string text, int64_t width) {
  if (width > 0 && static_cast<int64_t>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

}  // namespace

std::string filled_message(const std::string &format, const std::vector<std::string> &values) {
  std::string out;
  size_t next = 0;
  // Values are used up strictly in order: a "*" width takes its value first, then a "*" precision,
  // then the placeholder itself.
  auto take = [&](bool *found) -> std::string {
    *found = next < values.size();
    return *found ? values[next++] : std::string();
  };
  for (size_t at = 0; at < format.size(); ++at) {
    if (format[at] != '%') {
      out.push_back(format[at]);
      continue;
    }
    if (++at >= format.size()) break;
    bool found = true;
    int64_t width = number_at(format, at);
    if (width < 0 && at < format.size() && format[at] == '*') {
      ++at;
      // The cast brings back the sign that number_of dropped: a 4-byte -1 is a width of -1 again,
      // which counts as none.
      width = static_cast<int32_t>(number_of(take(&found)));
    }
    int64_t precision = -1;
    if (at < format.size() && format[at] == '.') {
      ++at;
      precision = number_at(format, at);
    }
    // For "%.*s" number_at finds no digit after the point and returns -1, which leads here.
    if (precision < 0 && at < format.size() && format[at] == '*') {
      ++at;
      precision = static_cast<int32_t>(number_of(take(&found)));
    }
    if (at < format.size() && (format[at] == 'l' || format[at] == 'L')) ++at;
    if (at >= format.size()) break;
    const char letter = format[at];
    switch (letter) {
      case '%': out.push_back('%'); break;
      case 'n': case 'N': out.push_back(' '); break;
      case 'z': case 'Z': break;
      case 's': case 'S': case 'b': case 'B': case 'y': case 'Y': {
        std::string value = take(&found);
        // A width cuts the value by bytes and keeps zero bytes within it; it never pads.
        std::string text = width > 0 ? value.substr(0, static_cast<size_t>(width)) : text_of(value);
        // Precision sets the exact length: with "%.5s", "ABC" gains two blanks and "ABCDEF"
        // becomes "ABCDE".
        if (precision >= 0) text.resize(static_cast<size_t>(precision), ' ');
        // For an all-blank text the search gives npos, and npos + 1 wraps to 0, so everything is
        // erased.
        if (letter == 'b' || letter == 'B') text.erase(text.find_last_not_of(' ') + 1);
        out += found ? text : "?";
        break;
      }
      case 'c': case 'C': {
        const std::string value = take(&found);
        if (found && !value.empty()) out.push_back(value[0]);
        break;
      }
      case 'd': case 'D': case 'x': case 'X': {
        const std::string value = take(&found);
        if (!found || (value.size() != 4 && value.size() != 8)) {
          out += found ? text_of(value) : "?";
          break;
        }
        const uint64_t n = number_of(value);
        if ((letter == 'x' || letter == 'X') && width > 0) {
          // Exactly `width` digits: leading zeros, higher digits dropped.
          std::string hex = digits(n, 16);
          // For 0x1234, "%6x" gives "001234" and "%2x" gives "34".
          const auto w = static_cast<size_t>(width);
          out += hex.size() < w ? std::string(w - hex.size(), '0') + hex : hex.substr(hex.size() - w);
        } else {
          out += padded_left(digits(n, letter == 'd' ? 10 : 16), width);
        }
        break;
      }
      default: break;
    }
  }
  return out;
}

}  // namespace zyn::zyncorva
