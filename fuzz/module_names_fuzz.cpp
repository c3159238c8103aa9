// The transcoding module's name routines under fuzzing, over the session
// table of the utility services: an encoding id from a name of any kind and
// length (slot 6), the name of one kind for a name of another (slot 13), a
// name by id and kind (slot 7), the short name a data set keeps (slot 27),
// a database product's name (slot 25) and the keyword trie. Every buffer is
// an exact-size heap block of the length the caller gives. Layout:
// [routine][kind][wanted kind or id][room] then the name's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base_gcb.h"
#include "database_names.h"
#include "fuzz_buffers.h"
#include "fuzz_require.h"
#include "keyword_trie.h"
#include "util_transcoding.h"
#include "xlat_converters.h"

namespace {

constexpr int32_t kNamedIds = 207;
constexpr int32_t kLastKeyword = 215;

// The session's table as the utility services make it: Latin-1 sessions.
GCB &session() {
  static GCB gcb = [] {
    static auto block = std::make_unique<TranscodingBlock>();
    memcpy(block->encodings, wztx_einfo, sizeof block->encodings);
    block->session_encoding = 29;
    block->host_encoding = 20;
    block->locale_id = -1;
    GCB g{};
    g.transcoding_block = block.get();
    return g;
  }();
  return gcb;
}

// The kinds a caller may pass, and a few it may not.
int32_t kind_of(uint8_t b) { return static_cast<int32_t>(b % 14) - 2; }

// A byte that stands for a row id, with ids just outside the table.
int32_t id_of(uint8_t b) { return b < 212 ? static_cast<int32_t>(b) - 2 : static_cast<int32_t>(b) * 1000; }

// An answer that points into the session table lies inside it.
bool in_table(const char *text, int32_t length) {
  const auto *first = reinterpret_cast<const char *>(session().transcoding_block->encodings);
  const char *end = first + sizeof session().transcoding_block->encodings;
  return text >= first && text + length <= end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  v_global_gcb_anchor = &session();
  zynfuzz::Blocks blocks;
  const uint8_t routine = data[0] % 6;
  const int32_t kind = kind_of(data[1]);
  const int32_t room = data[3] % 48;
  const auto *name = static_cast<const char *>(blocks.copy(data + 4, size - 4));
  const auto length = static_cast<int32_t>(size - 4);
  switch (routine) {
    case 0: {
      int32_t id = -1;
      if (wztxcei(kind, name, length, &id) == 0) REQUIRE(id >= 0 && id <= kLastKeyword);
      break;
    }
    case 1: {
      const char *out = nullptr;
      int32_t out_length = -1;
      if (wztxxref(kind, name, length, kind_of(data[2]), &out, &out_length) == 0 && out)
        REQUIRE(out_length >= 0 && in_table(out, out_length));
      break;
    }
    case 2: {
      char *buffer = blocks.zeroed(static_cast<size_t>(room));
      int32_t n = room;
      if (wztxcnm(id_of(data[2]), kind, buffer, &n) == 0) REQUIRE(n >= 0);
      break;
    }
    case 3: {
      char *buffer = blocks.zeroed(static_cast<size_t>(room));
      int32_t n = room;
      if (wztxdkm(kind, id_of(data[2]), buffer, &n) == 0) REQUIRE(n > 0 && n <= room);
      break;
    }
    case 4: {
      const int32_t id = id_of(data[2]);
      const char *expected = zyn::xlat::database_name(id, kind);
      // The caller's buffer holds the longest name of the table.
      char *buffer = blocks.zeroed(expected ? strlen(expected) + 1 : 1);
      const int32_t rc = wztxc2db(id, kind, buffer);
      REQUIRE((rc == 0) == (expected != nullptr));
      if (expected) REQUIRE(strcmp(buffer, expected) == 0);
      break;
    }
    default: {
      const int32_t value = zyn::xlat::dalookup(reinterpret_cast<const uint8_t *>(name), length, &zyn::xlat::ceikeyDA);
      REQUIRE(value >= 0 && value <= kLastKeyword);
      // An encoding's keyword is found by the module's own lookup too.
      if (value > 0 && value < kNamedIds && length <= 32) {
        int32_t id = -1;
        REQUIRE(wztxcei(0, name, length, &id) == 0 && id > 0);
      }
      break;
    }
  }
  return 0;
}
