// Constants in generated code: the shortest sequence for a 64-bit value,
// page registers, and the stream's constant pool (reached through %l5)
// with the generator's cache of recently used pool entries.
#pragma once
#include <cstdint>

#include "context.h"

extern "C" {

// Statistics of the pool cache, set to 0 when a bind ends.
extern int32_t found_in_cache;
extern int32_t put_in_cache;
extern int32_t table_full;

// Emits the load of `value` into register `reg` and records the register
// as holding the literal; answers `reg`.
int32_t lcns_nrt(WgContext *context, int32_t reg, uint64_t value);
// Emits the fixed six-word sequence for `value` into `reg` through %l6
// (sethi %hh, %l6; sethi %lm, reg; or %l6, %hm; or reg, %lo; sllx %l6, 32;
// or %l6, reg, reg), whose immediates patch_setx can complete later.
void lcns_nrt_w(WgContext *context, int32_t reg, uint64_t value);
}

namespace zyn::codegen {

// A register of rl_int holding the 4 KB page `page` (found in the cache or
// loaded and recorded), locked.
int32_t page_register(WgContext *context, uint64_t page);

// Words of the fixed sequence lcns_nrt_w writes.
constexpr int kSetxWords = 6;
// Replaces the value of the fixed sequence at `at` (its four immediates).
void patch_setx(uint8_t *at, uint64_t value);

// Sets up a stream's pool: `entries` words at `pool` (none when null).
void start_pool(WgContext *context, uint64_t *pool, int32_t entries);

}  // namespace zyn::codegen
