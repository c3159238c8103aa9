// Streams of hand-built icode over a fixed set of variables: eight each of
// long, int, short and double, and sixteen labels.
// Values are written into the bound data area before a run and read back
// after it, so one stream can be run with several inputs.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bind_fixture.h"
#include "codegen_streams.h"

namespace cgtest {

inline Icode icode(uint32_t operation, int32_t type, uint64_t modifiers, uint64_t a, uint64_t b, uint64_t r) {
  return Icode{operation, type, modifiers, a, b, r};
}

class ExecTest : public BindTest {
 protected:
  static constexpr int kEach = 8, kLabels = 16;
  void SetUp() override {
    BindTest::SetUp();
    if (HasFatalFailure()) return;
    for (int32_t type : {WG_DOUBLE, WG_LONG, WG_INT, WG_SHORT})
      for (int k = 0; k < kEach; ++k) vars_.items.push_back(bind_item(type));
    vars_.list.doubles = vars_.list.longs = 8 * kEach;
    vars_.list.ints = 4 * kEach;
    vars_.list.shorts = 2 * kEach;
    vars_.list.data_size = vars_.list.doubles + vars_.list.longs + vars_.list.ints + vars_.list.shorts;
    for (int k = 0; k < kLabels; ++k) labels_.items.push_back(bind_item(WG_LABEL));
    labels_.list.labels = labels_.list.data_size = 8 * kLabels;
    block_.lists[6] = vars_.get();
    block_.lists[7] = labels_.get(WG_C_LABEL);
    use_lists(8);
  }

  static uint64_t ref(const WgItem &item) { return reinterpret_cast<uintptr_t>(&item); }
  // Operand fields of the variables by type and number.
  uint64_t d(int k) { return ref(vars_.items[static_cast<size_t>(k)]); }
  uint64_t l(int k) { return ref(vars_.items[static_cast<size_t>(kEach + k)]); }
  uint64_t i(int k) { return ref(vars_.items[static_cast<size_t>(2 * kEach + k)]); }
  uint64_t s(int k) { return ref(vars_.items[static_cast<size_t>(3 * kEach + k)]); }
  uint64_t var(int32_t type, int k) {
    switch (type) {
      case WG_DOUBLE: return d(k);
      case WG_INT: return i(k);
      case WG_SHORT: return s(k);
      default: return l(k);
    }
  }
  uint64_t label(int k) { return ref(labels_.items[static_cast<size_t>(k)]); }
  // The tagged addresses the bind gives the variables and labels, for
  // literal-address operands (which the client writes before the bind):
  // the variables in segment 3, their doubles, longs, ints and shorts in
  // that order; the labels in segment 4.
  static uint64_t tagged_var(int32_t type, int k) {
    const uint64_t at = type == WG_DOUBLE ? 0 : type == WG_INT ? 16 * kEach : type == WG_SHORT ? 20 * kEach : 8 * kEach;
    return wg_tagged_address(3, at + static_cast<uint64_t>(vgsizof(type) * k));
  }
  static uint64_t tagged_label(int k) { return wg_tagged_address(4, 8 * static_cast<uint64_t>(k)); }
  Icode define(int k) { return icode(LABEL_, WG_LABEL, 0, 0, 0, label(k)); }
  Icode term(int64_t code) { return icode(TERM_, WG_INT, WGRLIT, 0, 0, static_cast<uint64_t>(code)); }

  // The bytes of a bound variable.
  uint8_t *cell(uint64_t field) { return data(reinterpret_cast<const WgItem *>(field)->address); }
  // Writes or reads a variable's value by its type (host byte order).
  void put(uint64_t field, int32_t type, int64_t v) {
    uint8_t *p = cell(field);
    switch (type) {
      case WG_INT: { const auto x = static_cast<int32_t>(v); memcpy(p, &x, 4); break; }
      case WG_SHORT: { const auto x = static_cast<int16_t>(v); memcpy(p, &x, 2); break; }
      default: memcpy(p, &v, 8);
    }
  }
  int64_t get(uint64_t field, int32_t type) {
    uint8_t *p = cell(field);
    switch (type) {
      case WG_INT: { int32_t x; memcpy(&x, p, 4); return x; }
      case WG_SHORT: { int16_t x; memcpy(&x, p, 2); return x; }
      default: { int64_t x; memcpy(&x, p, 8); return x; }
    }
  }
  void put_bits(uint64_t field, uint64_t bits) { memcpy(cell(field), &bits, 8); }
  uint64_t get_bits(uint64_t field) {
    uint64_t b;
    memcpy(&b, cell(field), 8);
    return b;
  }
  uint64_t label_address(int k) {
    uint64_t a;
    memcpy(&a, data(labels_.items[static_cast<size_t>(k)].address), 8);
    return a;
  }
  // Binds `code` with the open flags (ASSERTs in the caller see failures).
  void bind(const std::vector<Icode> &code, int64_t flags = 0) {
    write_icode(code);
    ASSERT_EQ(0, open_and_bind(flags));
  }
  // Runs the bound stream once: its result.
  int32_t run() {
    int32_t out = -1;
    EXPECT_EQ(0, vgexec(&handle_, nullptr, &out));
    return out;
  }
  void close() {
    if (handle_.context) vgclose(&handle_);
  }

  TestList<WgItem> vars_, labels_;
};

}  // namespace cgtest
