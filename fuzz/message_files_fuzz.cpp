// The message reader under fuzzing: a message library of mutated files (the
// directory, then up to four message files) is selected and texts are read
// from it into buffers of every size up to 600 bytes. The reader reaches
// the files through its hook table, here served from memory: every record
// it is handed, every block it allocates and every buffer it writes is an
// exact-size heap block, so AddressSanitizer sees the first byte outside
// the directory, the index, a cached record or the caller's buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "extio_members.h"
#include "fuzz_buffers.h"
#include "memory_pool.h"
#include "message_state.h"
#include "options_messages.h"
#include "options_services.h"
#include "tasks_reb.h"

namespace {

// Pools whose every block is a heap block of its exact size.
void *pool_allocate(MemoryPool *, uint64_t length, int32_t flags) {
  char *p = new (std::nothrow) char[length ? length : 1];
  if (p && (flags & WM_ZERO)) memset(p, 0, length);
  return p;
}
void pool_free(MemoryPool *, void *block, uint64_t, int32_t) { delete[] static_cast<char *>(block); }

// The library's files by lower-case member name, read in 512-byte records.
struct Library {
  std::vector<std::pair<std::string, std::string>> files;
  const std::string *find(const char *member, int32_t length) const {
    std::string name(member, static_cast<size_t>(length));
    for (char &c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const auto &[n, bytes] : files)
      if (n == name) return &bytes;
    return nullptr;
  }
};
Library g_library;

struct OpenMember {
  const std::string *bytes;
  int64_t position;
  std::unique_ptr<char[]> record;  // the record last read, exactly its length
};

int32_t open_member(MemberFile **out, DirectoryBlock *, const char *member, int32_t length, const char *,
                    XioOpenRequest *) {
  const std::string *bytes = g_library.find(member, length);
  if (!bytes) return -1;
  *out = reinterpret_cast<MemberFile *>(new OpenMember{bytes, 0, nullptr});
  return 0;
}
int32_t close_member(MemberFile *m) {
  delete reinterpret_cast<OpenMember *>(m);
  return 0;
}
int32_t info(MemberFile *, const char *, void *, int32_t, void *, XioInfo *out) {
  out->host_code = sizeof(XioPosition);
  return 0;
}
int32_t record_position(MemberFile *, uint64_t record, XioPosition *out) {
  if (record == 0 || record > (uint64_t{1} << 40)) return -1;
  out->kind = 'x';
  out->value = static_cast<int64_t>((record - 1) * 512);
  return 0;
}
int32_t point(MemberFile *m, const XioPosition *p) {
  reinterpret_cast<OpenMember *>(m)->position = p->value;
  return 0;
}
int32_t read(MemberFile *m, char **record, int64_t *length, char *) {
  auto *o = reinterpret_cast<OpenMember *>(m);
  if (o->position < 0 || static_cast<size_t>(o->position) >= o->bytes->size()) return 2049;
  size_t n = std::min<size_t>(512, o->bytes->size() - static_cast<size_t>(o->position));
  o->record.reset(new char[n]);
  memcpy(o->record.get(), o->bytes->data() + o->position, n);
  o->position += static_cast<int64_t>(n);
  *record = o->record.get();
  *length = static_cast<int64_t>(n);
  return 0;
}

const VkNeighbours kServices = {
    nullptr, nullptr, nullptr, nullptr, nullptr, open_member, info, record_position, point, read, close_member,
    nullptr, nullptr, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vk_set_neighbours(&kServices);
  FuzzedDataProvider in(data, size);
  g_library.files.clear();
  g_library.files.push_back({"msgdir", in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 3584))});
  const char *names[] = {"alpha", "beta", "gamma", "delta"};
  for (const char *n : names) g_library.files.push_back({n, in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 8192))});

  MemoryPool pool{};
  pool.allocate = pool_allocate;
  pool.free = pool_free;
  MemoryPool nodes = pool;
  REB reb{};
  auto *b = static_cast<MessageLanguage *>(pool_allocate(&pool, sizeof(MessageLanguage), WM_ZERO));
  b->pool = &pool;
  b->node_pool = &nodes;
  b->cache_limit = kMessageCacheLimit;
  b->open_limit = kMessageOpenLimit;
  b->session_encoding = 28;
  b->encoding28 = 28;
  b->encoding25 = 25;
  memset(b->library, ' ', 8);
  reb.builtin_slots[kRebSlotMessages] = b;

  if (zyn::options::load_library(b, &reb) == 0) {
    zynfuzz::Blocks blocks;
    for (int i = 0; i < 32 && in.remaining_bytes() > 0; ++i) {
      int32_t set = in.ConsumeIntegralInRange<int32_t>(-2, 1100);
      int32_t number = in.ConsumeIntegralInRange<int32_t>(-2, 70000);
      int32_t room = in.ConsumeIntegralInRange<int32_t>(0, 600);
      char *text = blocks.zeroed(static_cast<size_t>(room));
      int32_t length = room;
      int32_t rc = wkrread(set, number, &text, &length, &reb);
      if (rc == 0 && (length < 0 || length > room)) __builtin_trap();
    }
  }
  if (b->files) {
    for (int f = 1; f < kMessageFiles - 1; ++f)
      if (b->files[f].member) wkclose(&b->files[f], b);
  }
  if (b->set_map)
    pool_free(&pool, b->set_map, 0, 0);
  pool_free(&pool, b, 0, 0);
  return 0;
}
