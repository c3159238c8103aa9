// Where the option text being parsed came from, so that a refused option
// can say so: a file and the line in it, the command line, ZYNV9_OPTIONS or
// the built-in defaults. The message itself keeps its own text; the origin
// is one line after it.
#pragma once
#include <cstdint>

#include "options_services.h"

namespace zyn::options {

// Names the file whose text the next vyr_parse_string of this thread reads.
// The name is taken by that parse (or dropped with the scope).
class FileOrigin {
 public:
  FileOrigin(const char *path, int32_t length);
  ~FileOrigin();
  FileOrigin(const FileOrigin &) = delete;
  FileOrigin &operator=(const FileOrigin &) = delete;
};

// One parse of vyr_parse_string: its source, the tokenizer position over
// its text and the file named just before it, if any. Parses nest (a
// CONFIG option reads a file while its own text is being parsed).
class ParseOrigin {
 public:
  ParseOrigin(uint32_t source, const TokPosition *position);
  ~ParseOrigin();
  ParseOrigin(const ParseOrigin &) = delete;
  ParseOrigin &operator=(const ParseOrigin &) = delete;
};

// Writes where the option of the innermost parse came from ("  It was read
// from ..."), after a set-14 message; nothing for a run-time set, whose
// caller gets the error's code, or when no parse is under way.
void tell_origin();

}  // namespace zyn::options
