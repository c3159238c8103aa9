// Reverse maps of the single-byte code pages: code point to byte, built
// from a page's table in a pool block the first time a conversion needs it.
#include <cstring>

#include "code_pages.h"

ReverseMap *build_reverse_map(const SbcsPage *page, TKPool *pool) {
  // Which 256-code-point blocks the page uses, so that only those get
  // entries; block index 0 is the shared empty block.
  bool used[256] = {};
  for (int b = 0; b < 256; ++b)
    if (page->to_unicode[b] != kUndefined) used[page->to_unicode[b] >> 8] = true;
  for (uint32_t i = 0; i < page->fallback_count; ++i) used[(page->fallbacks[i] >> 16) & 0xFF] = true;
  int blocks = 1;
  for (bool u : used) blocks += u;
  size_t size = sizeof(ReverseMap) + size_t(blocks) * sizeof(uint16_t[256]);
  auto *map = static_cast<ReverseMap *>(pool->allocate(pool, size, TK_ALLOC_ZERO));
  if (!map) return nullptr;
  memset(map, 0, size);
  int next = 1;
  for (int hi = 0; hi < 256; ++hi)
    if (used[hi]) map->block[hi] = uint16_t(next++);
  bool one_way[256] = {};
  for (uint32_t i = 0; i < page->one_way_count; ++i) one_way[page->one_way[i]] = true;
  for (int b = 0; b < 256; ++b) {
    char16_t cp = page->to_unicode[b];
    if (cp == kUndefined || one_way[b]) continue;
    uint16_t &e = map->entries[map->block[cp >> 8]][cp & 0xFF];
    if (e == 0) e = uint16_t(b + 1);  // the first byte of a code point wins
  }
  for (uint32_t i = 0; i < page->fallback_count; ++i) {
    uint32_t cp = page->fallbacks[i] >> 8;
    uint16_t &e = map->entries[map->block[cp >> 8]][cp & 0xFF];
    if (e == 0) e = uint16_t((page->fallbacks[i] & 0xFF) + 1);
  }
  return map;
}

const ReverseMap *reverse_map(const SbcsPage *page, const ReverseMap **slot, TKPool *pool) {
  const ReverseMap *map = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (map) return map;
  ReverseMap *built = build_reverse_map(page, pool);
  if (!built) return nullptr;
  const ReverseMap *expected = nullptr;
  if (__atomic_compare_exchange_n(slot, &expected, built, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return built;
  pool->free(pool, built, 0);
  return expected;
}
