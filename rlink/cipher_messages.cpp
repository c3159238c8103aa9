/*
 * Fetches a numbered message text and writes it with one value to the session log, stopping at the
 * first routine that returns nonzero.
 */
#include "cipher_messages.h"

#include <cstring>

#include "boot_images.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int64_t kMessagesDestination = 297;
constexpr int32_t kMessageRoom = 512;

void to_session_log(void *context, const char *line) { vqtzlog(context, "%s", line); }

}  // namespace

int32_t log_message(AMCB *amcb, int32_t number, const char *value) {
  if (int32_t rc = wiinstl(kMessagesDestination, "ZYNWQMSG", 0); rc != 0) return rc;
  char text[kMessageRoom];
  int32_t length = kMessageRoom;
  if (int32_t rc = wqwmsg_DEST_297_8(number, text, &length); rc != 0) return rc;
  // A null value counts as length 0, and one longer than 512 bytes is passed cut.
  const auto value_length = static_cast<int32_t>(value ? strnlen(value, kMessageRoom) : 0);
  return wqpslog_DEST_297_3(text, length, value, value_length, &to_session_log, amcb);
}

}  // namespace zyn::rlink
