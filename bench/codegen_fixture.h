// The generation set-up the code-generator benchmarks share: a context
// with its code buffer, constant pool and data area, no stream around it,
// and data operands of that area as the main loop would describe them.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "constants.h"
#include "context.h"
#include "operands.h"
#include "register_cache.h"

namespace zynbench {

struct GenerationContext {
  std::unique_ptr<WgContext> c{new WgContext{}};
  std::vector<uint8_t> code;
  std::vector<uint64_t> pool = std::vector<uint64_t>(kWgConstantPoolEntries);
  std::vector<uint8_t> data = std::vector<uint8_t>(8192);

  explicit GenerationContext(size_t code_bytes) : code(code_bytes) {}
  // Back to an empty buffer, cache and pool.
  void start() {
    c->buffer.start = c->next_code = code.data();
    c->buffer.end = code.data() + code.size();
    c->data_base = data.data();
    c->pa = &c->a;
    c->pb = &c->b;
    c->pr = &c->r;
    zyn::codegen::reset_cache(c.get());
    zyn::codegen::start_pool(c.get(), pool.data(), kWgConstantPoolEntries);
  }
  // The words written since start().
  std::vector<uint8_t> written() const {
    return std::vector<uint8_t>(code.data(), static_cast<const uint8_t *>(c->next_code));
  }
  // The 8-byte data item `k` (of 1,024) in `type`, reached from the data base.
  WgOperand item(int k, uint16_t type = WG_LONG) {
    const uint64_t offset = 8 * static_cast<uint64_t>(k & 1023);
    WgOperand op{};
    op.value = wg_tagged_address(3, offset);
    op.type = type;
    op.flags = WGO_ALWAYS;
    zyn::codegen::find_basereg(c.get(), &op, reinterpret_cast<uintptr_t>(data.data()) + offset);
    return op;
  }
};

}  // namespace zynbench
