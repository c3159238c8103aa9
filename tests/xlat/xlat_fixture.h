// What the converter tests share: a global control block whose general
// pool is a small counting pool over the C library (so a test sees every
// temporary block taken and given back, and can make the pool fail), and
// helpers that turn UCS-2 text into big-endian bytes and back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "memory_gcb.h"
#include "memory_pool.h"
#include "rc.h"
#include "util_transcoding.h"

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

// A global control block whose session transcoding block holds the real
// encoding, locale and platform tables of the utility services, session
// encoding 29 (Latin-1), host encoding 20 (UTF-8), the default locale.
class SessionTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(block_->encodings, wztx_einfo, sizeof block_->encodings);
    memcpy(block_->locales, wztx_loc2encode, sizeof block_->locales);
    memcpy(block_->platforms, wztx_wu_plat, sizeof block_->platforms);
    block_->session_encoding = 29;
    block_->host_encoding = 20;
    block_->locale_id = -1;
    gcb_.transcoding_block = block_.get();
    gcb_.extension_block = &extensions_;
    saved_ = v_global_gcb_anchor;
    v_global_gcb_anchor = &gcb_;
  }
  void TearDown() override { v_global_gcb_anchor = saved_; }

  std::unique_ptr<TranscodingBlock> block_ = std::make_unique<TranscodingBlock>();
  ExtensionBlock extensions_{};
  GCB gcb_{};
  GCB *saved_ = nullptr;
};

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

// A Unicode converter of the module, called on a target of `room` bytes
// filled with 0x5A: what it answered and the bytes it left.
using UnicodeConverter = int32_t (*)(int32_t, const void *, int64_t, void *, int64_t *, int32_t *);
struct Outcome {
  rc_t rc;
  std::string out;  // the target's first `room` bytes after the call
  int64_t room;
  int32_t needed;
};
inline Outcome convert(UnicodeConverter f, int32_t direction, const std::string &in, int64_t room) {
  std::string target(static_cast<size_t>(room), '\x5A');
  Outcome o{0, {}, room, -1};
  o.rc = f(direction, in.data(), static_cast<int64_t>(in.size()), target.data(), &o.room, &o.needed);
  o.out = o.room >= 0 && o.room <= room ? target.substr(0, static_cast<size_t>(o.room)) : target;
  return o;
}

// One of the module's pair converters (slots 15-18) from `from` to `to`,
// substitution 0x1A, into a target of `capacity` bytes inside a larger
// buffer whose tail must stay untouched: its answer, and in *out the bytes
// the target length says were written.
using PairConverter = int32_t (*)(void *, const void *, int64_t, void *, int64_t *);
inline int32_t run_pair(PairConverter routine, int32_t from, int32_t to, const std::string &in, int64_t capacity,
                        std::string *out) {
  Transcoder t{};
  t.from = from;
  t.to = to;
  t.substitution = 0x1A;
  std::string buffer(static_cast<size_t>(capacity) + 4, '\xEE');
  int64_t room = capacity;
  const int32_t rc = routine(&t, in.data(), static_cast<int64_t>(in.size()), buffer.data(), &room);
  EXPECT_EQ("\xEE\xEE\xEE\xEE", buffer.substr(static_cast<size_t>(capacity))) << "a byte past the room";
  EXPECT_LE(room, capacity);
  out->assign(buffer.data(), static_cast<size_t>(room < 0 ? 0 : room));
  return rc;
}

// Hexadecimal text to bytes.
inline std::string unhex(const std::string &h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace xlattest
