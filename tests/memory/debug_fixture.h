// Fixture of the memory-debugging tests: the memory manager over the fake
// mapper with the real stack walker for caller identification, a fixed task
// name for pool headers, and the console lines captured when a test asks.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "memory_debug.h"
#include "memory_fixture.h"
#include "options_message_vector.h"

namespace memtest {

class DebugPools : public MemoryTest {
 public:
  // Console lines since capture().
  static std::vector<std::string> lines;

 protected:
  void add_neighbours(VmNeighbours &n) override;
  void TearDown() override;
  void settings(const char *words) { ASSERT_EQ(0, vmoparse(nullptr, words, static_cast<int64_t>(strlen(words)))); }
  // A pool of 1 KiB puddles (or of 1 KiB of cells of `element` bytes) for the main task.
  MemoryPool *make(uint32_t flags, uint64_t element);
  VmAddressTable *table() { return static_cast<VmAddressTable *>(g()->debug_hash); }
  static VmDebugBlock *block(MemoryPool *p) { return static_cast<VmDebugBlock *>(p->debug); }
  static uint64_t round_up(uint64_t n, uint64_t m) { return (n + m - 1) / m * m; }
  // From here on console lines are kept in `lines`.
  void capture();
  // Console lines captured and a crash path that brings them out on standard
  // error, then a line "FOUND: <wanted>" when one of them was `wanted`
  // (else "MISSING"), and ends the process with the crash exit code. For
  // checks of a death test's output against values the child computes.
  void crash_expecting(const std::string &wanted);

 private:
  MessageVector vector_{};
  VmNeighbours neighbours_{};
};

}  // namespace memtest
