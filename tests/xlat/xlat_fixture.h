// What the converter tests share: a global control block whose general
// pool is a small counting pool over the C library (so a test sees every
// temporary block taken and given back, and can make the pool fail), and
// helpers that turn UCS-2 text into big-endian bytes and back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base_gcb.h"
#include "memory_gcb.h"
#include "memory_pool.h"

namespace xlattest {

struct CountingPool {
  MemoryPool pool{};
  int taken = 0;
  int given_back = 0;
  bool fail = false;
};

class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    counting_.pool.allocate = [](MemoryPool *p, uint64_t n, int32_t) -> void * {
      auto *c = reinterpret_cast<CountingPool *>(p);
      if (c->fail) return nullptr;
      ++c->taken;
      return malloc(n ? n : 1);
    };
    counting_.pool.free = [](MemoryPool *p, void *block, uint64_t, int32_t) {
      ++reinterpret_cast<CountingPool *>(p)->given_back;
      ::free(block);
    };
    vm_.keepl_pool = &counting_.pool;
    gcb_.vm_gcb = &vm_;
    saved_ = v_global_gcb_anchor;
    v_global_gcb_anchor = &gcb_;
  }
  void TearDown() override {
    EXPECT_EQ(counting_.taken, counting_.given_back) << "every temporary block goes back to the pool";
    v_global_gcb_anchor = saved_;
  }

  CountingPool counting_;
  VM_GCB vm_{};
  GCB gcb_{};
  GCB *saved_ = nullptr;
};
static_assert(offsetof(CountingPool, pool) == 0);

// Big-endian bytes of UCS-2 text, and back.
inline std::string be16(const std::u16string &s) {
  std::string out;
  for (char16_t u : s) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}
inline std::u16string from_be16(const std::string &b) {
  std::u16string out;
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<uint8_t>(b[i]) << 8 | static_cast<uint8_t>(b[i + 1])));
  return out;
}
inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

}  // namespace xlattest
