// What the message-language and message-reading files share: the hook
// table, the REBs they work for, and big-endian field readers.
#pragma once
#include <cstdint>

#include "options_messages.h"

namespace zyn::options {

const VkNeighbours *message_services();

// The running task and its REB (the main task's when it has none); the main
// task's REB; the language of a REB or of its nearest ancestor with one.
TCB *running_task();
REB *message_reading_reb();
REB *message_main_reb();
MessageLanguage *language_of(REB *reb);

inline int16_t be16(const char *p) {
  auto *u = reinterpret_cast<const uint8_t *>(p);
  return static_cast<int16_t>(static_cast<uint16_t>(u[0] << 8 | u[1]));
}
inline int32_t be32(const char *p) {
  auto *u = reinterpret_cast<const uint8_t *>(p);
  return static_cast<int32_t>(uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3]);
}

// Steps of a selection after the library is open as a directory: reads
// the directory into the set map and opens the files flagged to open at
// selection; 0 or the selection's code.
int32_t load_library(MessageLanguage *block, REB *reb);

// A member opened for input as fixed 512-byte records with note and point.
void message_member_request(XioOpenRequest *request);

}  // namespace zyn::options
