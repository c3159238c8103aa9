// The attention bracket around a blocking call of the sign-on terminal:
// the break routine's use is counted while the call runs, and an interrupt
// the user gave during it is consumed afterwards. The first use installs
// the break routine as the running task's handler of the attention signal;
// the last one puts the handler found there back.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

// Counts a use of the break routine; the first installs the trap.
void take_break_trap(AMCB *amcb);
// Gives a use back; the last restores the task's earlier handler.
void release_break_trap(AMCB *amcb);

class Attention {
 public:
  explicit Attention(AMCB *amcb);
  ~Attention();
  Attention(const Attention &) = delete;
  Attention &operator=(const Attention &) = delete;
  // The call's code as the caller returns it: a pending interrupt state is
  // cleared, and "ignore further interrupts" turns a success into 0x5822.
  int32_t result(int32_t rc);

 private:
  AMCB *amcb_;
  bool counted_ = false;
};

}  // namespace zyn::rlink
