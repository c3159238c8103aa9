/*
 * Converts text between the host and session encodings, fetches the session encoding's name and
 * reads environment variables, all into storage the caller provides. Both conversions take the
 * session encoding from the transcoding block and copy the bytes unchanged when there is no block
 * or the encodings already agree. Result lengths are set only on success.
 */
#include "host_text.h"

#include <cstring>

#include "options_services.h"
#include "rc_util.h"
#include "util_transcoding.h"

// The transcoding module's names of encodings (destination 21).
extern "C" int32_t wztxcnm_DEST_21_7(int32_t id, int32_t kind, char *buffer, int32_t *length);

namespace zyn::rlink {
namespace {

constexpr int32_t kEncodingOfSession = 0;
constexpr int32_t kJavaNameKind = 9;
constexpr int32_t kLatin1Encoding = 29;

}  // namespace

bool recode(const char *source, int32_t length, char *target, int32_t room, int32_t *used, bool host_to_session) {
  // A negative length would turn into a huge size_t in the memcpy below.
  if (length < 0 || room < 0) return false;
  TranscodingBlock *tb = transcoding();
  if (!tb || tb->host_encoding == tb->session_encoding) {
    if (length > room) return false;
    memcpy(target, source, static_cast<size_t>(length));
    *used = length;
    return true;
  }
  // Goes in as the room and comes back as the length that *used reports.
  int32_t out = room, needed = 0;
  const int32_t from = host_to_session ? tb->host_encoding : tb->session_encoding;
  const int32_t to = host_to_session ? tb->session_encoding : tb->host_encoding;
  if (wztxcod(source, length, from, target, &out, to, &needed) != 0 || out > room) return false;
  *used = out;
  return true;
}

bool session_encoding_name(uint8_t *field, int32_t room) {
  char name[kEncodingNameBytes];
  int32_t length = sizeof name;
  if (room < kEncodingNameBytes || wztxcnm_DEST_21_7(kEncodingOfSession, kJavaNameKind, name, &length) != 0 || length <= 0 ||
      length > kEncodingNameBytes)
    return false;
  // Converted here first, so that a failure leaves the caller's field as it was.
  char latin1[kEncodingNameBytes];
  int32_t used = length;
  TranscodingBlock *tb = transcoding();
  if (!tb || tb->session_encoding == kLatin1Encoding) {
    memcpy(latin1, name, static_cast<size_t>(length));
  } else {
    int32_t needed = 0;
    used = sizeof latin1;
    if (wztxcod(name, length, tb->session_encoding, latin1, &used, kLatin1Encoding, &needed) != 0 || used <= 0 ||
        used > kEncodingNameBytes)
      return false;
  }
  memset(field, 0, static_cast<size_t>(room));
  memcpy(field, latin1, static_cast<size_t>(used));
  return true;
}

bool environment_value(const char *name, int32_t length, char *buffer, int32_t room, int32_t *value_length) {
  if (room < 1) return false;
  int32_t full = 0;
  // One byte is held back for the NUL: with room 33, a reported length of 40 becomes 32 and the
  // NUL lands in buffer[32].
  const int32_t rc = wzosvar(name, length, buffer, room - 1, &full);
  if (rc != 0 && !rc_same(rc, WZ_TARGET_TOO_SMALL)) return false;  // a longer value is cut
  *value_length = full < room - 1 ? full : room - 1;
  if (*value_length < 0) *value_length = 0;
  buffer[*value_length] = '\0';
  return true;
}

}  // namespace zyn::rlink
