// Transcoders: creation and end, the copy, table and module routines, the
// cache of single-byte tables and how a table is found or built, the
// encoding relation, the worst-case size and the one-shot conversion.
#include <cstring>
#include <initializer_list>

#include "base_pool_calls.h"
#include "transcoding_internal.h"
#include "util_services.h"

namespace zyn::util {
namespace {

// These option bits choose the substitution byte in wztxtri: 0 takes the target encoding's own, 1
// its blank, and other values keep the one the caller supplied.
constexpr int32_t kSubstituteMask = 0x1F;
constexpr char kTableType[8] = {'T', 'R', 'A', 'N', 'T', 'A', 'B', ' '};
// Words of the main image's catalog vector.
constexpr int kCatalogRead = 0;
constexpr int kCatalogOpen = 6;
constexpr int kCatalogClose = 9;
// This word is only tested for being set, never called; bind_table uses it to decide whether to
// try the catalog at all.
constexpr int kCatalogPresent = 11;
// Stamps are 32-bit: the use counter restarts before it leaves their range,
// so a later use always has the larger stamp.
constexpr int64_t kStampLimit = int64_t{1} << 31;

// Null when the hook is not registered. The creating functions turn that into RC_NOMEM, while
// wztxtrt skips the free.
MemoryPool *pool_of(void *owner) {
  const TxNeighbours &n = tx_neighbours();
  return n.owner_pool ? n.owner_pool(owner) : nullptr;
}

// Short names run together, blank-padded to 8 characters.
void join_names(char out[8], const char *a, const char *b) {
  // The result is a fixed 8-byte key without a terminator, so it is compared with memcmp. At most
  // four characters are taken from each name, up to a blank or NUL: "AB" and "CDE" give "ABCDE"
  // and three blanks.
  memset(out, ' ', 8);
  size_t k = 0;
  for (const char *s : {a, b})
    for (size_t i = 0; i < 4 && s[i] && s[i] != ' ' && k < 8; ++i) out[k++] = s[i];
}

int32_t copy_routine(Transcoder *t, const void *source, int64_t length, void *target, int64_t *room) {
  if (length < 0 || !room) return WZ_INVALID_WIDTH;
  return copy_bytes(t->owner, source, length, target, room, &t->length);
}

int32_t table_routine(Transcoder *t, const void *source, int64_t length, void *target, int64_t *room) {
  if (length < 0 || !room) return WZ_INVALID_WIDTH;
  const int64_t fits = *room < 0 ? 0 : (*room < length ? *room : length);
  const uint8_t *in = static_cast<const uint8_t *>(source);
  // A size of 0 selects the work area's built-in buffer, so nothing is allocated unless the ranges
  // partly overlap. Translating in place needs no copy, because each byte is read before its own
  // position is written.
  WorkArea copy(t->owner, overlaps(source, fits, target, fits) && source != target ? fits : 0);
  if (in != target && overlaps(source, fits, target, fits)) {
    if (!copy.data()) return RC_NOMEM;
    // Without the copy, a target that starts inside the source would overwrite bytes not yet
    // translated.
    memcpy(copy.data(), in, static_cast<size_t>(fits));
    in = copy.data();
  }
  uint8_t *out = static_cast<uint8_t *>(target);
  for (int64_t i = 0; i < fits; ++i) out[i] = t->table[in[i]];
  *room = fits;
  if (fits < length) {
    // One byte in gives one byte out, so the room needed is the source length itself.
    t->length = static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length);
    return WZ_TARGET_TOO_SMALL;
  }
  return 0;
}

int32_t module_routine(Transcoder *t, const void *source, int64_t length, void *target, int64_t *room) {
  const TxNeighbours &n = tx_neighbours();
  if (!n.module_convert) return RC_NOT_AVAILABLE;
  return n.module_convert(t, source, length, target, room);
}

void *catalog_word(void **vector, int word) { return vector ? vector[word] : nullptr; }

// Reads the two 256-byte records of catalog entry `name`; 1 when the entry
// is missing, the read's code when a read fails.
int32_t read_entry(void **vector, const char name[8], uint8_t *first, uint8_t *second, bool *missing) {
  // A result of 1 can also come from a read, so callers that must tell an absent entry from a
  // failed read look at *missing. An incomplete vector or a failed open counts as absent.
  auto open = reinterpret_cast<CatalogOpen>(catalog_word(vector, kCatalogOpen));
  auto read = reinterpret_cast<CatalogRead>(catalog_word(vector, kCatalogRead));
  auto close = reinterpret_cast<CatalogClose>(catalog_word(vector, kCatalogClose));
  *missing = false;
  void *entry = nullptr;
  if (!open || !read || !close || open(name, kTableType, &entry) != 0) {
    *missing = true;
    return 1;
  }
  int32_t rc = read(entry, first, 256);
  // The records are read in sequence, the second only after the first succeeded. The entry is
  // closed on either outcome.
  if (rc == 0) rc = read(entry, second, 256);
  close(entry);
  return rc;
}

void next_stamp(TranscodingBlock *tb) {
  ++tb->table_lookups;
  // On reaching a limit the counter restarts at 1 and the old stamps drop to 0. The earlier order
  // of use is lost, but an entry used from now on again ranks as newer than those left untouched.
  if (++tb->use_counter >= kUseCounterLimit || tb->use_counter >= kStampLimit) {
    tb->use_counter = 1;
    for (int i = 0; i < kTableCacheEntries; ++i) tb->cache_index[i].stamp = 0;
  }
}

// Finds or builds the single-byte table from `from` to `to` and binds the
// table routine, or binds the pivot routine when there is none. Answers a
// failed catalog read's code.
int32_t bind_table(Transcoder *t, TranscodingBlock *tb) {
  char pair[8];
  join_names(pair, short_name(t->from), short_name(t->to));
  // The stamp is advanced before the search, so a cache hit and a newly stored table both get the
  // latest value.
  next_stamp(tb);
  for (int i = 0; i < kTableCacheEntries; ++i)
    if (memcmp(tb->cache_index[i].pair, pair, 8) == 0) {
      // The transcoder receives its own copy of the table, so a later replacement of the cache
      // entry does not change a conversion already set up.
      memcpy(t->table, tb->table_cache[i].forward, 256);
      tb->cache_index[i].stamp = static_cast<int32_t>(tb->use_counter);
      t->routine = table_routine;
      return 0;
    }

  const TxNeighbours &n = tx_neighbours();
  if (!tb->semaphore_ready && n.semaphore_init) {
    n.semaphore_init(tb->loader_semaphore);
    tb->semaphore_ready = 1;
  }
  // `locked` records whether the semaphore was really obtained, so that the exits below release
  // only what was taken.
  const bool locked = tb->semaphore_ready && n.semaphore_get && n.semaphore_get(tb->loader_semaphore) == 0;
  memcpy(tb->pair_name, pair, 8);
  join_names(tb->reverse_pair_name, short_name(t->to), short_name(t->from));
  void **vector = n.catalog ? n.catalog() : nullptr;
  int32_t rc = 0;
  bool loaded = false;
  if (catalog_word(vector, kCatalogPresent)) {
    bool missing = false;
    rc = read_entry(vector, pair, tb->forward_work, tb->backward_work, &missing);
    // An entry that exists but cannot be read is an error for the caller, not a reason to build a
    // table. The semaphore has to be released on this early exit too.
    if (!missing && rc != 0) {
      if (locked && n.semaphore_free) n.semaphore_free(tb->loader_semaphore);
      return rc;
    }
    // Clears the 1 that read_entry gives for an absent entry; otherwise wztxtri would treat it as
    // a failure and discard the transcoder.
    rc = 0;
    if (!missing) {
      ++tb->catalog_loads;
      loaded = true;
    } else {
      // With no ready-made entry, both directions are built from the encodings' Unicode entries.
      // If either one fails, neither is cached and the pivot routine is bound.
      loaded = __maketran(vector, tb->forward_work, t->from, t->to) == 0 &&
               __maketran(vector, tb->backward_work, t->to, t->from) == 0;
    }
  }
  if (loaded) {
    // The entry with the smallest stamp is replaced, the lowest index winning a tie: stamps 5, 0,
    // 3 choose index 1. Unused entries have stamp 0 and so are filled first.
    int victim = 0;
    for (int i = 1; i < kTableCacheEntries; ++i)
      if (tb->cache_index[i].stamp < tb->cache_index[victim].stamp) victim = i;
    memcpy(tb->table_cache[victim].forward, tb->forward_work, 256);
    memcpy(tb->table_cache[victim].backward, tb->backward_work, 256);
    memcpy(tb->cache_index[victim].pair, pair, 8);
    tb->cache_index[victim].stamp = static_cast<int32_t>(tb->use_counter);
    tb->table_loaded = 1;
    memcpy(t->table, tb->forward_work, 256);
    t->routine = table_routine;
  } else {
    // Having no table is not an error: rc is 0 here and the conversion goes through UCS-2 instead.
    t->routine = vztxtr;
  }
  if (locked && n.semaphore_free) n.semaphore_free(tb->loader_semaphore);
  return rc;
}

// The table cache and its index, from `pool` on first use.
bool ensure_cache(TranscodingBlock *tb, MemoryPool *pool) {
  if (tb->table_cache && tb->cache_index) return true;
  auto *cache = static_cast<TableCacheEntry *>(allocate_from(pool, sizeof(TableCacheEntry) * kTableCacheEntries, WM_ZERO));
  auto *index = static_cast<TableCacheIndex *>(allocate_from(pool, sizeof(TableCacheIndex) * kTableCacheEntries, WM_ZERO));
  if (!cache || !index) {
    // The cache and its index are kept both or not at all. Whichever was obtained is returned, so
    // a later call can start afresh.
    if (cache) free_to(pool, cache, sizeof(TableCacheEntry) * kTableCacheEntries, 0);
    if (index) free_to(pool, index, sizeof(TableCacheIndex) * kTableCacheEntries, 0);
    return false;
  }
  // Keys are blank-padded, so an unused entry gets a blank pair; its stamp is already 0 from the
  // zeroed allocation.
  for (int i = 0; i < kTableCacheEntries; ++i) memset(index[i].pair, ' ', 8);
  tb->table_cache = cache;
  tb->cache_index = index;
  return true;
}

int64_t ceil_half(int64_t v) { return v / 2 + (v % 2 != 0); }

// The worst-case output length of L source bytes (L non-zero).
int64_t scaled_length(int64_t L, const EncodingDescriptor &src, const EncodingDescriptor &dst) {
  // The `shift` helper gives half of n times k, rounded up: with s = 1 and m = 2, k is 5, and 3
  // characters give 15 / 2, hence 8 bytes.
  const int64_t s = dst.shift_length, m = dst.max_bytes, k = 2 * s + m + 1;
  const auto shift = [k](int64_t n) { return ceil_half(n * k); };
  // The case is the source class and the array index the target class, so the order of the values
  // in each array must follow the numeric values of the class constants.
  switch (src.klass) {
    case kClassSingle: {
      const int64_t r[] = {L, 2 * L, 4 * L, shift(L), L * m};
      return r[dst.klass];
    }
    case kClassUcs2: {
      // Bytes are first turned into units of two: 10 bytes of UCS-2 are 5 units, which need 5
      // bytes in a single-byte target and 20 in UCS-4.
      const int64_t r[] = {L / 2, L, 2 * L, shift(L / 2), (L / 2) * m};
      return r[dst.klass];
    }
    case kClassUcs4: {
      const int64_t r[] = {L / 4, L / 2, L, shift(L / 4), (L / 4) * m};
      return r[dst.klass];
    }
    case kClassShift: {
      const int64_t r[] = {L, L / 2, 4 * L, L, L};
      return r[dst.klass];
    }
    default: {
      const int64_t r[] = {L, 2 * L, 4 * L, L + 2 * s, L};
      return r[dst.klass];
    }
  }
}

// Encoding 0 stands for the session's encoding; without a transcoding block it stays 0.
int32_t session_of(int32_t e) {
  TranscodingBlock *tb = transcoding_block();
  return e == 0 && tb ? tb->session_encoding : e;
}

}  // namespace
}  // namespace zyn::util

using namespace zyn::util;

extern "C" {

int32_t wztxtri(void *owner, Transcoder **out, int32_t from, int32_t to, const TranscoderOptions *options) {
  if (!out) return WZ_INVALID_WIDTH;
  *out = nullptr;
  // Zero is resolved before the validity check and the class decisions, so the transcoder stores
  // the session's actual encoding.
  from = session_of(from);
  to = session_of(to);
  if (!valid_encoding(from) || !valid_encoding(to)) return WZ_NO_TABLES;
  MemoryPool *pool = pool_of(owner);
  if (!pool) return RC_NOMEM;
  auto *t = static_cast<Transcoder *>(allocate_from(pool, sizeof(Transcoder), WM_ZERO));
  if (!t) return RC_NOMEM;
  t->from = from;
  t->to = to;
  t->owner = owner;
  if (options) {
    t->options = options->options;
    t->substitution = options->substitution;
    t->length = options->length;
  }
  TranscodingBlock *tb = transcoding_block();
  // The cache must exist before bind_table searches it. From here on, a failure has to free the
  // transcoder, because *out is still null and the caller has nothing to end.
  if (tb && !ensure_cache(tb, pool)) {
    free_to(pool, t, sizeof *t, 0);
    return RC_NOMEM;
  }
  const EncodingDescriptor &src = descriptor(from), &dst = descriptor(to);
  // This replaces the byte just taken from the options unless the option bits ask to keep it.
  if ((t->options & kSubstituteMask) == 0) t->substitution = dst.substitution;
  else if ((t->options & kSubstituteMask) == 1) t->substitution = dst.blank;
  const int32_t relation = wztxsam(from, to);
  // Related encodings get a plain copy. The answer -2, for equal CCSIDs, is not accepted here and
  // goes on to a real conversion. On this path t->length stays the unscaled source length.
  if (relation == 1 || relation == -1) {
    t->routine = reinterpret_cast<TranscoderRoutine>(copy_routine);
    *out = t;
    return 0;
  }
  int32_t rc = 0;
  // Table conversion needs one byte on both sides. Two shift or multi-byte encodings go to the
  // module, and the remaining combinations take the pivot, as does a single-byte pair when there
  // is no block to hold the cache.
  if (src.klass == kClassSingle && dst.klass == kClassSingle) {
    if (tb) rc = bind_table(t, tb);
    else t->routine = vztxtr;
  } else if ((src.klass == kClassShift || src.klass == kClassMulti) &&
             (dst.klass == kClassShift || dst.klass == kClassMulti)) {
    t->routine = module_routine;
  } else {
    t->routine = vztxtr;
  }
  if (rc != 0) {
    free_to(pool, t, sizeof *t, 0);
    return rc;
  }
  // A length given in the options is a source length; it is exchanged for the output estimate,
  // limited to 32 bits. Zero means that none was given.
  if (t->length != 0) {
    const int64_t scaled = scaled_length(t->length, src, dst);
    t->length = static_cast<int32_t>(scaled > INT32_MAX ? INT32_MAX : scaled < INT32_MIN ? INT32_MIN : scaled);
  }
  *out = t;
  return 0;
}

int32_t wztxtrt(Transcoder *t) {
  if (!t) return 0;
  MemoryPool *pool = pool_of(t->owner);
  // Only the transcoder is freed. Cached tables belong to the transcoding block and stay there for
  // later transcoders.
  if (pool) free_to(pool, t, sizeof *t, 0);
  return 0;
}

int32_t __maketran(void **catalog, uint8_t *table, int32_t a, int32_t b) {
  if (!table || !valid_encoding(a) || !valid_encoding(b)) return 1;
  char name_a[8], name_b[8];
  // The key is the short name followed by UNIC. Such an entry holds the high bytes of the 256
  // Unicode values in its first record and the low bytes in its second.
  join_names(name_a, short_name(a), "UNIC");
  join_names(name_b, short_name(b), "UNIC");
  uint8_t hi_a[256], lo_a[256], hi_b[256], lo_b[256];
  bool missing = false;
  if (read_entry(catalog, name_a, hi_a, lo_a, &missing) != 0) return 1;
  if (read_entry(catalog, name_b, hi_b, lo_b, &missing) != 0) return 1;
  bool matched_a[256] = {}, matched_b[256] = {};
  // First pass: a byte of a is mapped to the first byte of b with the same Unicode value, and both
  // are marked as used.
  for (int j = 0; j < 256; ++j)
    for (int k = 0; k < 256; ++k)
      if (hi_a[j] == hi_b[k] && lo_a[j] == lo_b[k]) {
        table[j] = static_cast<uint8_t>(k);
        matched_a[j] = matched_b[k] = true;
        break;
      }
  // Second pass: bytes of a without a counterpart take the free bytes of b in ascending order. If
  // 5 and 9 are unmatched in a, and 3 and 7 are free in b, then 5 maps to 3 and 9 to 7.
  int next = 0;
  for (int j = 0; j < 256; ++j) {
    if (matched_a[j]) continue;
    while (next < 256 && matched_b[next]) ++next;
    // More unmatched bytes in a than free bytes in b cannot happen: both
    // have 256 values and every match marks one of each.
    const int k = next < 256 ? next : j;
    table[j] = static_cast<uint8_t>(k);
    matched_a[j] = true;
    if (next < 256) matched_b[next] = true;
  }
  return 0;
}

// Answers 1 for the same encoding, -1 for encodings whose bytes may be copied as they are, -2 for
// different encodings with the same CCSID, and 0 when a conversion is needed or an encoding is
// invalid.
int32_t wztxsam(int32_t a, int32_t b) {
  if (!valid_encoding(a) || !valid_encoding(b)) return 0;
  const EncodingDescriptor &da = descriptor(a), &db = descriptor(b);
  if ((da.flags & kFlagEbcdic) && (db.flags & kFlagEbcdic) && (a == kEncAnyEbcdic || b == kEncAnyEbcdic)) return -1;
  if ((da.flags & kFlagAscii) && (db.flags & kFlagAscii) && (a == kEncAscii || b == kEncAscii)) return -1;
  if (a == kEncAny || b == kEncAny) return 1;
  TranscodingBlock *tb = transcoding_block();
  const TxNeighbours &n = tx_neighbours();
  const DoubleByteSession *state = vz_double_byte_session();
  // A UTF-8 session keeps the single-byte rules: the state names the
  // session's encoding, the block's session encoding stands in before the
  // state is set.
  const bool utf8 = state ? state->encoding == kEncUtf8 : tb && tb->session_encoding == kEncUtf8;
  // The double-byte rules also require the block, which lets the code after the single-byte branch
  // use `tb` without another test.
  const bool dbcs = n.option_dbcs && n.option_dbcs() != 0 && tb && !utf8;
  if (!dbcs) {
    // The encodings that count as the session's own when the other side is given as 0.
    const auto session_side = [tb](int32_t e) {
      return e == kEncAscii ||
             (tb && (e == tb->text_encoding || e == tb->text_encoding_copy || e == tb->session_encoding ||
                     e == tb->session_encoding_copy || e == tb->base_encoding));
    };
    if (a == 0 && session_side(b)) return 1;
    if (b == 0 && session_side(a)) return 1;
    if (a != 0 && b != 0) {
      if ((a == kEncWlatin1 && b == kEncLatin1) || (a == kEncLatin1 && b == kEncWlatin1)) return -1;
    }
    // Requiring a length above zero keeps two encodings without a CCSID from matching each other,
    // and equal lengths keep memcmp within both fields.
    if (a != b && da.ccsid_length > 0 && da.ccsid_length == db.ccsid_length &&
        memcmp(da.ccsid, db.ccsid, static_cast<size_t>(da.ccsid_length)) == 0)
      return -2;
    if (a != b && (a == 0 || b == 0)) return 0;
    return a == b ? 1 : 0;
  }
  a = session_of(a);
  b = session_of(b);
  if (a == b) return 1;
  if (state && n.string_equivalent && n.string_equivalent(a, b) == 1) return 1;
  const EncodingDescriptor &sa = descriptor(a), &sb = descriptor(b);
  const bool b_multi = sb.klass == kClassShift || sb.klass == kClassMulti;
  if (sa.klass == kClassUcs2 && b_multi) return 0;
  if ((sa.klass == kClassShift || sa.klass == kClassMulti) && (b_multi || sb.klass == kClassUcs2)) return 0;
  // The last two rules test the source side `a` more strictly than `b`, so exchanging the
  // arguments can change the answer.
  if ((sa.flags & kFlagAscii) && (sb.flags & kFlagAscii) &&
      (a == kEncAscii || ((a == kEncLatin1 || a == kEncWlatin1) && a != tb->session_encoding)))
    return -1;
  if (sa.blank == 64 && sb.blank == 64 && a == kEncEbcdic037) return -1;
  return 0;
}

int64_t wztxc2b(int64_t n, int32_t encoding) {
  const EncodingDescriptor &d = descriptor(encoding);
  if (n < 0) return 0;
  // The worst case alternates double-byte and single-byte characters, starting with a double-byte
  // one, which costs 2 bytes plus a shift on either side. With n = 3 and a shift length of 1, that
  // is 2 * 4 + 1 = 9 bytes.
  if (d.klass == kClassShift) return ((n + 1) / 2) * (2 * d.shift_length + 2) + n / 2;
  return n * d.max_bytes;
}

int32_t wztxcod(const void *source, int32_t length, int32_t from, void *target, int32_t *room, int32_t to,
                int32_t *needed) {
  if (length < 0 || !room) return WZ_INVALID_WIDTH;
  const TxNeighbours &n = tx_neighbours();
  void *context = n.main_context ? n.main_context() : nullptr;
  // Option bits of 0 make wztxtri use the target encoding's own substitution, so the 26 given here
  // is replaced. The length lets it estimate the output size.
  const TranscoderOptions options = {0, 26, length};
  Transcoder *t = nullptr;
  int64_t r = *room < 0 ? 0 : *room;
  if (wztxtri(context, &t, from, to, &options) == 0) {
    const int32_t rc = t->routine(t, source, length, target, &r);
    *room = static_cast<int32_t>(r);
    // t->length has to be read before wztxtrt frees the transcoder.
    if (rc == WZ_TARGET_TOO_SMALL && needed) *needed = t->length;
    wztxtrt(t);
    return rc;
  }
  // Creation can fail for lack of memory or on a catalog read. Related encodings can still be
  // served by a direct copy, which needs no transcoder.
  const int32_t relation = wztxsam(session_of(from), session_of(to));
  if (relation == 1 || relation == -1) {
    int32_t need = 0;
    const int32_t rc = copy_bytes(context, source, length, target, &r, &need);
    *room = static_cast<int32_t>(r);
    if (rc == WZ_TARGET_TOO_SMALL && needed) *needed = need;
    return rc;
  }
  // The last resort is a bare transcoder passed straight to the pivot, which needs neither the
  // table cache nor the catalog. wztxtri's own code is not reported; the caller gets the result of
  // this attempt.
  MemoryPool *pool = pool_of(context);
  auto *tmp = pool ? static_cast<Transcoder *>(allocate_from(pool, sizeof(Transcoder), WM_ZERO)) : nullptr;
  if (!tmp) return RC_NOMEM;
  tmp->from = session_of(from);
  tmp->to = session_of(to);
  tmp->owner = context;
  tmp->substitution = descriptor(tmp->to).substitution;
  const int32_t rc = vztxtr(tmp, source, length, target, &r);
  *room = static_cast<int32_t>(r);
  if (rc == WZ_TARGET_TOO_SMALL && needed) *needed = tmp->length;
  free_to(pool, tmp, sizeof *tmp, 0);
  return rc;
}

}  // extern "C"
