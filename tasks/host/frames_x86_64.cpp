// Frame links on x86_64: every routine is built with frame pointers, so a
// frame position is the value of %rbp inside the routine, the caller's
// %rbp is stored at that address and the return address just above it.
#include "host/frames.h"

namespace zyn::tasks {

void host_frames_flush() {}

__attribute__((noinline)) uintptr_t host_frame_of_caller() {
  auto own = reinterpret_cast<const uintptr_t *>(__builtin_frame_address(0));
  return own[0];
}

bool host_frame_links(uintptr_t frame, const StackRange &range, uintptr_t *caller, uintptr_t *return_address) {
  if (frame % alignof(uintptr_t) != 0 || !range.holds(frame, 2 * sizeof(uintptr_t))) return false;
  auto links = reinterpret_cast<const uintptr_t *>(frame);
  *caller = links[0];
  *return_address = links[1];
  return true;
}

// A call's return address may be the first byte of the next routine when
// the called routine never returns.
uintptr_t host_return_address_bias() { return 1; }

}  // namespace zyn::tasks
