// Unpacking the generated pages: each packed array (see
// tools/gen_nls_mbcs_tables.py) is read run by run into a block of the
// instance's pool, once per page.
#include <cstring>

#include "mbcs_tables.h"

namespace {

// Turns a page's packed text into a table ready for lookups. The text arrays are first expanded
// into scratch entries, where a damaged or miscounted text fails the whole page, and are then
// copied behind the table header in one pool block, with the decoder's pair and byte lookups
// derived from them. Finished tables are cached by id with a compare-exchange; an ISO-2022 form
// gets its character-set pages through the same cache before its own table is made.
constexpr uint32_t kUndefinedEntry = 0xFFFFFFFF;
constexpr uint32_t kLeadEntry = 0xFFFFFFFE;

// Reads the packed entries of `text` into out[0, n); false when the text
// is damaged or holds another count.
bool unpack(const char *text, uint32_t *out, size_t n) {
  size_t k = 0;
  uint32_t last = 0;
  // An array the page lacks may be null: it reads as empty text, which succeeds only when n is 0.
  const char *p = text ? text : "";
  while (*p) {
    uint64_t v = 0;
    for (;;) {
      char c = *p++;
      int digit;
      bool final = false;
      // Numbers are base 32, highest digit first, and the last digit comes from a separate
      // alphabet that ends the number: "b4" is 1 * 32 + 4 = 36.
      if (c >= 'a' && c <= 'z') {
        digit = c - 'a';
      } else if (c >= 'A' && c <= 'F') {
        digit = 26 + (c - 'A');
      } else if (c >= '0' && c <= '9') {
        digit = c - '0', final = true;
      } else if (c >= 'G' && c <= 'Z') {
        digit = 10 + (c - 'G'), final = true;
      } else if (c == '_' || c == '.') {
        digit = c == '_' ? 30 : 31, final = true;
      } else {
        // The terminating null lands here too, so a text that stops inside a number is refused and
        // not read past its end.
        return false;
      }
      if (v >> 50) return false;
      v = v << 5 | uint64_t(digit);
      if (final) break;
    }
    // The low two bits choose the operation and the rest is its operand: 9 is operation 1 with
    // count 3, which after 0x40 writes 0x41, 0x42, 0x43.
    const uint64_t count = (v >> 2) + 1;
    switch (v & 3) {
      case 0: {
        const uint64_t z = v >> 2;
        // Signed steps are folded into unsigned ones: 1, 2, 3 stand for -1, +1, -2, so 36 (z = 9)
        // steps back by 5.
        const int64_t d = (z & 1) ? -int64_t((z + 1) >> 1) : int64_t(z >> 1);
        if (k >= n) return false;
        last = uint32_t(int64_t(last) + d);
        out[k++] = last;
        break;
      }
      case 1:
        if (count > n - k) return false;
        for (uint64_t i = 0; i < count; ++i) out[k++] = ++last;
        break;
      default:
        if (count > n - k) return false;
        // Marker runs leave last alone, so the next step counts from the last real value.
        for (uint64_t i = 0; i < count; ++i) out[k++] = (v & 3) == 2 ? kUndefinedEntry : kLeadEntry;
        break;
    }
  }
  return k == n;
}

char16_t as_char16(uint32_t e) {
  if (e == kUndefinedEntry) return kMbcsUndefined;
  if (e == kLeadEntry) return kMbcsLead;
  return char16_t(e);
}

// One block of the pool for the table and every array it holds.
MbcsTable *unpack_page(const MbcsPageSource *s, TKPool *pool) {
  const size_t rows = size_t(s->row_count) * 192, planes = size_t(s->plane_count) * 94 * 94;
  const size_t runs = size_t(s->four_run_count) * 3, fallbacks = size_t(s->fallback_count) * 2;
  const size_t entries = 256 + 256 + rows + planes + runs + s->one_way_count + fallbacks;
  const size_t pairs = (size_t(s->row_count) + 1) * 256;
  // The arrays all have 4-byte elements, so they can follow the header back to back; the order of
  // the copies below must add up to this size.
  size_t size = sizeof(MbcsTable) + (rows + pairs + planes) * sizeof(char32_t) +
                (runs + s->one_way_count + fallbacks) * sizeof(uint32_t);
  size = (size + 7) & ~size_t(7);
  // Scratch for the unpacked entries, then the table itself.
  auto *scratch = static_cast<uint32_t *>(pool->allocate(pool, entries * sizeof(uint32_t), 0));
  auto *t = static_cast<MbcsTable *>(pool->allocate(pool, size, TK_ALLOC_ZERO));
  if (!scratch || !t) {
    if (scratch) pool->free(pool, scratch, 0);
    if (t) pool->free(pool, t, 0);
    return nullptr;
  }
  memset(t, 0, size);
  uint32_t *single = scratch, *lead_row = single + 256, *row_entries = lead_row + 256;
  uint32_t *plane_entries = row_entries + rows, *run_entries = plane_entries + planes;
  uint32_t *one_way = run_entries + runs, *fallback_entries = one_way + s->one_way_count;
  bool ok = unpack(s->single, single, 256) && unpack(s->lead_row, lead_row, 256) &&
            unpack(s->rows, row_entries, rows) && unpack(s->planes, plane_entries, planes) &&
            unpack(s->four_runs, run_entries, runs) && unpack(s->one_way, one_way, s->one_way_count) &&
            unpack(s->fallbacks, fallback_entries, fallbacks);
  if (ok) {
    t->codec = s->codec;
    t->form = s->form;
    for (int b = 0; b < 256; ++b) {
      t->single[b] = as_char16(single[b]);
      t->lead_row[b] = uint16_t(lead_row[b]);
      // Bounds the row for the pair lookup and for byte[]. A failure does not stop the copying;
      // the block is freed at the end.
      ok = ok && lead_row[b] <= s->row_count && lead_row[b] < 256;
    }
    auto *at = reinterpret_cast<uint8_t *>(t + 1);
    auto *r = reinterpret_cast<char32_t *>(at);
    for (size_t i = 0; i < planes; ++i) r[i] = plane_entries[i] == kUndefinedEntry ? kMbcsNone : plane_entries[i];
    t->planes = planes ? r : nullptr;
    at += planes * sizeof(char32_t);
    auto *u = reinterpret_cast<uint32_t *>(at);
    memcpy(u, run_entries, runs * sizeof(uint32_t));
    t->four_runs = runs ? u : nullptr;
    u += runs;
    memcpy(u, one_way, s->one_way_count * sizeof(uint32_t));
    t->one_way = s->one_way_count ? u : nullptr;
    u += s->one_way_count;
    memcpy(u, fallback_entries, fallbacks * sizeof(uint32_t));
    t->fallbacks = fallbacks ? u : nullptr;
    u += fallbacks;
    auto *c = reinterpret_cast<char32_t *>(u);
    for (size_t i = 0; i < rows; ++i) c[i] = row_entries[i] == kUndefinedEntry ? kMbcsNone : row_entries[i];
    t->rows = rows ? c : nullptr;
    // The decoder's pairs (mbcs_tables.h): row 0 empty, then every row with
    // all 256 trail bytes.
    char32_t *pair = c + rows;
    for (size_t i = 0; i < pairs; ++i) pair[i] = kMbcsNone;
    for (size_t r = 0; r < s->row_count; ++r)
      for (size_t trail = 0x40; trail < 0x100; ++trail) pair[(r + 1) * 256 + trail] = c[r * 192 + (trail - 0x40)];
    t->pair = pair;
    // Offsets of rows fit the high half of byte[]: lead_row is below 256.
    for (int b = 0; b < 256; ++b) {
      const bool lead = t->single[b] == kMbcsLead;
      // A plane's lead gets row 0, so its pair lookup finds nothing. The test for a non-zero
      // plane_lead keeps byte 0 from matching on pages without planes.
      const uint32_t row = lead && !(s->plane_lead && b == s->plane_lead) ? t->lead_row[b] : 0;
      t->lead_flag[b] = lead;
      // A lead byte of row 1 becomes 0x0100FFFE; its high half 0x100 plus trail 0x40 indexes
      // pair[0x140], the first entry of that row.
      t->byte[b] = row * 256 << 16 | t->single[b];
    }
    t->row_count = s->row_count;
    t->plane_lead = s->plane_lead;
    t->plane_first = s->plane_first;
    t->plane_count = s->plane_count;
    t->four_run_count = s->four_run_count;
    t->one_way_count = s->one_way_count;
    t->fallback_count = s->fallback_count;
  }
  pool->free(pool, scratch, 0);
  if (!ok) {
    pool->free(pool, t, 0);
    return nullptr;
  }
  return t;
}

// The character-set pages of an ISO-2022 form.
void set_pages(MbcsForm form, int32_t *first, int32_t *second) {
  *first = *second = -1;
  // The order is that of sets[], and mbcs_side in pomtrax.cpp relies on it when it picks the
  // reverse map's slot for each set.
  switch (form) {
    case MbcsForm::kIso2022Jp:
    case MbcsForm::kJis7: *first = kMbcsEucJp; break;
    case MbcsForm::kIso2022Kr: *first = kMbcsEucKr; break;
    case MbcsForm::kIso2022CnGb:
    case MbcsForm::kIso2022CnCns: *first = kMbcsEucCn, *second = kMbcsEucTw; break;
    default: break;
  }
}

}  // namespace

const MbcsTable *mbcs_table(int32_t id, const MbcsTable **slots, TKPool *pool) {
  if (id < 0 || id >= kMbcsIds || !pool) return nullptr;
  if (const MbcsTable *t = __atomic_load_n(&slots[id], __ATOMIC_ACQUIRE)) return t;
  const MbcsPageSource *s = mbcs_page_source(id);
  if (!s) return nullptr;
  const MbcsTable *sets[2] = {nullptr, nullptr};
  if (is_iso2022(s->form)) {
    int32_t ids[2];
    set_pages(s->form, &ids[0], &ids[1]);
    for (int i = 0; i < 2; ++i)
      if (ids[i] >= 0 && !(sets[i] = mbcs_table(ids[i], slots, pool))) return nullptr;
  }
  MbcsTable *t = unpack_page(s, pool);
  if (!t) return nullptr;
  // The sets must be in place before the exchange below, since other threads may read the table
  // from then on.
  t->sets[0] = sets[0];
  t->sets[1] = sets[1];
  const MbcsTable *expected = nullptr;
  if (__atomic_compare_exchange_n(&slots[id], &expected, t, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return t;
  pool->free(pool, t, 0);
  // Another thread stored its table first; the failed exchange left that one in expected.
  return expected;
}
