// UUIDs: the fields of made identifiers checked against a decoding that is
// itself checked against Python's uuid module, the tick and its counter
// under a controlled clock, node bytes and clock sequence, the state's life
// and the external generator's hand-over, and the text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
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
      EXPECT_EQ(length, sizeof(UuidState));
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
  state()->external = 1;
  state()->generator = external_generator;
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
  EXPECT_EQ(decode(u).time, 0x1EDF52CBC28A001ull);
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
