// A stream's context for generation tests without binding: code pages of
// its own, a constant pool, a data area whose base %l4 reaches, and the
// register cache as a stream starts it. `words_since` reads back what was
// emitted; on SPARC `run` seals the code and calls it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "constants.h"
#include "context.h"
#include "host/code_pages.h"
#include "register_cache.h"
#include "sparc/encoder.h"

namespace cgtest {

class GenContext {
 public:
  static constexpr uint64_t kCodeBytes = 65536;
  static constexpr size_t kDataBytes = 16384;

  GenContext() : c_(new WgContext{}), pool_(kWgConstantPoolEntries), data_(kDataBytes) {
    code_ = zyn::codegen::map_code_pages(kCodeBytes);
    c_->buffer.start = c_->next_code = code_;
    c_->buffer.end = code_ ? code_ + kCodeBytes : nullptr;
    c_->data_base = data_.data();
    c_->constant_base = reinterpret_cast<uint8_t *>(pool_.data()) + WGC_BASE_BIAS;
    c_->instruction_number = 1;
    zyn::codegen::reset_cache(c_.get());
    zyn::codegen::start_pool(c_.get(), pool_.data(), kWgConstantPoolEntries);
  }
  ~GenContext() {
    if (code_) zyn::codegen::unmap_code_pages(code_, kCodeBytes);
  }
  GenContext(const GenContext &) = delete;
  GenContext &operator=(const GenContext &) = delete;

  WgContext *operator->() { return c_.get(); }
  WgContext *get() { return c_.get(); }
  uint64_t *pool() { return pool_.data(); }
  uint8_t *data() { return data_.data(); }
  uint64_t data_address(uint64_t offset) { return reinterpret_cast<uintptr_t>(data_.data()) + offset; }

  // The words emitted since `mark` (a next-code address).
  std::vector<uint32_t> words_since(const uint8_t *mark) const {
    std::vector<uint32_t> w;
    for (const uint8_t *p = mark; p + 4 <= c_->next_code; p += 4) w.push_back(zyn::codegen::sparc::get_word(p));
    return w;
  }

  // Seals the code pages (read and execute) and answers the start as a
  // function: nothing more can be emitted afterwards.
  template <typename Fn>
  Fn seal() {
    zyn::codegen::flush_instruction_cache(code_, code_ + kCodeBytes);
    if (!zyn::codegen::seal_code_pages(code_, kCodeBytes)) return nullptr;
    return reinterpret_cast<Fn>(code_);
  }

 private:
  std::unique_ptr<WgContext> c_;
  std::vector<uint64_t> pool_;
  std::vector<uint8_t> data_;
  uint8_t *code_ = nullptr;
};

}  // namespace cgtest
