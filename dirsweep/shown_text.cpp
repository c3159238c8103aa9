// Names as the sweeper prints them. A file name may hold any byte but "/"
// and NUL, so a name could carry new lines into the list that scripts read
// line by line; every name and path is printed with its control characters
// and backslashes escaped, one printed line per entry. Names of plain
// characters print as they are.
#include <cstdio>

#include "sweeper.h"

namespace zyn::dirsweep {

std::string shown(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < ' ' || c == 0x7F) {
          char octal[5];
          snprintf(octal, sizeof octal, "\\%03o", c);
          out += octal;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace zyn::dirsweep
