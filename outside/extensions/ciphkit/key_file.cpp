// A secret kept in a file that a kernel registry setting names. The file
// must be the owner's alone: a key others could read protects nothing, and
// one others could write could be swapped for theirs.
#include "cipher_base.h"
#include "trusted_file.h"

namespace cipherkit {

bool key_file_secret(TKHandle *kernel, const char32_t *setting, std::string *secret, std::string *why) {
  secret->clear();
  std::string path;
  if (!registry_text(kernel, setting, &path)) {
    *why = "no key file is set";
    return false;
  }
  if (!read_trusted_file(path, Trust::kSecret, kLongestKeyFile, secret, why)) return false;
  if (secret->size() >= kShortestKeyFile) return true;
  wipe(secret);
  *why = "the key file " + path + " holds too few bytes";
  return false;
}

}  // namespace cipherkit
