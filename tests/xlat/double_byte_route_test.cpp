// The multi-byte converter in a double-byte session: the string services of
// destination 4 (here a vector of recording fakes) map both encodings to
// their codes and convert into a work area; the answer is fitted into the
// caller's room by the target's kind. Outside such a session, or when the
// services lack either routine, the ordinary route serves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boot_images.h"
#include "rc_common.h"
#include "rc_util.h"
#include "tasks_reb.h"
#include "tasks_tcb.h"
#include "util_services.h"
#include "util_transcoding.h"
#include "xlat_converters.h"
#include "xlat_fixture.h"

namespace {

using xlattest::bytes;

struct Call {
  int32_t from, to;
  int64_t room;
};

// What the fake string services answer and what they were asked.
struct Services {
  std::string output;  // the whole conversion of any source
  bool refuse = false; // the converter answers -1
  std::vector<Call> calls;
};
Services *services = nullptr;

// Codes the fake knows: (first, second) by encoding; others are unknown.
int32_t fake_codes(int32_t id, int32_t *first, int32_t *second) {
  struct Row {
    int32_t id, first, second;
  } rows[] = {{138, 1, 1138}, {134, 1, 1134}, {20, 1, 20}, {24, 1, 19}, {29, 2, 1029}};
  for (const Row &r : rows)
    if (r.id == id) {
      *first = r.first;
      *second = r.second;
      return 0;
    }
  return 1;
}

// Writes as much of the output as fits, whole "characters" of two bytes
// once the output has a byte of 0x80 or above, and answers the bytes written.
int64_t fake_convert(const void *, int64_t, void *target, int64_t room, int32_t from, int32_t to, int64_t) {
  services->calls.push_back({from, to, room});
  if (services->refuse) return -1;
  const std::string &out = services->output;
  int64_t n = static_cast<int64_t>(out.size()) < room ? static_cast<int64_t>(out.size()) : room;
  if (n < static_cast<int64_t>(out.size()) && n > 0 && (static_cast<uint8_t>(out[static_cast<size_t>(n - 1)]) & 0x80)) --n;
  memcpy(target, out.data(), static_cast<size_t>(n));
  return n;
}

class DoubleByteRoute : public xlattest::ConverterTest {
 protected:
  void SetUp() override {
    ConverterTest::SetUp();
    services = &fake_;
    vector_[kVectorHeaderWords + 14] = reinterpret_cast<void *>(&fake_convert);
    vector_[kVectorHeaderWords + 80] = reinterpret_cast<void *>(&fake_codes);
    destinations_[4] = vector_ + kVectorHeaderWords;
    gcb_.dest_table = destinations_;
    gcb_.extension_block = &extensions_;
    extensions_.word[kExtensionWordDoubleByte] = &session_;
    // The classes the route reads: single-byte 29, UCS-2 24, multi-byte 134, 138, 20.
    for (int32_t e : {134, 138, 20}) block_->encodings[e].klass = kClassMulti;
    block_->encodings[24].klass = kClassUcs2;
    gcb_.transcoding_block = block_.get();
    // The running task's resource environment, with a pool of its own.
    environment_.pool.allocate = counting_.pool.allocate;
    environment_.pool.free = counting_.pool.free;
    reb_->pool = &environment_.pool;
    task_->current_reb = reb_.get();
    tasks_->current_task = task_.get();
    gcb_.task_block = tasks_.get();
  }
  void TearDown() override {
    EXPECT_EQ(environment_.taken, environment_.given_back) << "every work area goes back";
    services = nullptr;
    ConverterTest::TearDown();
  }

  struct Result {
    rc_t rc;
    std::string out;
    int32_t needed;
  };
  Result convert(int32_t from, int32_t to, const std::string &in, int64_t room) {
    std::string target(static_cast<size_t>(room > 0 ? room : 0) + 4, '#');
    int32_t needed = -1;
    rc_t rc = -1;
    EXPECT_TRUE(zyn::xlat::double_byte_route(from, to, in.data(), static_cast<int64_t>(in.size()), target.data(),
                                             &room, &needed, &rc));
    return {rc, target.substr(0, static_cast<size_t>(room)), needed};
  }

  Services fake_;
  void *vector_[kVectorHeaderWords + 90] = {};
  void *destinations_[8] = {};
  ExtensionBlock extensions_{};
  DoubleByteSession session_{1, 138, 0, 0};
  std::unique_ptr<TranscodingBlock> block_ = std::make_unique<TranscodingBlock>();
  xlattest::CountingPool environment_;
  std::unique_ptr<REB> reb_ = std::make_unique<REB>();
  std::unique_ptr<TCB> task_ = std::make_unique<TCB>();
  std::unique_ptr<TaskManagerBlock> tasks_ = std::make_unique<TaskManagerBlock>();
};

TEST_F(DoubleByteRoute, CodesOfTheSameFamilyOrTheEncodingsThemselves) {
  struct Case {
    int32_t from, to, asked_from, asked_to;
  } cases[] = {
      {138, 134, 1138, 1134},  // both known, same first code: the second codes
      {138, 29, 138, 29},      // first codes differ: the encodings
      {138, 140, 138, 140},    // the target unknown
      {167, 138, 167, 138},    // the source unknown
  };
  fake_.output = "ok";
  for (const Case &c : cases) {
    fake_.calls.clear();
    Result r = convert(c.from, c.to, "abc", 16);
    EXPECT_EQ(r.rc, 0) << c.from << " " << c.to;
    EXPECT_EQ(r.out, "ok");
    ASSERT_EQ(fake_.calls.size(), 1u);
    EXPECT_EQ(fake_.calls[0].from, c.asked_from) << c.from << " " << c.to;
    EXPECT_EQ(fake_.calls[0].to, c.asked_to) << c.from << " " << c.to;
    EXPECT_EQ(fake_.calls[0].room, 9) << "three bytes of work for each source byte";
  }
}

TEST_F(DoubleByteRoute, AShortRoomKeepsWhatTheTargetKindAllows) {
  struct Case {
    const char *what;
    int32_t to;
    std::string output;
    int64_t room;
    std::string kept;
    size_t converter_calls;
  } cases[] = {
      // UTF-8: the character cut at the end is blanked back to its lead byte.
      {"utf-8 cut in a character", 20, "a\xC3\xA9\xE3\x81\x82", 4, "a\xC3\xA9", 1},
      {"utf-8 cut after ascii", 20, "ab\xE3\x81\x82", 2, "ab", 1},
      // Single-byte and UCS-2 targets: as many bytes as fit.
      {"single-byte", 29, "abcdef", 4, "abcd", 1},
      {"ucs-2", 24, bytes({0, 'a', 0, 'b', 0, 'c'}), 3, bytes({0, 'a', 0}), 1},
      // Multi-byte targets: converted again straight into the room.
      {"multi-byte", 134, "a\xA4\xA2\xA4\xA4", 4, "a\xA4\xA2", 2},
      {"no room", 134, "abc", 0, "", 1},
  };
  for (const Case &c : cases) {
    fake_.output = c.output;
    fake_.calls.clear();
    Result r = convert(138, c.to, "xyz", c.room);
    EXPECT_EQ(r.rc, WZ_TARGET_TOO_SMALL) << c.what;
    EXPECT_EQ(r.out, c.kept) << c.what;
    EXPECT_EQ(r.needed, static_cast<int32_t>(c.output.size())) << c.what;
    EXPECT_EQ(fake_.calls.size(), c.converter_calls) << c.what;
  }
}

TEST_F(DoubleByteRoute, TheBlanksOfACutCharacterStayBeyondTheKeptLength) {
  fake_.output = "a\xC3\xA9";
  std::string target(8, '#');
  int64_t room = 2;
  int32_t needed = 0;
  rc_t rc = 0;
  ASSERT_TRUE(zyn::xlat::double_byte_route(138, 20, "xyz", 3, target.data(), &room, &needed, &rc));
  EXPECT_EQ(rc, WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(room, 1);
  EXPECT_EQ(target, "a ######") << "nothing written past the room";
}

TEST_F(DoubleByteRoute, RefusalsAndStorage) {
  fake_.refuse = true;
  std::string target(8, '#');
  int64_t room = 8;
  int32_t needed = -1;
  rc_t rc = 0;
  ASSERT_TRUE(zyn::xlat::double_byte_route(138, 134, "abc", 3, target.data(), &room, &needed, &rc));
  EXPECT_EQ(rc, WZ_NO_TABLES);
  EXPECT_EQ(room, 8) << "the room word is left as it was";
  EXPECT_EQ(target, "########");

  // A work area above 1,024 bytes comes from the running task's resource
  // environment and goes back, on success as on refusal; up to 1,024 bytes
  // it takes no storage.
  fake_.refuse = false;
  fake_.output = "done";
  const std::string big(400, 'x'), limit(341, 'x');
  room = 8;
  ASSERT_TRUE(zyn::xlat::double_byte_route(138, 134, limit.data(), 341, target.data(), &room, &needed, &rc));
  EXPECT_EQ(environment_.taken, 0);
  room = 8;
  ASSERT_TRUE(zyn::xlat::double_byte_route(138, 134, big.data(), 400, target.data(), &room, &needed, &rc));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(environment_.taken, 1);
  fake_.refuse = true;
  ASSERT_TRUE(zyn::xlat::double_byte_route(138, 134, big.data(), 400, target.data(), &room, &needed, &rc));
  EXPECT_EQ(rc, WZ_NO_TABLES);
  EXPECT_EQ(environment_.taken, 2);
  EXPECT_EQ(environment_.given_back, 2);
  EXPECT_EQ(counting_.taken, 0) << "the general pool is not the work area's";
  fake_.refuse = false;
  environment_.fail = true;
  ASSERT_TRUE(zyn::xlat::double_byte_route(138, 134, big.data(), 400, target.data(), &room, &needed, &rc));
  EXPECT_EQ(rc, RC_NOMEM);
  environment_.fail = false;
  task_->current_reb = nullptr;  // no resource environment
  ASSERT_TRUE(zyn::xlat::double_byte_route(138, 134, big.data(), 400, target.data(), &room, &needed, &rc));
  EXPECT_EQ(rc, RC_NOMEM);
  gcb_.task_block = nullptr;  // no task manager at all
  ASSERT_TRUE(zyn::xlat::double_byte_route(138, 134, big.data(), 400, target.data(), &room, &needed, &rc));
  EXPECT_EQ(rc, RC_NOMEM);
  // A length whose work area cannot be sized is refused before any call.
  counting_.fail = true;  // nor can a copy of a source that long be had
  fake_.calls.clear();
  ASSERT_TRUE(zyn::xlat::double_byte_route(138, 134, "x", INT64_MAX / 2, target.data(), &room, &needed, &rc));
  EXPECT_EQ(rc, RC_NOMEM);
  EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(DoubleByteRoute, OnlyADoubleByteSessionWithBothRoutinesTakesIt) {
  std::string target(8, '#');
  int64_t room = 8;
  int32_t needed = 0;
  rc_t rc = 12345;
  const auto taken = [&] { return zyn::xlat::double_byte_route(138, 134, "abc", 3, target.data(), &room, &needed, &rc); };
  fake_.output = "ok";
  EXPECT_TRUE(taken());
  rc = 12345;
  target.assign(8, '#');
  session_.active = 0;
  EXPECT_FALSE(taken()) << "an inactive state is a single-byte session";
  session_.active = 1;
  vector_[kVectorHeaderWords + 80] = nullptr;
  EXPECT_FALSE(taken()) << "no encoding codes";
  vector_[kVectorHeaderWords + 80] = reinterpret_cast<void *>(&fake_codes);
  vector_[kVectorHeaderWords + 14] = nullptr;
  EXPECT_FALSE(taken()) << "no converter";
  vector_[kVectorHeaderWords + 14] = reinterpret_cast<void *>(&fake_convert);
  // Not loaded yet: the demand loader's words are not called from here.
  void *loader[kVectorHeaderWords + 90] = {};
  gcb_.demand_load_vector = loader;
  destinations_[4] = loader + kVectorHeaderWords;
  EXPECT_FALSE(taken());
  destinations_[4] = nullptr;
  EXPECT_FALSE(taken());
  EXPECT_EQ(rc, 12345) << "a route not taken reports nothing";
  EXPECT_EQ(target, "########");
}

TEST_F(DoubleByteRoute, TheSlotRecordsTheNeededLengthInTheTranscoder) {
  Transcoder t{};
  t.from = 138;
  t.to = 20;
  fake_.output = "a\xE3\x81\x82";
  char out[8] = {};
  int64_t room = 3;
  EXPECT_EQ(vztxcvt(&t, "xy", 2, out, &room, 0), WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(room, 1);
  EXPECT_EQ(t.length, 4);
  room = 8;
  EXPECT_EQ(vztxcvt(&t, "xy", 2, out, &room, 0), 0);
  EXPECT_EQ(std::string(out, static_cast<size_t>(room)), "a\xE3\x81\x82");
  // A source that overlaps the room is read from a copy while the services
  // convert straight into the room.
  t.to = 134;
  fake_.output = "abcdef";
  char shared[8] = {'x', 'y', 'z', 0};
  room = 4;
  EXPECT_EQ(vztxcvt(&t, shared, 3, shared + 1, &room, 0), WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(room, 4);
  EXPECT_EQ(std::string(shared, 5), "xabcd");
}

}  // namespace
