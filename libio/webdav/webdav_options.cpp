// The WebDAV library options: the scan of an option text for WEBDAV and its
// credentials, their wiped release, and the test whether an assigned
// library serves the same credentials.
#include <cstring>
#include <string>

#include "options_services.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "rc_options.h"
#include "system_storage.h"
#include "bag_tokens.h"
#include "webdav_internal.h"

using namespace zyn::libio::webdav;
using zyn::libio::BagTokens;

namespace {

// Names the option field and length that a recognised keyword fills, so user, password and proxy
// share one store step. A null text means the token is not one of these keywords.
struct TextSlot {
  char **text;
  int32_t *length;
};

// Resets pointers and lengths along with the release, so a later cleanup of the same block does
// not meet storage already given back.
void free_copies(vc_libopts *o) {
  wipe_free(o->user, o->user_len);
  wipe_free(o->password, o->password_len);
  wipe_free(o->proxy, o->proxy_len);
  o->user = o->password = o->proxy = nullptr;
  o->user_len = o->password_len = o->proxy_len = 0;
}

// Compares exact bytes, case included. Equal lengths of zero match whatever the pointers are, so a
// missing text equals an empty one.
bool same_text(const char *a, int32_t a_len, const char *b, int32_t b_len) {
  if (a_len != b_len) return false;
  if (a_len <= 0) return true;
  return a && b && memcmp(a, b, static_cast<size_t>(a_len)) == 0;
}

}  // namespace

extern "C" {

// Answers 1 only when WEBDAV was found and the credentials are ready. A 0 means either no WEBDAV
// or a failure, and only the code tells them apart.
int32_t hc_check_for_webdav(const char *text, vc_libopts *options, int32_t *code) {
  int32_t ignored = 0;
  if (!code) code = &ignored;
  *code = 0;
  if (!options) return 0;
  // Clears without releasing: copies from an earlier scan must go through
  // hc_check_for_webdav_cleanup first, or they are lost.
  memset(options, 0, sizeof *options);
  if (!text) return 0;
  BagTokens tokens(text, strlen(text));
  bool webdav = false;
  while (tokens.next()) {
    if (tokens.length() == 6 && tokens.is("WEBDAV")) {
      webdav = true;
      continue;
    }
    if (tokens.is("WEBDAVTIMEOUT")) {
      // Seconds, as the library option takes them; anything else leaves the default.
      if (!tokens.next() || (tokens.is_equals() && !tokens.next())) break;
      const std::string digits = tokens.token();
      // Four digits at most keep std::stoi within range: "0600" gives 600, while "3601" and "12x"
      // both end as 0.
      const bool number = !digits.empty() && digits.size() <= 4 && digits.find_first_not_of("0123456789") == std::string::npos;
      const int32_t seconds = number ? std::stoi(digits) : 0;
      options->webdavtimeout = seconds >= 1 && seconds <= 3600 ? seconds : 0;
      continue;
    }
    TextSlot slot{nullptr, nullptr};
    if (tokens.is("USER") || tokens.is("UID")) slot = {&options->user, &options->user_len};
    else if (tokens.is("PASSWORD") || tokens.is("PWD") || tokens.is("PW") || tokens.is("PASS"))
      slot = {&options->password, &options->password_len};
    else if (tokens.is("PROXY")) slot = {&options->proxy, &options->proxy_len};
    if (!slot.text) continue;
    if (!tokens.next()) break;
    // The equals sign is optional. Text that ends before a value stops the scan, but what was
    // collected so far still counts.
    if (tokens.is_equals() && !tokens.next()) break;
    char *copy = copy_text(tokens.data(), tokens.length());
    if (!copy) {
      free_copies(options);
      *code = RC_NOMEM;
      return 0;
    }
    // A repeated option keeps its last value.
    wipe_free(*slot.text, *slot.length);
    *slot.text = copy;
    *slot.length = tokens.length();
  }
  // Tested after the whole scan, so WEBDAV may stand before or after its credentials; without it
  // they are wiped and dropped.
  if (!webdav) {
    free_copies(options);
    return 0;
  }
  options->webdav = 1;
  if (!options->password) return 1;
  // A password of 8 bytes gives room 64 and a buffer of 56. The same room - 8 must be used for the
  // copy, the limit in n and the wipe.
  const int32_t room = 4 * options->password_len + 32;
  char *normalised = copy_text(nullptr, room - 8);
  if (!normalised) {
    free_copies(options);
    *code = RC_NOMEM;
    return 0;
  }
  int32_t n = room - 8;
  if (hc_webdav_normalize_password(options->password, options->password_len, normalised, &n) != 0) {
    wipe_free(normalised, room - 8);
    free_copies(options);
    *code = RC_LIB_HOST_FAILURE;
    return 0;
  }
  // The normalised form keeps its block's size in a copy of its own length.
  char *fitted = copy_text(normalised, n);
  // Wiped before the copy's result is tested, so the working buffer is gone on both paths.
  wipe_free(normalised, room - 8);
  if (!fitted) {
    free_copies(options);
    *code = RC_NOMEM;
    return 0;
  }
  // The old password is replaced only once its successor exists; until then free_copies can still
  // release it on failure.
  wipe_free(options->password, options->password_len);
  options->password = fitted;
  options->password_len = n;
  return 1;
}

void hc_check_for_webdav_cleanup(vc_libopts *options) {
  if (options) free_copies(options);
}

// Only user and password decide; a different proxy or timeout still matches.
int32_t hc_webdav_match(const VC_PDI *pdi, const vc_libopts *options) {
  const webdav_lib *r = record_of(pdi);
  if (!r || !options || !options->webdav) return 0;
  return same_text(r->user, r->user_len, options->user, options->user_len) &&
                 same_text(r->password, r->password_len, options->password, options->password_len)
             ? 1
             : 0;
}

}  // extern "C"
