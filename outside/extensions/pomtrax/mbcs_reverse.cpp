// Reverse maps of the multi-byte code pages, built from a page's table in
// a pool block the first time a conversion to that page needs one.
#include <cstring>

#include "mbcs_codecs.h"

namespace {

bool is_one_way(const MbcsTable *t, uint32_t code) {
  for (uint32_t i = 0; i < t->one_way_count; ++i)
    if (t->one_way[i] == code) return true;
  return false;
}

// Calls f(code point, entry) for every code of the page.
template <class F>
void for_each_code(const MbcsTable *t, F f) {
  for (int b = 0; b < 256; ++b) {
    char16_t s = t->single[b];
    if (s < kMbcsLead) f(s, (1u << 24) | uint32_t(b));
    uint16_t row = t->lead_row[b];
    if (row == 0) continue;
    for (int tr = 0x40; tr < 0x100; ++tr) {
      char16_t v = t->rows[(row - 1) * 192 + (tr - 0x40)];
      if (v != kMbcsUndefined) f(v, (2u << 24) | uint32_t(b << 8 | tr));
    }
  }
  if (t->three)
    for (int i = 0; i < 94 * 94; ++i)
      if (t->three[i] != kMbcsUndefined)
        f(t->three[i], (3u << 24) | 0x8F0000u | uint32_t((0xA1 + i / 94) << 8 | (0xA1 + i % 94)));
}

}  // namespace

MbcsReverse *build_mbcs_reverse(const MbcsTable *t, TKPool *pool) {
  bool used[256] = {};
  for_each_code(t, [&](char16_t cp, uint32_t) { used[cp >> 8] = true; });
  for (uint32_t i = 0; i < t->fallback_count; ++i) used[(t->fallbacks[2 * i] >> 8) & 0xFF] = true;
  int blocks = 1;
  for (bool u : used) blocks += u;
  size_t size = sizeof(MbcsReverse) + size_t(blocks) * sizeof(uint32_t[256]);
  auto *r = static_cast<MbcsReverse *>(pool->allocate(pool, size, TK_ALLOC_ZERO));
  if (!r) return nullptr;
  memset(r, 0, size);
  int next = 1;
  for (int hi = 0; hi < 256; ++hi)
    if (used[hi]) r->block[hi] = uint16_t(next++);
  for_each_code(t, [&](char16_t cp, uint32_t entry) {
    uint32_t code = entry & 0xFFFFFF;
    if (entry >> 24 >= 2) r->trail[code & 0xFF] = true;
    if (is_one_way(t, code)) return;
    uint32_t &e = r->entries[r->block[cp >> 8]][cp & 0xFF];
    if (e == 0) e = entry;  // the first code of a code point wins
  });
  for (uint32_t i = 0; i < t->fallback_count; ++i) {
    uint32_t cp = t->fallbacks[2 * i];
    uint32_t &e = r->entries[r->block[cp >> 8]][cp & 0xFF];
    if (e == 0) e = t->fallbacks[2 * i + 1];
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
