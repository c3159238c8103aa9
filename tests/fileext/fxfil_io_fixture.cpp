/*
 * Builds option records from zero, so unnamed fields stay 0, and moves whole files as raw bytes,
 * so comparisons see marks and line ends.
 */
#include "fxfil_io_fixture.h"

#include <fstream>
#include <sstream>

namespace fxfiltest {

FxfilOpenOptions options(uint32_t mode, uint32_t record_format, int64_t lrecl, uint32_t buffered,
                         uint32_t file_encoding, uint32_t session_encoding) {
  FxfilOpenOptions o{};
  o.mode = mode;
  o.buffered = buffered;
  o.record_length = lrecl;
  o.record_format = record_format;
  o.file_encoding = file_encoding;
  o.session_encoding = session_encoding;
  return o;
}

std::string slurp(const std::string &path) {
  // A file that cannot be opened reads as an empty string, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace fxfiltest
