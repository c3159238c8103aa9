// Time-based UUIDs: the per-process generator state, the identifiers made
// from the GMT clock in ticks of 4096 intervals of 100 ns with up to 1,025
// per tick, and their 36-character text.
//
// The node bytes hash the host name with the process id, and the clock
// sequence is drawn at random once per process (inside the variant bits),
// so that two hosts, two processes of one host, or one host after its clock
// was set back do not repeat identifiers. The node has the multicast bit
// set, as a node that is no network address must. A clock read earlier
// than the last tick moves the clock sequence on, so a process that took
// over another's state (its image) cannot repeat that one's identifiers.
//
// Tasks that split off to threads of their own, and host threads, call in
// at the same time: the state is made, changed and released under one
// mutex. An external generator runs outside it (it may wait, and a task
// switch inside the lock would let another task of the same thread wait
// for it for ever).
#include <pthread.h>

#include <cmath>
#include <cstring>

#include "base_gcb.h"
#include "host/host_info.h"
#include "host/random_bytes.h"
#include "neighbours.h"
#include "rc_common.h"
#include "rc_rclist.h"
#include "util_services.h"
#include "util_strings.h"
#include "util_uuid.h"

namespace zyn::util {
namespace {

// 100-ns intervals from 1582-10-15 to 1960-01-01 (137774 days).
constexpr uint64_t kGregorianTo1960 = 0x01A6E747DC808000ull;
constexpr uint64_t kTickMask = ~uint64_t{0xFFF};
constexpr uint64_t kTimestampLimit = uint64_t{1} << 60;
constexpr uint16_t kVersionTime = 0x1000;
constexpr uint8_t kVariantBits = 0x80, kVariantMask = 0x3F;
constexpr uint8_t kMulticastBit = 0x01;

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

struct Locked {
  Locked() { pthread_mutex_lock(&g_lock); }
  ~Locked() { pthread_mutex_unlock(&g_lock); }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;
};

ExtensionBlock *extensions() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->extension_block : nullptr;
}

UuidState *current_state() {
  ExtensionBlock *x = extensions();
  return x ? static_cast<UuidState *>(x->word[kExtensionWordUuid]) : nullptr;
}

// The host name and process id text the identifiers carry: the utility
// block's copies when start-up has filled them, else the host's.
void identity(char *node, size_t node_size, char *pid_text, size_t pid_size) {
  GCB *g = v_global_gcb_anchor;
  const VZ_GCB *vz = g ? g->vz_gcb : nullptr;
  uint32_t pid = 0;
  host_identity(node, node_size, &pid);
  if (vz && vz->process_id_text[0]) {
    strncpy(pid_text, vz->process_id_text, pid_size - 1);
    pid_text[pid_size - 1] = '\0';
  } else {
    pid_text[vvzitos(pid, pid_text)] = '\0';
  }
  if (vz && vz->node_name[0]) {
    memset(node, 0, node_size);
    strncpy(node, vz->node_name, node_size - 1);
  }
}

uint64_t mix(uint64_t h) {
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

// FNV-1a over the host name, a separator and the process id text, then a
// finaliser so that near names spread over all six bytes.
void make_node(uint8_t node[6]) {
  char host[64], pid[24];
  identity(host, sizeof host, pid, sizeof pid);
  uint64_t h = 0xCBF29CE484222325ull;
  auto feed = [&h](const char *s) {
    for (; *s; ++s) h = (h ^ static_cast<uint8_t>(*s)) * 0x100000001B3ull;
    h = (h ^ 0xFF) * 0x100000001B3ull;
  };
  feed(host);
  feed(pid);
  h = mix(h);
  for (int i = 0; i < 6; ++i) node[i] = static_cast<uint8_t>(h >> (8 * i));
  node[0] |= kMulticastBit;
}

UuidState *find_or_make_state() {
  if (UuidState *s = current_state()) return s;
  ExtensionBlock *x = extensions();
  const VzNeighbours &n = neighbours();
  if (!x || !n.process_storage) return nullptr;
  void *pool = nullptr;
  auto *s = static_cast<UuidState *>(n.process_storage(sizeof(UuidState), &pool));
  if (!s) return nullptr;
  memset(s, 0, sizeof *s);
  s->pool = pool;
  make_node(s->node);
  uint8_t sequence[2];
  host_random_bytes(sequence, sizeof sequence);
  s->clock_sequence =
      static_cast<uint16_t>(((sequence[0] & kVariantMask) | kVariantBits) << 8 | sequence[1]);
  x->word[kExtensionWordUuid] = s;
  return s;
}

void put_be(uint8_t *target, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) target[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

uint64_t get_be(const uint8_t *source, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | source[i];
  return v;
}

UuidExternalState *external_form(UuidState *s) {
  return s && s->external ? reinterpret_cast<UuidExternalState *>(s) : nullptr;
}

void release(void *pool, void *block, uint64_t length) {
  if (block && neighbours().release_storage) neighbours().release_storage(pool, block, length);
}

// Gives back a state and, in its external form, the generator's areas.
void release_state(UuidState *s) {
  if (UuidExternalState *x = external_form(s)) {
    release(s->pool, x->identifiers, static_cast<uint64_t>(x->identifier_count) * 16);
    release(s->pool, x->work, static_cast<uint64_t>(x->work_length));
    release(s->pool, s, sizeof(UuidExternalState));
  } else {
    release(s->pool, s, sizeof(UuidState));
  }
}

// Storage of the process-wide owner; null when short or the length is 0.
void *process_block(uint64_t length) {
  if (length == 0) return nullptr;
  void *pool = nullptr;
  const VzNeighbours &n = neighbours();
  void *b = n.process_storage ? n.process_storage(length, &pool) : nullptr;
  if (b) memset(b, 0, length);
  return b;
}

// The next clock sequence, inside the variant bits.
uint16_t next_sequence(uint16_t sequence) {
  const uint16_t low = static_cast<uint16_t>((sequence + 1) & 0x3FFF);
  return static_cast<uint16_t>(low | (static_cast<uint16_t>(kVariantBits) << 8));
}

// The clock as 100-ns intervals since 1960 (a 10-microsecond count times
// 100), or false when the clock reads outside what a timestamp can hold.
bool read_clock(uint64_t *intervals) {
  const double tens_of_microseconds = std::trunc(wzdtgmt(nullptr) * 100000.0);
  const double limit = static_cast<double>((kTimestampLimit - kGregorianTo1960) / 100);
  if (!(tens_of_microseconds >= 0.0 && tens_of_microseconds < limit)) return false;
  *intervals = static_cast<uint64_t>(tens_of_microseconds) * 100;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads 2 x `bytes` hexadecimal digits into `bytes` bytes; a group holding
// anything else reads as zeros.
void read_group(const char *text, uint8_t *target, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    const int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      memset(target, 0, static_cast<size_t>(bytes));
      return;
    }
    target[i] = static_cast<uint8_t>(high << 4 | low);
  }
}

}  // namespace
}  // namespace zyn::util

using namespace zyn::util;

extern "C" {

int32_t wzuuign(uint8_t *uuid) {
  UuidGenerator generator = nullptr;
  UuidState *s = nullptr;
  {
    Locked lock;
    s = find_or_make_state();
    if (!s) return RC_NOMEM;
    if (s->external) generator = s->generator;
  }
  int32_t status = WZ_UUID_INTERNAL;
  if (generator) {
    const int32_t rc = generator(s, uuid);
    if (rc == 0) return 0;
    if (neighbours().record_code) neighbours().record_code(rc);
    status = static_cast<int32_t>(static_cast<uint32_t>(WZ_UUID_INTERNAL) | RC_HISTORY_BIT);
  }
  Locked lock;
  s = current_state();
  if (!s) return RC_NOMEM;
  memcpy(uuid + 10, s->node, sizeof s->node);
  uuid[8] = static_cast<uint8_t>(s->clock_sequence >> 8);
  uuid[9] = static_cast<uint8_t>(s->clock_sequence);
  return status;
}

int32_t wzuuicr(uint8_t *uuid) {
  const int32_t status = wzuuign(uuid);
  if (status == 0 || rc_is_error(status)) return status;
  Locked lock;
  UuidState *s = current_state();
  if (!s) return RC_NOMEM;
  uint64_t tick = 0;
  uint16_t counter = 0;
  for (;;) {
    uint64_t intervals = 0;
    if (!read_clock(&intervals)) return WZ_OVERFLOW;
    tick = intervals & kTickMask;
    if (tick != s->last_tick) {
      // A clock behind the last tick (set back, or another process's state
      // taken over) could meet ticks already used: a new clock sequence.
      if (tick < s->last_tick) s->clock_sequence = next_sequence(s->clock_sequence);
      s->last_tick = tick;
      s->counter = 0;
      break;
    }
    // The tick is used up: wait for the clock to move on.
    if (s->counter + 1 >= kUuidsPerTick) continue;
    counter = ++s->counter;
    break;
  }
  // Bytes 8 and 9 are the state's as the time is taken, with the lock held.
  uuid[8] = static_cast<uint8_t>(s->clock_sequence >> 8);
  uuid[9] = static_cast<uint8_t>(s->clock_sequence);
  const uint64_t timestamp = tick + counter + kGregorianTo1960;
  put_be(uuid, timestamp & 0xFFFFFFFFu, 4);
  put_be(uuid + 4, (timestamp >> 32) & 0xFFFF, 2);
  put_be(uuid + 6, ((timestamp >> 48) & 0x0FFF) | kVersionTime, 2);
  return status;
}

int32_t wzuuits(const uint8_t *uuid, char *text) {
  static const char kDigits[] = "0123456789ABCDEF";
  char *out = text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = kDigits[uuid[i] >> 4];
    *out++ = kDigits[uuid[i] & 0xF];
  }
  return 0;
}

int32_t wzuusti(const char *text, uint8_t *uuid) {
  // Groups at text positions 0, 9, 14, 19, 21 and 24; the hyphens are not checked.
  static const struct {
    int position, byte, bytes;
  } kGroups[] = {{0, 0, 4}, {9, 4, 2}, {14, 6, 2}, {19, 8, 1}, {21, 9, 1}, {24, 10, 6}};
  for (const auto &g : kGroups) read_group(text + g.position, uuid + g.byte, g.bytes);
  return 0;
}

int32_t wzuuxins(UuidGenerator generator, int64_t work_length, int64_t identifier_count) {
  if (work_length < 0 || work_length > kUuidMaxWorkBytes || identifier_count < 0 ||
      identifier_count > kUuidMaxWorkBytes / 16)
    return WZ_OVERFLOW;
  Locked lock;
  UuidState *old = find_or_make_state();
  if (!old) return RC_NOMEM;
  void *pool = nullptr;
  auto *x = static_cast<UuidExternalState *>(neighbours().process_storage(sizeof(UuidExternalState), &pool));
  void *work = process_block(static_cast<uint64_t>(work_length));
  void *ids = process_block(static_cast<uint64_t>(identifier_count) * 16);
  if (!x || (work_length && !work) || (identifier_count && !ids)) {
    release(pool, ids, static_cast<uint64_t>(identifier_count) * 16);
    release(pool, work, static_cast<uint64_t>(work_length));
    release(pool, x, sizeof(UuidExternalState));
    return RC_NOMEM;
  }
  memset(x, 0, sizeof *x);
  memcpy(&x->base, old, sizeof(UuidState));
  x->base.pool = pool;
  x->base.external = 1;
  x->base.generator = generator;
  x->work = work;
  x->work_length = work_length;
  x->identifiers = static_cast<uint8_t *>(ids);
  x->identifier_count = identifier_count;
  extensions()->word[kExtensionWordUuid] = &x->base;
  release_state(old);
  return 0;
}

int32_t wzuuwimg(uint8_t *image) {
  Locked lock;
  UuidState *s = find_or_make_state();
  if (!s) return RC_NOMEM;
  memset(image, 0, kUuidImageBytes);
  put_be(image, s->last_tick, 8);
  put_be(image + 8, s->counter, 2);
  put_be(image + 10, s->clock_sequence, 2);
  put_be(image + 12, static_cast<uint32_t>(s->external), 4);
  memcpy(image + 32, s->node, sizeof s->node);
  if (const UuidExternalState *x = external_form(s)) {
    put_be(image + 56, static_cast<uint64_t>(x->work_length), 8);
    put_be(image + 72, static_cast<uint64_t>(x->identifier_count), 8);
    put_be(image + 80, x->generator_words[0], 8);
    put_be(image + 88, x->generator_words[1], 8);
  }
  return 0;
}

int32_t wzuurimg(const uint8_t *image) {
  const uint64_t tick = get_be(image, 8);
  const uint64_t counter = get_be(image + 8, 2);
  const uint64_t sequence = get_be(image + 10, 2);
  if ((tick & ~kTickMask) != 0 || counter >= kUuidsPerTick || (sequence >> 14) != (kVariantBits >> 6))
    return WZ_OVERFLOW;
  Locked lock;
  UuidState *s = find_or_make_state();
  if (!s) return RC_NOMEM;
  s->last_tick = tick;
  s->counter = static_cast<uint16_t>(counter);
  s->clock_sequence = static_cast<uint16_t>(sequence);
  memcpy(s->node, image + 32, sizeof s->node);
  if (UuidExternalState *x = external_form(s); x && get_be(image + 12, 4) != 0) {
    x->generator_words[0] = get_be(image + 80, 8);
    x->generator_words[1] = get_be(image + 88, 8);
  }
  return 0;
}

int32_t wzuutrm(void) {
  Locked lock;
  UuidState *s = current_state();
  if (!s) return 0;
  extensions()->word[kExtensionWordUuid] = nullptr;
  release_state(s);
  return 0;
}

}  // extern "C"
