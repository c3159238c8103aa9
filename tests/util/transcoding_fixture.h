// A transcoding block published in a utility control block, with the
// encoding services' neighbours replaced by recording fakes: a counting pool
// that can refuse, a catalog of TRANTAB entries, the option values, the
// kernel objects and the main image's registry.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "memory_pool.h"
#include "options_message_vector.h"
#include "utility_fixture.h"
#include "util_transcoding.h"
#include "xlat_converters.h"
#include "rc_common.h"
#include "unnamed_codes.h"

namespace txtest {

struct FakeState {
  MemoryPool pool{};
  std::map<void *, uint64_t> live;  // blocks handed out, with their lengths
  int allocations = 0;
  int fail_from = 0;                // the n-th allocation and every later one fail (0: never)
  int bad_frees = 0;
  bool module_loaded = false;       // the transcoding module's Unicode converters answer
  // Catalog: entry name -> two records; reads of names in `fail_reads` answer 0x80001234.
  std::map<std::string, std::array<std::array<uint8_t, 256>, 2>> catalog;
  std::set<std::string> fail_reads;
  std::vector<std::string> opened;
  void *catalog_vector[12] = {};
  // Options: name -> (value, source).
  std::map<std::string, std::pair<std::string, uint32_t>> options;
  std::vector<std::string> destroyed;  // "transcoder n" and "locale n", in order
  // Transcoders and locales share this counter, which starts at 1 because a handle of 0 would read
  // as a null pointer.
  int next_object = 1;
  bool locale_fails = false;
  std::vector<std::string> locales_made;
  // Registry: "key\value" -> value bytes.
  std::map<std::string, std::string> registry;
  std::set<std::string> keys;
  int semaphore_gets = 0, semaphore_frees = 0;
  // The option DBCS, and the string services' equivalence test: its answer
  // (-1: the services cannot tell) and the pairs it was asked.
  int dbcs_option = 0;
  int equivalent = -1;
  std::vector<std::pair<int32_t, int32_t>> equivalence_asked;
};

// The fakes are plain functions and lambdas without captures, so they find the running test's
// state through this one static pointer. SetUp sets it and TearDown clears it; a fake that needs
// the state outside that span would follow a null pointer.
inline FakeState *&state() {
  static FakeState *s = nullptr;
  return s;
}

inline void *pool_allocate(MemoryPool *, uint64_t length, int32_t flags) {
  FakeState &s = *state();
  ++s.allocations;
  // The count includes this call and refused ones. With 5 allocations so far and fail_from at 7,
  // the next succeeds and the one after it fails.
  if (s.fail_from && s.allocations >= s.fail_from) return nullptr;
  // A length of 0 still gets one byte and so a real address, while the 0 that was asked for is the
  // length the free must repeat.
  void *p = (flags & WM_ZERO) ? calloc(1, length ? length : 1) : malloc(length ? length : 1);
  s.live[p] = length;
  return p;
}

inline void pool_free(MemoryPool *, void *block, uint64_t length, int32_t) {
  FakeState &s = *state();
  auto it = s.live.find(block);
  // A free must name a live block with the length it was allocated with. A wrong length leaves the
  // block in the list, so TearDown reports it twice, as a bad free and as a block not freed.
  if (it == s.live.end() || it->second != length) {
    ++s.bad_frees;
    return;
  }
  s.live.erase(it);
  free(block);
}

struct Entry {
  std::array<std::array<uint8_t, 256>, 2> records;
  std::string name;
  int next = 0;
};

inline int32_t catalog_open(const char name[8], const char type[8], void **entry) {
  FakeState &s = *state();
  const std::string n(name, 8);
  // The name is noted before the lookup, so tests also see entries that were asked for and not
  // found.
  s.opened.push_back(n);
  auto it = s.catalog.find(n);
  if (it == s.catalog.end() || std::string(type, 8) != "TRANTAB ") return -1;
  *entry = new Entry{it->second, n, 0};
  return 0;
}

inline int32_t catalog_read(void *entry, void *record, int64_t length) {
  auto *e = static_cast<Entry *>(entry);
  if (state()->fail_reads.count(e->name)) return zyntest::unnamed_error(0x1234);
  // An entry holds two records of 256 bytes. A third read or another length fails and does not
  // move the position.
  if (e->next > 1 || length != 256) return -1;
  memcpy(record, e->records[e->next++].data(), 256);
  return 0;
}

inline int32_t catalog_close(void *entry) {
  delete static_cast<Entry *>(entry);
  return 0;
}

inline int32_t registry_open(const char *key, void **handle) {
  FakeState &s = *state();
  if (!s.keys.count(key)) return -1;
  *handle = new std::string(key);
  return 0;
}
inline int32_t registry_query(void *handle, const char *value, int64_t *size) {
  auto it = state()->registry.find(*static_cast<std::string *>(handle) + "/" + value);
  if (it == state()->registry.end()) return -1;
  *size = static_cast<int64_t>(it->second.size());
  return 0;
}
inline int32_t registry_read(void *handle, const char *value, void *buffer, int64_t *size) {
  auto it = state()->registry.find(*static_cast<std::string *>(handle) + "/" + value);
  // The size comes in as the room in the buffer and goes out as the value's length. No terminator
  // is added, so a caller that wants a C string must supply one.
  if (it == state()->registry.end() || *size < static_cast<int64_t>(it->second.size())) return -1;
  memcpy(buffer, it->second.data(), it->second.size());
  *size = static_cast<int64_t>(it->second.size());
  return 0;
}
inline int32_t registry_close(void *handle) {
  delete static_cast<std::string *>(handle);
  return 0;
}

// The "<short>UNIC" entries of every single-byte page: record 0 the high
// bytes of each byte's code point, record 1 the low bytes.
inline void add_unicode_entries(FakeState &s) {
  for (int e = 0; e < kEncodingRows; ++e) {
    const uint8_t *to = kUnicodePages[e].to;
    if (!to) continue;
    std::string name;
    // The short name ends at a NUL, a blank or four characters, and the result is padded to eight:
    // lat1 gives lat1UNIC, and a name of three letters ends in one blank.
    for (int i = 0; i < 4 && wztx_einfo[e].short_name[i] && wztx_einfo[e].short_name[i] != ' '; ++i)
      name += wztx_einfo[e].short_name[i];
    name += "UNIC";
    name.resize(8, ' ');
    auto &r = s.catalog[name];
    // Code points are stored high byte first, so byte 0x41 has its pair at offsets 130 and 131.
    for (int b = 0; b < 256; ++b) r[0][b] = to[2 * b], r[1][b] = to[2 * b + 1];
  }
}

class TranscodingTest : public ::testing::Test {
 protected:
  utiltest::UtilityGcb g;
  std::unique_ptr<TranscodingBlock> block = std::make_unique<TranscodingBlock>();
  FakeState s;
  MessageVector mv{};

  void SetUp() override {
    memset(block.get(), 0, sizeof *block);
    g.gcb.transcoding_block = block.get();
    g.gcb.message_vector = &mv;
    state() = &s;
    s.pool.allocate = pool_allocate;
    s.pool.free = pool_free;
    // The slots hold void pointers, so the compiler cannot check signatures: a changed fake has to
    // be matched by hand with the calls made through its slot.
    s.catalog_vector[0] = reinterpret_cast<void *>(catalog_read);
    s.catalog_vector[6] = reinterpret_cast<void *>(catalog_open);
    s.catalog_vector[9] = reinterpret_cast<void *>(catalog_close);
    // This slot and slot 9 both delete the handle, so an opened entry may be closed through just
    // one of them.
    s.catalog_vector[11] = reinterpret_cast<void *>(catalog_close);
    TxNeighbours tx{};
    tx.owner_pool = [](void *) { return &state()->pool; };
    tx.main_context = []() -> void * { return nullptr; };
    tx.semaphore_get = [](void *) { return ++state()->semaphore_gets, 0; };
    tx.semaphore_free = [](void *) { ++state()->semaphore_frees; };
    tx.semaphore_init = [](void *) {};
    tx.option_source = [](const char *name, uint32_t *source) {
      // A lookup with find does not insert, so asking about an option leaves the map alone and a
      // test can still check that none was set. An absent option answers source 0x01000000.
      auto it = state()->options.find(name);
      *source = it == state()->options.end() ? 0x01000000u : it->second.second;
      return 0;
    };
    tx.option_set = [](const char *name, const char *value, int32_t length, uint32_t source) {
      state()->options[name] = {std::string(value, static_cast<size_t>(length)), source};
      return 0;
    };
    tx.kernel_transcoder = [](int32_t, int32_t) -> void * {
      return reinterpret_cast<void *>(static_cast<intptr_t>(state()->next_object++));
    };
    tx.destroy_transcoder = [](void *t) {
      state()->destroyed.push_back("transcoder " + std::to_string(reinterpret_cast<intptr_t>(t)));
    };
    tx.create_locale = [](int32_t id) -> void * {
      // The request is recorded before the refusal, so a failed attempt still shows in the list.
      // Creation by name ignores locale_fails, which lets the fallback succeed.
      state()->locales_made.push_back(std::to_string(id));
      if (state()->locale_fails) return nullptr;
      return reinterpret_cast<void *>(static_cast<intptr_t>(state()->next_object++));
    };
    tx.create_locale_named = [](const char *name) -> void * {
      state()->locales_made.push_back(name);
      return reinterpret_cast<void *>(static_cast<intptr_t>(state()->next_object++));
    };
    tx.destroy_locale = [](void *l) {
      state()->destroyed.push_back("locale " + std::to_string(reinterpret_cast<intptr_t>(l)));
    };
    tx.catalog = []() -> void ** { return state()->catalog_vector; };
    tx.option_dbcs = [] { return state()->dbcs_option; };
    tx.string_equivalent = [](int32_t a, int32_t b) {
      state()->equivalence_asked.emplace_back(a, b);
      return state()->equivalent;
    };
    // The module's own converters, called with the argument forms they have.
    tx.module_unicode = [](int32_t slot, int32_t direction, const void *source, int64_t length, void *target,
                           int64_t *room, int32_t *needed) -> int32_t {
      if (!state()->module_loaded) return RC_NOT_AVAILABLE;
      auto *convert = slot == 23 ? vztxutf : slot == 22 ? vztxucs : vztxute;
      return convert(direction, source, length, target, room, needed);
    };
    // A multi-byte converter as small as the pivot needs: ASCII passes, any
    // other byte decodes to U+FFFD and any other unit encodes as '?', each
    // with the substitution warning.
    tx.module_convert = [](Transcoder *t, const void *source, int64_t length, void *target,
                           int64_t *room) -> int32_t {
      if (!state()->module_loaded) return RC_NOT_AVAILABLE;
      const auto *in = static_cast<const uint8_t *>(source);
      auto *out = static_cast<uint8_t *>(target);
      bool substituted = false;
      int64_t w = 0;
      if (t->from == 24) {
        // Units are read high byte first: 00 41 gives A, and 20 AC gives a question mark. An odd
        // last byte is ignored, and a full target ends the loop with no code of its own.
        for (int64_t i = 0; i + 1 < length && w < *room; i += 2) {
          const bool ascii = in[i] == 0 && in[i + 1] < 0x80;
          substituted |= !ascii;
          out[w++] = ascii ? in[i + 1] : '?';
        }
      } else {
        // A unit is written whole or not at all: with room for 5 bytes the loop stops after 4.
        for (int64_t i = 0; i < length && w + 1 < *room; ++i) {
          substituted |= in[i] >= 0x80;
          out[w++] = in[i] < 0x80 ? 0 : 0xFF;
          out[w++] = in[i] < 0x80 ? in[i] : 0xFD;
        }
      }
      *room = w;
      return substituted ? 0x2025 : 0;
    };
    vztx_set_neighbours(&tx);
    // Start-up runs last, once the zeroed block, the pool, the catalog and the neighbours are in
    // place.
    wztxini();
  }

  void TearDown() override {
    // The table cache and its index are given back here if the test caused them to be allocated.
    // The lengths have to equal those of the allocation, or pool_free counts a bad free.
    if (block->table_cache) pool_free(&s.pool, block->table_cache, sizeof(TableCacheEntry) * kTableCacheEntries, 0);
    if (block->cache_index) pool_free(&s.pool, block->cache_index, sizeof(TableCacheIndex) * kTableCacheEntries, 0);
    EXPECT_EQ(s.bad_frees, 0);
    EXPECT_TRUE(s.live.empty()) << s.live.size() << " blocks not freed";
    vztx_set_neighbours(nullptr);
    // This has to follow the frees above, since pool_free reaches the test through state().
    state() = nullptr;
  }

  // Without this call the four slots stay null, which is how a test runs wztxlreg with no registry
  // routines.
  void use_registry() {
    mv.slot[51] = reinterpret_cast<void *>(registry_open);
    mv.slot[52] = reinterpret_cast<void *>(registry_query);
    mv.slot[53] = reinterpret_cast<void *>(registry_read);
    mv.slot[54] = reinterpret_cast<void *>(registry_close);
  }
};

inline std::string bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }

}  // namespace txtest
