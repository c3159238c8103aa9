// Names of encodings from the descriptors of the session transcoding block,
// which the module reads by position: a block laid out by hand with a few
// descriptors, the name kinds read directly and through the collating name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "rc_util.h"
#include "xlat_converters.h"

namespace {

constexpr size_t kBlockSize = 110096;
constexpr size_t kSessionEncoding = 44;
constexpr size_t kEncodings = 45876;
constexpr size_t kDescriptor = 308;

// Offsets of the name fields of a descriptor by kind (text, then its
// length word after `width` bytes).
struct FieldPlace {
  size_t offset;
  size_t width;
};
constexpr FieldPlace kPlace[11] = {{0, 0},    {32, 8},   {44, 16},  {128, 44}, {104, 20}, {176, 32},
                                   {212, 32}, {284, 8},  {296, 8},  {248, 32}, {64, 36}};

class EncodingNames : public ::testing::Test {
 protected:
  void SetUp() override {
    block_.assign(kBlockSize / 8, 0);
    gcb_.transcoding_block = reinterpret_cast<TranscodingBlock *>(block_.data());
    saved_ = v_global_gcb_anchor;
    v_global_gcb_anchor = &gcb_;
    name(29, 1, "lat1");
    name(29, 2, "latin1");
    name(29, 3, "ISO 8859/1-latin1");
    name(29, 4, "U_LATIN1_CE");
    name(29, 5, "iso-8859-1");
    name(29, 7, "819");
    name(29, 8, "28591");
    name(29, 9, "ISO8859_1");
    name(29, 10, "Western (ISO)");
    name(122, 1, "ypc ", 3);
    name(122, 2, "ibm-950");
    name(162, 1, "ucsu");
    name(162, 4, "U_UCSU_CE");
    // A later row with the same collating name in other case: the first
    // row that matches gives the names.
    name(200, 4, "u_latin1_ce");
    name(200, 8, "99999");
    session(29);
  }
  void TearDown() override { v_global_gcb_anchor = saved_; }

  uint8_t *row(int id) { return reinterpret_cast<uint8_t *>(block_.data()) + kEncodings + id * kDescriptor; }
  void name(int id, int kind, const std::string &text, int32_t stored = -1) {
    uint8_t *r = row(id);
    memcpy(r + kPlace[kind].offset, text.data(), text.size());
    int32_t length = stored < 0 ? static_cast<int32_t>(text.size()) : stored;
    memcpy(r + kPlace[kind].offset + kPlace[kind].width, &length, sizeof length);
  }
  void session(int32_t id) { memcpy(reinterpret_cast<uint8_t *>(block_.data()) + kSessionEncoding, &id, 4); }

  struct Answer {
    rc_t rc;
    std::string name;
    int32_t length;
  };
  Answer ask(int32_t id, int32_t kind, int32_t length) {
    std::string buffer(64, '#');
    Answer a{0, {}, length};
    a.rc = wztxcnm(id, kind, buffer.data(), &a.length);
    a.name = buffer.substr(0, buffer.find('#'));
    return a;
  }

  std::vector<uint64_t> block_;
  GCB gcb_{};
  GCB *saved_ = nullptr;
};

TEST_F(EncodingNames, NamesByKind) {
  const struct {
    int32_t id, kind, length;
    rc_t rc;
    const char *name;
    int32_t length_after;
  } cases[] = {
      {29, 2, 10, 0, "latin1", 6},
      {29, 2, 3, WZ_BUFFER_TOO_SMALL, "", 3},  // buffer untouched
      {29, 2, 6, 0, "latin1", 6},
      {29, 1, 8, 0, "lat1", 4},
      {29, 3, 44, 0, "ISO 8859/1-latin1", 17},
      {29, 10, 13, 0, "Western (ISO)", 13},
      {29, 6, 8, 0, "", 0},  // an empty direct name is an empty answer
      // Kinds 4, 7, 8 and 9 go through the collating-encoding name.
      {29, 8, 8, 0, "28591", 5},
      {29, 7, 8, 0, "819", 3},
      {29, 4, 20, 0, "U_LATIN1_CE", 11},
      {29, 9, 4, WZ_BUFFER_TOO_SMALL, "ISO8", 4},  // the first bytes, the length kept
      {162, 8, 8, WZ_NO_SUCH_NAME, "", 0},
      {162, 11, 8, WZ_NO_SUCH_NAME, "", 0},
      {0, 2, 16, 0, "latin1", 6},  // id 0: the session encoding
      // A three-letter short name: its blank comes along when there is room.
      {122, 1, 8, 0, "ypc ", 3},
      {122, 1, 3, 0, "ypc", 3},
      {122, 1, 2, WZ_BUFFER_TOO_SMALL, "", 2},
      // Ids outside the table.
      {207, 2, 8, WZ_NO_SUCH_NAME, "", 8},
      {-1, 2, 8, WZ_NO_SUCH_NAME, "", 8},
      {100000, 2, 8, WZ_NO_SUCH_NAME, "", 8},
  };
  for (const auto &c : cases) {
    Answer a = ask(c.id, c.kind, c.length);
    EXPECT_EQ(a.rc, c.rc) << c.id << " kind " << c.kind;
    EXPECT_EQ(a.name, c.name) << c.id << " kind " << c.kind;
    EXPECT_EQ(a.length, c.length_after) << c.id << " kind " << c.kind;
  }
}

TEST_F(EncodingNames, NegativeLengthAndNoBlock) {
  EXPECT_EQ(ask(29, 2, -1).rc, WZ_BUFFER_TOO_SMALL);
  EXPECT_EQ(ask(29, 1, INT32_MIN).rc, WZ_BUFFER_TOO_SMALL);
  gcb_.transcoding_block = nullptr;
  EXPECT_EQ(ask(29, 2, 16).rc, WZ_NO_SUCH_NAME);
  EXPECT_EQ(ask(0, 2, 16).rc, WZ_NO_SUCH_NAME);
}

}  // namespace
