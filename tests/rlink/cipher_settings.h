// The kernel registry settings the link ciphers read (the TLS server's
// certificate, key and password, the client's authorities, the sealing
// key file), set in this process and handed to a serving child as
// variables of the same names behind "ZYNTEST_".
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qkrn.h"
#include "supervisor_harness.h"

namespace rlinktest {

inline constexpr const char32_t *kCipherSettings[] = {U"SSLCERTLOC", U"SSLPVTKEYLOC", U"SSLPVTKEYPASS",
                                                      U"SSLCALISTLOC", U"SEALKEYLOC"};
inline constexpr char kCipherSettingPrefix[] = "ZYNTEST_";

inline void set_cipher_setting(const char32_t *key, const std::string &value) {
  TKHandle *h = Exported_TKHandle;
  const std::u32string text(value.begin(), value.end());
  ASSERT_EQ(TK_OK, h->registry_set(h, key, std::char_traits<char32_t>::length(key), 1, TK_REG_TEXT, text.c_str(),
                                   (text.size() + 1) * sizeof(char32_t), 0, 0));
}

inline void unset_cipher_settings() {
  TKHandle *h = Exported_TKHandle;
  for (const char32_t *key : kCipherSettings) h->registry_delete(h, key, std::char_traits<char32_t>::length(key));
}

// The child's side: every setting whose variable is set.
inline void cipher_settings_from_environment() {
  for (const char32_t *key : kCipherSettings) {
    std::string name = kCipherSettingPrefix;
    for (const char32_t *c = key; *c; c++) name.push_back(static_cast<char>(*c));
    if (const char *value = getenv(name.c_str())) set_cipher_setting(key, value);
  }
}

}  // namespace rlinktest
