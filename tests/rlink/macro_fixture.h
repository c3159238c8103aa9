// Sets a macro variable of the running task's REB through the main image's
// routines in the message and output vector, as a session's statements would.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "tasks_tcb.h"

namespace rlinktest {

inline void set_macro(const std::string &name, const std::string &value) {
  MessageVector *mv = v_global_gcb_anchor->message_vector;
  auto scope = reinterpret_cast<void *(*)(void *)>(mv->slot[11]);
  auto set = reinterpret_cast<int32_t (*)(void *, const char *, int32_t, const char *, int32_t, int32_t, int64_t)>(
      mv->slot[16]);
  ASSERT_TRUE(scope && set);
  void *reb = static_cast<TCB *>(v_global_gcb_anchor->running_tcb)->current_reb;
  ASSERT_EQ(0, set(scope(reb), name.data(), static_cast<int32_t>(name.size()), value.data(),
                   static_cast<int32_t>(value.size()), 0, 0));
}

}  // namespace rlinktest
