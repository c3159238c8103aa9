// Reverse maps of the multi-byte code pages, built from a page's table in
// a pool block the first time a conversion needs one.
#include <algorithm>
#include <cstring>

#include "mbcs_codecs.h"

namespace {

// Inverts a page's decoding tables into a two-level map from code point to code. A first walk over
// the page's codes marks which blocks of 256 code points are in use, so that the map can be sized
// and allocated once; a second walk fills it, and fallback pairs then take entries still empty.
// The finished map goes into the caller's slot by compare-exchange, so that threads building at
// once share one copy.
bool is_one_way(const MbcsTable *t, uint32_t code) {
  return t->one_way && std::binary_search(t->one_way, t->one_way + t->one_way_count, code);
}

// Calls f(code point, code) for every code of the page.
template <class F>
void for_each_code(const MbcsTable *t, F f) {
  for (uint32_t b = 0; b < 256; ++b) {
    char16_t s = t->single[b];
    if (s < kMbcsLead) f(char32_t(s), b);
    uint16_t row = t->lead_row[b];
    if (row == 0) continue;
    for (uint32_t tr = 0x40; tr < 0x100; ++tr) {
      char32_t v = t->rows[(row - 1) * 192 + (tr - 0x40)];
      if (v != kMbcsNone) f(v, b << 8 | tr);
    }
  }
  for (uint32_t p = 0; p < t->plane_count; ++p)
    for (uint32_t i = 0; i < 94 * 94; ++i) {
      char32_t v = t->planes[p * 94 * 94 + i];
      if (v == kMbcsNone) continue;
      uint32_t pair = (0xA1 + i / 94) << 8 | (0xA1 + i % 94);
      f(v, t->plane_first ? uint32_t(t->plane_lead) << 24 | (t->plane_first + p) << 16 | pair
                          : uint32_t(t->plane_lead) << 16 | pair);
    }
  for (uint32_t r = 0; r < t->four_run_count; ++r) {
    const uint32_t *run = t->four_runs + 3 * r;
    for (uint32_t k = 0; k < run[2]; ++k) {
      uint32_t linear = run[0] + k;
      // The index counts in mixed radix, 10 values for b4 and b2 and 126 for b3: 1271 is 1 * 1260
      // + 1 * 10 + 1, which gives 0x81318231.
      uint32_t b4 = linear % 10, b3 = linear / 10 % 126, b2 = linear / 1260 % 10, b1 = linear / 12600;
      f(run[1] + k, (0x81 + b1) << 24 | (0x30 + b2) << 16 | (0x81 + b3) << 8 | (0x30 + b4));
    }
  }
}

}  // namespace

MbcsReverse *build_mbcs_reverse(const MbcsTable *t, TKPool *pool) {
  if (has_no_table(t->form)) return nullptr;
  static_assert(kMbcsBlocks <= 0xFFFF);
  bool used[kMbcsBlocks] = {};
  for_each_code(t, [&](char32_t cp, uint32_t) { used[cp >> 8] = true; });
  for (uint32_t i = 0; i < t->fallback_count; ++i) used[(t->fallbacks[2 * i] >> 8) % kMbcsBlocks] = true;
  // Block 0 stays all zero and serves every high part without characters, hence this count and the
  // numbering from 1.
  size_t blocks = 1;
  for (bool u : used) blocks += u;
  size_t size = sizeof(MbcsReverse) + blocks * sizeof(uint32_t[256]);
  auto *r = static_cast<MbcsReverse *>(pool->allocate(pool, size, TK_ALLOC_ZERO));
  if (!r) return nullptr;
  memset(r, 0, size);
  uint16_t next = 1;
  for (uint32_t hi = 0; hi < kMbcsBlocks; ++hi)
    if (used[hi]) r->block[hi] = next++;
  for_each_code(t, [&](char32_t cp, uint32_t code) {
    // Set before the one-way test, because a code that only decodes still has a trail byte.
    if (code > 0xFF && code <= 0xFFFF) r->trail[code & 0xFF] = true;
    if (is_one_way(t, code)) return;
    uint32_t &e = r->entries[r->block[cp >> 8]][cp & 0xFF];
    // Entries hold code + 1, so that code 0x00 is stored as 1 and 0 can mean no code.
    if (e == 0) e = code + 1;  // the first code of a code point wins
  });
  for (uint32_t i = 0; i < t->fallback_count; ++i) {
    uint32_t cp = t->fallbacks[2 * i];
    if (cp > 0x10FFFF) continue;
    uint32_t &e = r->entries[r->block[cp >> 8]][cp & 0xFF];
    // Fallbacks come last so that they never displace a two-way code of the page.
    if (e == 0) e = t->fallbacks[2 * i + 1] + 1;
  }
  return r;
}

const MbcsReverse *mbcs_reverse(const MbcsTable *t, const MbcsReverse **slot, TKPool *pool) {
  const MbcsReverse *r = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (r) return r;
  MbcsReverse *built = build_mbcs_reverse(t, pool);
  if (!built) return nullptr;
  const MbcsReverse *expected = nullptr;
  if (__atomic_compare_exchange_n(slot, &expected, built, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return built;
  pool->free(pool, built, 0);
  return expected;
}
