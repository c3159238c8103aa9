// Files the ciphers trust: a secret (a private key, a sealing key) must be
// the owner's alone, and a file of certificate authorities must be one no
// other user can change. Each file is opened once, checked on that
// descriptor and read from it, so nothing can be swapped in between.
#pragma once
#include <string>

namespace cipherkit {

enum class Trust {
  kSecret,     // owned by this user or root; group and others may neither read nor write
  kAuthority,  // owned by this user or root; group and others may not write
};

// The whole of the regular file at `path`, at most `most` bytes; false
// with *why (naming the file, never its contents) when it cannot be opened
// or read, is no regular file, breaks the rule or is longer. The caller
// wipes *bytes after use when it holds a secret.
bool read_trusted_file(const std::string &path, Trust trust, size_t most, std::string *bytes, std::string *why);

// Calls `take` with the bytes of every regular file in the folder at
// `path` (links followed, each target checked); false with *why when the
// folder or one of its files breaks the authority rule or cannot be read.
bool read_trusted_folder(const std::string &path, size_t most, bool (*take)(void *context, const std::string &bytes),
                         void *context, std::string *why);

}  // namespace cipherkit
