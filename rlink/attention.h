// The attention bracket around a blocking call of the sign-on terminal:
// the break routine's use is counted while the call runs, and an interrupt
// the user gave during it is consumed afterwards.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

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
