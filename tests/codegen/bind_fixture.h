// Binding streams in a booted supervisor, with real pools: lists of the
// bind block built from vectors of items, an icode file written page by
// page as a client writes it, and the open-and-bind of one handle.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "codegen_services.h"
#include "context.h"
#include "host/code_pages.h"
#include "memory_files.h"
#include "owner_fixture.h"

extern "C" int32_t bigmamacode;

namespace cgtest {

// One list of the bind block with its items in one node.
template <typename T>
struct TestList {
  WgList list{};
  WgListNode node{};
  std::vector<T> items;
  WgList *get(int64_t kind = WG_V_NUM) {
    node.count = static_cast<int32_t>(items.size());
    node.items = items.data();
    list.first = items.empty() ? nullptr : &node;
    list.items = static_cast<int64_t>(items.size());
    list.kind = kind;
    return &list;
  }
};

inline WgItem bind_item(int32_t type, int64_t count = 1, void **initial = nullptr, int32_t length = 0) {
  return WgItem{0, type, 0, 0, initial, length, 0, count, 0};
}

class BindTest : public OwnerTest {
 protected:
  void SetUp() override {
    OwnerTest::SetUp();
    if (HasFatalFailure()) return;
    int64_t size = 4096;
    ASSERT_EQ(0, wmopen(&file_, &size, 1, 0, owner_));
    void *page = nullptr;
    ASSERT_EQ(0, wmwrite(file_, &page, 1));
    block_.icode = file_;
    block_.page_size = 4096;
    block_.code_estimate = 64;
    handle_.owner = owner_;
  }
  void TearDown() override {
    if (handle_.context) vgclose(&handle_);
    zyn::codegen::code_pages_fail_seal(0);
    bigmamacode = 0;
    if (file_) wmclose(file_);
    OwnerTest::TearDown();
  }
  // A new icode file holding `code` in pages of `page_size` bytes (the
  // last record of a page is followed by the next page's first).
  void write_icode(const std::vector<Icode> &code, int64_t page_size = 4096) {
    if (file_) wmclose(file_);
    file_ = nullptr;
    int64_t size = page_size;
    ASSERT_EQ(0, wmopen(&file_, &size, 1, 0, owner_));
    const size_t per_page = static_cast<size_t>(page_size / kIcodeBytes);
    for (size_t done = 0; done < code.size();) {
      void *page = nullptr;
      ASSERT_EQ(0, wmwrite(file_, &page, 1));
      auto *records = static_cast<Icode *>(page);
      for (size_t k = 0; k < per_page && done < code.size(); ++k) records[k] = code[done++];
    }
    block_.icode = file_;
    block_.page_size = page_size;
    block_.instructions = static_cast<int64_t>(code.size());
    block_.code_estimate = 64 + 512 * static_cast<int64_t>(code.size());
  }
  int32_t open_and_bind(int64_t flags = 0) {
    handle_.open_flags = flags;
    if (int32_t rc = vgopen(&handle_)) return rc;
    return vgbind(&handle_, &block_);
  }
  WgContext *ctx() { return handle_.context; }
  uint8_t *data(uint64_t tagged) {
    return ctx()->segments[wg_segment_of(tagged)].base + wg_offset_of(tagged);
  }
  void use_lists(int count) { block_.list_count = count; }

  MemFile *file_ = nullptr;
  codeparm handle_{};
  WgBindBlock block_{};
};

}  // namespace cgtest
