// TCP states as the kernel's socket table numbers them, and which of them
// a connected peer's socket may be in when its owner is asked for.
#pragma once
#include <cstdint>

namespace zyn::peers {

constexpr uint32_t kTcpEstablished = 1;
constexpr uint32_t kTcpFinWait1 = 4;
constexpr uint32_t kTcpFinWait2 = 5;

// A socket that an open file still holds (inode not 0) in a connected
// state: its owner is the user who made it. A socket in timed wait or
// orphaned by its process is reported with user 0 and inode 0 and names
// no one.
inline bool owned_connection(uint32_t state, uint64_t inode) {
  return inode != 0 && (state == kTcpEstablished || state == kTcpFinWait1 || state == kTcpFinWait2);
}

}  // namespace zyn::peers
