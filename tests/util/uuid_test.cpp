// UUIDs: the fields of made identifiers checked against a decoding that is
// itself checked against Python's uuid module, the tick and its counter
// under a controlled clock, node bytes and clock sequence, the state's life
// and the external generator's hand-over and 96-byte form, the state's image
// carried to another process, callers on many threads, and the text forms.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rc_common.h"
#include "rc_rclist.h"
#include "util_uuid.h"
#include "utility_fixture.h"

namespace {

// Fields as Python's uuid.UUID reports them for a text.
struct PythonFields {
  const char *text;
  uint64_t time;
  int version;
  int variant;  // 1: RFC 4122
  uint16_t clock_seq;
  uint64_t node;
};
// python3 -c 'import uuid; u = uuid.UUID(text); print(hex(u.time), u.version, u.variant, hex(u.clock_seq), hex(u.node))'
const PythonFields kPython[] = {
    {"BC28A000-F52C-11ED-8001-343234326162", 0x1EDF52CBC28A000ull, 1, 1, 0x0001, 0x343234326162ull},
    {"00112233-4455-6677-8899-AABBCCDDEEFF", 0x677445500112233ull, 6, 1, 0x0899, 0xAABBCCDDEEFFull},
    {"FFFFFFFF-FFFF-1FFF-BFFF-FFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFull, 1, 1, 0x3FFF, 0xFFFFFFFFFFFFull},
    {"BC28A001-F52C-11ED-A5C3-0123456789AB", 0x1EDF52CBC28A001ull, 1, 1, 0x25C3, 0x0123456789ABull},
    {"13814000-1DD2-11B2-8000-010000000000", 0x1B21DD213814000ull, 1, 1, 0x0000, 0x010000000000ull},
};
// Python's offset from 1582-10-15 to 1970-01-01 in 100-ns intervals.
constexpr uint64_t kPythonUnixOffset = 0x01B21DD213814000ull;

struct Fields {
  uint64_t time;
  int version, variant;
  uint16_t clock_seq;
  uint64_t node;
};
uint64_t be(const uint8_t *p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}
Fields decode(const uint8_t *u) {
  Fields f{};
  f.time = (be(u + 6, 2) & 0x0FFF) << 48 | be(u + 4, 2) << 32 | be(u, 4);
  f.version = u[6] >> 4;
  f.variant = (u[8] & 0xC0) == 0x80 ? 1 : 0;
  f.clock_seq = static_cast<uint16_t>(be(u + 8, 2) & 0x3FFF);
  f.node = be(u + 10, 6);
  return f;
}

// The controlled environment: a utility block with its extension block, a
// clock the test sets, storage and history recorders.
struct Clock {
  double unix_seconds = 0;
  int reads = 0;
  int advance_after = -1;  // after that many further reads, move on by `step`
  double step = 0;
  double drift = 0;  // added at every read
};
Clock clock_now;
int storage_given = 0, storage_back = 0;
bool storage_fails = false;
std::vector<int32_t> history;
std::vector<uint64_t> released;  // lengths given back, in order
std::atomic<uint64_t> g_reads{0};
std::atomic<int> g_given{0};
uint8_t pool_tag;
std::vector<void *> blocks;

class Uuids : public ::testing::Test {
 protected:
  utiltest::UtilityGcb gcb;
  void SetUp() override {
    clock_now = Clock{};
    storage_given = storage_back = 0;
    storage_fails = false;
    history.clear();
    released.clear();
    VzNeighbours n{};
    n.time_of_day = [] {
      ++clock_now.reads;
      clock_now.unix_seconds += clock_now.drift;
      if (clock_now.advance_after >= 0 && clock_now.advance_after-- == 0) clock_now.unix_seconds += clock_now.step;
      return clock_now.unix_seconds;
    };
    n.process_storage = [](uint64_t length, void **pool) -> void * {
      if (storage_fails) return nullptr;
      ++storage_given;
      *pool = &pool_tag;
      void *b = calloc(1, length);
      blocks.push_back(b);
      return b;
    };
    n.release_storage = [](void *pool, void *block, uint64_t length) {
      EXPECT_EQ(pool, &pool_tag);
      released.push_back(length);
      ++storage_back;
      free(block);
    };
    n.record_code = [](int32_t code) { history.push_back(code); };
    vz_set_neighbours(&n);
    strcpy(gcb.vz.node_name, "abc");
    strcpy(gcb.vz.process_id_text, "4242");
  }
  void TearDown() override {
    wzuutrm();
    vz_set_neighbours(nullptr);
  }
  // A clock and a storage service safe on many threads: the clock moves
  // on by one tick every 256 reads, in 2000000000.25.
  static VzNeighbours neighbours_for_threads() {
    g_reads = 0;
    g_given = 0;
    VzNeighbours n{};
    n.time_of_day = [] {
      const uint64_t r = g_reads.fetch_add(1);
      return 2000000000.25 - kUnixEpochDateTime + static_cast<double>(r / 256) * 4096e-7;
    };
    n.process_storage = [](uint64_t length, void **pool) -> void * {
      g_given.fetch_add(1);
      *pool = &pool_tag;
      return calloc(1, length);
    };
    n.release_storage = [](void *, void *block, uint64_t) { free(block); };
    return n;
  }
  // Sets the clock to a GMT date-time (seconds since 1960).
  void set_date_time(double since_1960) { clock_now.unix_seconds = since_1960 - kUnixEpochDateTime; }
  UuidState *state() { return static_cast<UuidState *>(gcb.extensions.word[kExtensionWordUuid]); }
};

TEST_F(Uuids, DecodingAgreesWithPython) {
  for (const auto &p : kPython) {
    uint8_t u[16];
    ASSERT_EQ(wzuusti(p.text, u), 0);
    Fields f = decode(u);
    EXPECT_EQ(f.time, p.time) << p.text;
    EXPECT_EQ(f.version, p.version) << p.text;
    EXPECT_EQ(f.variant, p.variant) << p.text;
    EXPECT_EQ(f.clock_seq, p.clock_seq) << p.text;
    EXPECT_EQ(f.node, p.node) << p.text;
    char text[37] = {};
    EXPECT_EQ(wzuuits(u, text), 0);
    EXPECT_STREQ(text, p.text);
  }
}

TEST_F(Uuids, TheWorkedExampleAndTheNextInItsTick) {
  set_date_time(2000000000.25);
  uint8_t a[16], b[16];
  EXPECT_EQ(wzuuicr(a), WZ_UUID_INTERNAL);
  EXPECT_EQ(be(a, 4), 0xBC28A000u);
  EXPECT_EQ(be(a + 4, 2), 0xF52Cu);
  EXPECT_EQ(be(a + 6, 2), 0x11EDu);
  EXPECT_EQ(decode(a).time, 0x1EDF52CBC28A000ull);
  EXPECT_EQ(wzuuicr(b), WZ_UUID_INTERNAL);
  EXPECT_EQ(decode(b).time, 0x1EDF52CBC28A001ull);
  EXPECT_EQ(memcmp(a + 4, b + 4, 12), 0) << "only the low timestamp bits differ";
  EXPECT_EQ(decode(a).variant, 1);
  EXPECT_EQ(decode(a).version, 1);
  EXPECT_EQ(storage_given, 1);
}

TEST_F(Uuids, TimeMatchesPythonsEpochForLiveClockValues) {
  for (double unix_seconds : {0.0, 1.5, 1765760000.123456, 4102444800.99999}) {
    clock_now.unix_seconds = unix_seconds;
    uint8_t u[16];
    ASSERT_EQ(wzuuicr(u), WZ_UUID_INTERNAL);
    const uint64_t intervals =
        static_cast<uint64_t>(std::trunc((unix_seconds + kUnixEpochDateTime) * 100000.0)) * 100 -
        static_cast<uint64_t>(kUnixEpochDateTime) * 10000000;
    EXPECT_EQ(decode(u).time, ((intervals + kPythonUnixOffset) & ~0xFFFull) + (decode(u).time & 0xFFF))
        << unix_seconds;
    EXPECT_EQ(decode(u).time & 0xFFF, 0u) << "a new tick starts at counter 0";
  }
}

TEST_F(Uuids, RealClockGivesTheCurrentTime) {
  vz_set_neighbours(nullptr);  // the host's clock
  VzNeighbours n{};
  n.process_storage = [](uint64_t length, void **pool) -> void * {
    *pool = &pool_tag;
    return calloc(1, length);
  };
  n.release_storage = [](void *, void *block, uint64_t) { free(block); };
  vz_set_neighbours(&n);
  const uint64_t before = static_cast<uint64_t>(time(nullptr));
  uint8_t u[16];
  ASSERT_EQ(wzuuicr(u), WZ_UUID_INTERNAL);
  const uint64_t after = static_cast<uint64_t>(time(nullptr)) + 1;
  const uint64_t seconds = (decode(u).time - kPythonUnixOffset) / 10000000;
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
}

TEST_F(Uuids, AThousandAndTwentyFivePerTickThenWaitForTheNext) {
  set_date_time(2000000000.25);
  std::set<std::string> seen;
  uint8_t u[16];
  char text[36];
  for (int i = 0; i < kUuidsPerTick; ++i) {
    ASSERT_EQ(wzuuicr(u), WZ_UUID_INTERNAL);
    EXPECT_EQ(decode(u).time, 0x1EDF52CBC28A000ull + static_cast<uint64_t>(i));
    wzuuits(u, text);
    seen.insert(std::string(text, 36));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kUuidsPerTick));
  // The next one reads the clock until the tick moves (here after 50 reads).
  clock_now.advance_after = 50;
  clock_now.step = 0.001;
  const int reads = clock_now.reads;
  ASSERT_EQ(wzuuicr(u), WZ_UUID_INTERNAL);
  EXPECT_GT(clock_now.reads - reads, 50);
  EXPECT_EQ(decode(u).time & 0xFFF, 0u);
  EXPECT_GT(decode(u).time, 0x1EDF52CBC28A000ull + 0xFFF);
  wzuuits(u, text);
  EXPECT_TRUE(seen.insert(std::string(text, 36)).second);
}

TEST_F(Uuids, NodeAndClockSequenceDependOnHostAndProcess) {
  set_date_time(2000000000.25);
  uint8_t a[16], b[16];
  wzuuicr(a);
  wzuuicr(b);
  EXPECT_EQ(memcmp(a + 8, b + 8, 8), 0) << "fixed for the life of the state";
  EXPECT_EQ(a[8] & 0xC0, 0x80) << "variant bits";
  EXPECT_EQ(a[10] & 0x01, 0x01) << "a node that is no network address";
  EXPECT_NE(memcmp(a + 10, "4242ab", 6), 0) << "not the readable text";
  auto node_for = [&](const char *host, const char *pid) {
    wzuutrm();
    strcpy(gcb.vz.node_name, host);
    strcpy(gcb.vz.process_id_text, pid);
    uint8_t u[16];
    EXPECT_EQ(wzuuicr(u), WZ_UUID_INTERNAL);
    return be(u + 10, 6);
  };
  const uint64_t base = node_for("abc", "4242");
  EXPECT_EQ(node_for("abc", "4242"), base) << "the same host and process";
  // With a long process id the host name still counts.
  EXPECT_NE(node_for("abd", "4242"), base);
  EXPECT_NE(node_for("abc", "4243"), base);
  EXPECT_NE(node_for("host-one", "1234567"), node_for("host-two", "1234567"));
  // The clock sequence is drawn again for a new state: over several states
  // at least two differ (1 in 16384 per pair to collide).
  std::set<uint16_t> sequences;
  for (int i = 0; i < 4; ++i) {
    wzuutrm();
    uint8_t u[16];
    wzuuicr(u);
    EXPECT_EQ(u[8] & 0xC0, 0x80);
    sequences.insert(static_cast<uint16_t>(be(u + 8, 2)));
  }
  EXPECT_GT(sequences.size(), 1u);
}

TEST_F(Uuids, StateLivesUntilReleased) {
  set_date_time(2000000000.25);
  clock_now.drift = 1e-6;
  uint8_t u[16];
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(wzuuicr(u), WZ_UUID_INTERNAL);
  EXPECT_EQ(storage_given, 1);
  ASSERT_NE(state(), nullptr);
  EXPECT_EQ(state()->pool, &pool_tag);
  EXPECT_EQ(wzuutrm(), 0);
  EXPECT_EQ(state(), nullptr);
  EXPECT_EQ(storage_back, 1);
  EXPECT_EQ(wzuutrm(), 0);
  EXPECT_EQ(storage_back, 1) << "released once";
}

TEST_F(Uuids, NoStorageMakesNothing) {
  storage_fails = true;
  uint8_t u[16];
  memset(u, 0xA5, sizeof u);
  EXPECT_EQ(wzuuicr(u), RC_NOMEM);
  EXPECT_EQ(state(), nullptr);
  for (uint8_t b : u) EXPECT_EQ(b, 0xA5);
  vz_set_neighbours(nullptr);  // no storage service at all
  EXPECT_EQ(wzuuicr(u), RC_NOMEM);
  EXPECT_EQ(wzuuign(u), RC_NOMEM);
}

TEST_F(Uuids, ClockOutsideTheTimestampRange) {
  uint8_t u[16];
  for (double since_1960 : {-1.0, double(NAN), double(INFINITY), 1e12}) {
    set_date_time(since_1960);
    EXPECT_EQ(wzuuicr(u), WZ_OVERFLOW) << since_1960;
  }
}

int32_t generator_answer = 0;
int generator_calls = 0;
int32_t external_generator(UuidState *, uint8_t *uuid) {
  ++generator_calls;
  if (generator_answer == 0) memset(uuid, 0x42, 16);
  return generator_answer;
}

TEST_F(Uuids, ExternalGeneratorAndItsFailure) {
  set_date_time(2000000000.25);
  uint8_t u[16];
  wzuuicr(u);
  ASSERT_EQ(wzuuxins(external_generator, 0, 0), 0);
  generator_answer = 0;
  generator_calls = 0;
  EXPECT_EQ(wzuuicr(u), 0);
  EXPECT_EQ(generator_calls, 1);
  for (uint8_t b : u) EXPECT_EQ(b, 0x42);
  EXPECT_TRUE(history.empty());
  generator_answer = RC_NOMEM;
  const int32_t status = wzuuicr(u);
  EXPECT_EQ(static_cast<uint32_t>(status), static_cast<uint32_t>(WZ_UUID_INTERNAL) | RC_HISTORY_BIT);
  EXPECT_TRUE(rc_same(status, WZ_UUID_INTERNAL));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0], RC_NOMEM);
  EXPECT_EQ(decode(u).version, 1) << "made internally";
  EXPECT_EQ(decode(u).time, 0x1EDF52CBC28A001ull) << "the tick and counter carried into the 96-byte form";
}

// What the generator is handed: the 96-byte form, its two work areas
// zero-filled, and the common part as the state had it.
UuidExternalState *seen_state = nullptr;
int32_t area_generator(UuidState *s, uint8_t *uuid) {
  seen_state = reinterpret_cast<UuidExternalState *>(s);
  auto *x = seen_state;
  for (int64_t i = 0; i < x->work_length; ++i) EXPECT_EQ(static_cast<uint8_t *>(x->work)[i], 0);
  // Hands out the identifiers it holds, one per call, counting in its word.
  if (x->generator_words[0] >= static_cast<uint64_t>(x->identifier_count)) return WZ_NO_SUCH_NAME;
  memcpy(uuid, x->identifiers + 16 * x->generator_words[0]++, 16);
  return 0;
}

TEST_F(Uuids, TheExternalFormHoldsTheGeneratorsAreasAndGivesThemBack) {
  set_date_time(2000000000.25);
  uint8_t u[16];
  ASSERT_EQ(wzuuicr(u), WZ_UUID_INTERNAL);
  const UuidState before = *state();
  ASSERT_EQ(wzuuxins(area_generator, 24, 3), 0);
  EXPECT_EQ(released, (std::vector<uint64_t>{sizeof(UuidState)})) << "the 48-byte form went back";
  UuidState *s = state();
  auto *x = reinterpret_cast<UuidExternalState *>(s);
  EXPECT_EQ(s->external, 1);
  EXPECT_EQ(s->generator, area_generator);
  EXPECT_EQ(s->last_tick, before.last_tick);
  EXPECT_EQ(s->clock_sequence, before.clock_sequence);
  EXPECT_EQ(memcmp(s->node, before.node, 6), 0);
  EXPECT_EQ(x->work_length, 24);
  EXPECT_EQ(x->identifier_count, 3);
  for (int i = 0; i < 3 * 16; ++i) x->identifiers[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(wzuuicr(u), 0);
    EXPECT_EQ(u[0], 16 * i);
  }
  EXPECT_EQ(seen_state, x);
  EXPECT_TRUE(rc_same(wzuuicr(u), WZ_UUID_INTERNAL)) << "its areas used up, the internal generator covers";
  released.clear();
  EXPECT_EQ(wzuutrm(), 0);
  EXPECT_EQ(released, (std::vector<uint64_t>{3 * 16, 24, sizeof(UuidExternalState)}));
  // Sizes no area may have change nothing.
  ASSERT_EQ(wzuuicr(u), WZ_UUID_INTERNAL);
  for (auto [work, count] : {std::pair<int64_t, int64_t>{-1, 0}, {0, -1}, {kUuidMaxWorkBytes + 1, 0},
                             {0, kUuidMaxWorkBytes / 16 + 1}, {0, INT64_MAX}}) {
    EXPECT_EQ(wzuuxins(area_generator, work, count), WZ_OVERFLOW) << work << " " << count;
    EXPECT_EQ(state()->external, 0);
  }
  // No storage for the larger form: the state stays as it was.
  storage_fails = true;
  EXPECT_EQ(wzuuxins(area_generator, 8, 1), RC_NOMEM);
  EXPECT_EQ(state()->external, 0);
  storage_fails = false;
}

// The image holds the 96-byte form's fields at their offsets, big-endian;
// read back into a fresh state, the next identifier follows the last.
TEST_F(Uuids, TheStatesImageRoundTrips) {
  set_date_time(2000000000.25);
  uint8_t u[16];
  for (int i = 0; i < 5; ++i) ASSERT_EQ(wzuuicr(u), WZ_UUID_INTERNAL);
  const UuidState s = *state();
  uint8_t image[kUuidImageBytes];
  memset(image, 0xEE, sizeof image);
  ASSERT_EQ(wzuuwimg(image), 0);
  EXPECT_EQ(be(image, 8), 0x470DE4DFA82000ull) << "the last tick";
  EXPECT_EQ(be(image + 8, 2), 4u) << "the counter";
  EXPECT_EQ(be(image + 10, 2), s.clock_sequence);
  EXPECT_EQ(be(image + 12, 4), 0u) << "no external generator";
  EXPECT_EQ(be(image + 16, 8), 0u) << "no address is written";
  EXPECT_EQ(memcmp(image + 32, s.node, 6), 0);
  for (int i = 38; i < kUuidImageBytes; ++i) EXPECT_EQ(image[i], 0) << i;
  wzuutrm();
  ASSERT_EQ(wzuurimg(image), 0);
  uint8_t next[16];
  ASSERT_EQ(wzuuicr(next), WZ_UUID_INTERNAL);
  EXPECT_EQ(decode(next).time, decode(u).time + 1);
  EXPECT_EQ(memcmp(next + 8, u + 8, 8), 0) << "the same clock sequence and node";
  // Images no state writes are refused and change nothing.
  uint8_t bad[kUuidImageBytes];
  memcpy(bad, image, sizeof bad);
  bad[7] = 1;  // a tick with low bits
  EXPECT_EQ(wzuurimg(bad), WZ_OVERFLOW);
  memcpy(bad, image, sizeof bad);
  bad[8] = 0x04, bad[9] = 0x01;  // counter 1025
  EXPECT_EQ(wzuurimg(bad), WZ_OVERFLOW);
  memcpy(bad, image, sizeof bad);
  bad[10] &= 0x3F;  // no variant bits
  EXPECT_EQ(wzuurimg(bad), WZ_OVERFLOW);
  EXPECT_EQ(state()->counter, 5) << "unchanged by the refusals";
}

// A clock read behind the last tick moves the clock sequence on: a state
// taken over from a process whose clock ran ahead repeats none of its
// identifiers.
TEST_F(Uuids, AClockBehindTheLastTickTakesANewClockSequence) {
  set_date_time(2000000000.25);
  uint8_t first[16], second[16], third[16];
  ASSERT_EQ(wzuuicr(first), WZ_UUID_INTERNAL);
  set_date_time(2000000000.0);
  ASSERT_EQ(wzuuicr(second), WZ_UUID_INTERNAL);
  EXPECT_LT(decode(second).time, decode(first).time);
  EXPECT_EQ(decode(second).clock_seq, static_cast<uint16_t>((decode(first).clock_seq + 1) & 0x3FFF));
  EXPECT_EQ(second[8] & 0xC0, 0x80);
  set_date_time(2000000000.5);
  ASSERT_EQ(wzuuicr(third), WZ_UUID_INTERNAL);
  EXPECT_EQ(decode(third).clock_seq, decode(second).clock_seq) << "a clock that moves forward keeps it";
}

// One process writes its state's image and ends; another reads it and goes
// on: same node and clock sequence, the counter after the first's last.
TEST_F(Uuids, AStateCarriedToAnotherProcessGoesOnFromItsLast) {
  set_date_time(2000000000.25);
  int to_parent[2];
  ASSERT_EQ(pipe(to_parent), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(to_parent[0]);
    uint8_t out[16 + kUuidImageBytes];
    strcpy(gcb.vz.process_id_text, "7001");  // another process: another node
    wzuutrm();
    for (int i = 0; i < 7; ++i)
      if (wzuuicr(out) != WZ_UUID_INTERNAL) _exit(1);
    if (wzuuwimg(out + 16) != 0) _exit(2);
    const bool whole = write(to_parent[1], out, sizeof out) == static_cast<ssize_t>(sizeof out);
    _exit(whole ? 0 : 3);
  }
  close(to_parent[1]);
  uint8_t in[16 + kUuidImageBytes];
  size_t got = 0;
  while (got < sizeof in) {
    const ssize_t r = read(to_parent[0], in + got, sizeof in - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(to_parent[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(got, sizeof in);
  uint8_t own[16];
  ASSERT_EQ(wzuuicr(own), WZ_UUID_INTERNAL);
  EXPECT_NE(memcmp(own + 10, in + 10, 6), 0) << "this process's own node";
  ASSERT_EQ(wzuurimg(in + 16), 0);
  uint8_t next[16];
  ASSERT_EQ(wzuuicr(next), WZ_UUID_INTERNAL);
  EXPECT_EQ(decode(next).time, decode(in).time + 1);
  EXPECT_EQ(memcmp(next + 8, in + 8, 8), 0) << "the other process's clock sequence and node";
}

// Split tasks and host threads make identifiers at the same time: every
// one differs, and one state is made.
TEST_F(Uuids, CallersOnManyThreadsNeverRepeatAnIdentifier) {
  VzNeighbours n = neighbours_for_threads();
  vz_set_neighbours(&n);
  constexpr int kThreads = 8, kEach = 3000;
  std::vector<std::vector<std::string>> made(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      uint8_t u[16];
      for (int i = 0; i < kEach; ++i) {
        if (wzuuicr(u) != WZ_UUID_INTERNAL) break;
        made[t].emplace_back(reinterpret_cast<char *>(u), 16);
      }
    });
  go = true;
  for (std::thread &t : threads) t.join();
  std::set<std::string> all;
  for (const auto &m : made) {
    EXPECT_EQ(m.size(), static_cast<size_t>(kEach));
    all.insert(m.begin(), m.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(g_given.load(), 1) << "one state for the process";
}

TEST_F(Uuids, TextReading) {
  const struct {
    const char *text;
    const char *canonical;
  } cases[] = {
      {"00112233-4455-6677-8899-aabbccddeeff", "00112233-4455-6677-8899-AABBCCDDEEFF"},
      // The hyphens are not checked.
      {"00112233x4455y6677z8899_AABBCCDDEEFF", "00112233-4455-6677-8899-AABBCCDDEEFF"},
      // A group with a character that is no digit reads as zeros; the others stand.
      {"0011223G-4455-6677-8899-AABBCCDDEEFF", "00000000-4455-6677-8899-AABBCCDDEEFF"},
      {"00112233-4455-6677-8 99-AABBCCDDEEF.", "00112233-4455-6677-0099-000000000000"},
  };
  for (const auto &c : cases) {
    uint8_t u[16];
    memset(u, 0xA5, sizeof u);
    EXPECT_EQ(wzuusti(c.text, u), 0);
    char text[37] = {};
    wzuuits(u, text);
    EXPECT_STREQ(text, c.canonical) << c.text;
  }
}

}  // namespace
