#include "host_text.h"

#include <cstring>

#include "options_services.h"
#include "rc_util.h"
#include "util_transcoding.h"

namespace zyn::rlink {

bool recode(const char *source, int32_t length, char *target, int32_t room, int32_t *used, bool host_to_session) {
  if (length < 0 || room < 0) return false;
  TranscodingBlock *tb = transcoding();
  if (!tb || tb->host_encoding == tb->session_encoding) {
    if (length > room) return false;
    memcpy(target, source, static_cast<size_t>(length));
    *used = length;
    return true;
  }
  int32_t out = room, needed = 0;
  const int32_t from = host_to_session ? tb->host_encoding : tb->session_encoding;
  const int32_t to = host_to_session ? tb->session_encoding : tb->host_encoding;
  if (wztxcod(source, length, from, target, &out, to, &needed) != 0 || out > room) return false;
  *used = out;
  return true;
}

bool environment_value(const char *name, int32_t length, char *buffer, int32_t room, int32_t *value_length) {
  if (room < 1) return false;
  int32_t full = 0;
  const int32_t rc = wzosvar(name, length, buffer, room - 1, &full);
  if (rc != 0 && !rc_same(rc, WZ_TARGET_TOO_SMALL)) return false;  // a longer value is cut
  *value_length = full < room - 1 ? full : room - 1;
  if (*value_length < 0) *value_length = 0;
  buffer[*value_length] = '\0';
  return true;
}

}  // namespace zyn::rlink
