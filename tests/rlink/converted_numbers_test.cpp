// Numbers between sessions of the two builds (x86_64, little-endian, and
// sparc64, big-endian) where both lie side by side under build/: this
// test's session sends arrays of 4- and 8-byte integers and doubles with
// conversion descriptors to a serving session of the other build, which
// prints what its recording application received as it reads it, and
// whose echo application sends them back to be converted again.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "conversation_end.h"
#include "conversation_ops.h"
#include "framing.h"
#include "libio_datarep.h"
#include "send_receive.h"
#include "two_sessions.h"

namespace rlinknumberstest {
namespace {

using namespace zyn::rlink;

// The message: laid out in a host's own representation as the field map
// below lays it (every field at its natural alignment).
struct Numbers {
  int32_t i32[4];
  int64_t i64[4];
  double f64[4];
};
static_assert(sizeof(Numbers) == 80 && offsetof(Numbers, i64) == 16 && offsetof(Numbers, f64) == 48);

constexpr uint32_t kNumbersMap[] = {kFieldMapStart,
                                    uint32_t{kFieldInt32} << 24 | 4,
                                    uint32_t{kFieldInt64} << 24 | 4,
                                    uint32_t{kFieldFloat8} << 24 | 4,
                                    kFieldMapEnd,
                                    0};

// What a session reads from the bytes of a Numbers in its own
// representation, as one line.
std::string numbers_line(const uint8_t *data, int64_t length) {
  if (!data || length != static_cast<int64_t>(sizeof(Numbers))) return "NUMBERS of " + std::to_string(length) + " bytes";
  Numbers n;
  memcpy(&n, data, sizeof n);
  char text[512];
  snprintf(text, sizeof text,
           "NUMBERS %" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 " %" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64
           " %.17g,%.17g,%.17g,%.17g",
           n.i32[0], n.i32[1], n.i32[2], n.i32[3], n.i64[0], n.i64[1], n.i64[2], n.i64[3], n.f64[0], n.f64[1],
           n.f64[2], n.f64[3]);
  return text;
}

class NumberServer : public rlinktest::InstalledMethod {};

// Run in a process of its own (of either build) by the test below.
TEST_F(NumberServer, DISABLED_Serves) {
  ASSERT_EQ(0, install());
  ASSERT_EQ(0, call(kRlinkTargetStart));
  rlinktest::serve_two_applications(*this, amcb_, [](const uint8_t *data, int64_t length) {
    printf("%s\n", numbers_line(data, length).c_str());
  });
}

// The emulator the sparc64 build's tests run under (its toolchain file).
const std::vector<std::string> kSparc64Launcher = {"qemu-sparc64", "-L", "/usr/sparc64-linux-gnu", "-E",
                                                   "GLIBC_TUNABLES=glibc.malloc.tcache_count=65535"};

// The other build's test program, and how it is started.
std::string other_build_program(std::vector<std::string> *launcher) {
  const bool sparc64_here = zyntest::emulated();
  const std::filesystem::path program = std::filesystem::path(zyntest::build_dir()).parent_path() /
                                        (sparc64_here ? "native" : "sparc64") / "tests" / "rlink" / "rlink_tests";
  *launcher = sparc64_here ? std::vector<std::string>{} : kSparc64Launcher;
  return program.string();
}

// A descriptor of the numbers between two representations.
struct Conversion {
  Conversion(const uint8_t *from, const uint8_t *to) {
    block.map = kNumbersMap;
    block.from_rep = from;
    block.to_rep = to;
    block.mode = kConvertMode;
  }
  WzxConvertBlock block{};
};

class CrossBuildSessions : public rlinktest::LinkedSessions {};

TEST_F(CrossBuildSessions, NumbersCrossBetweenANativeAndASparc64Session) {
  std::vector<std::string> launcher;
  const std::string program = other_build_program(&launcher);
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "the other target's build is absent: " << program;
  // The partner publishes its own build's facts, not those of this one.
  std::map<std::string, std::optional<std::string>> env;
  for (const char *name : {"ZYN_TEST_ROOT", "ZYN_TEST_EMULATOR", "ZYN_EMULATED", "ZYN_SOURCE_DIR", "ZYN_BUILD_DIR"})
    env[name] = std::nullopt;
  rlinktest::SessionChild partner("NumberServer.DISABLED_Serves", env, program, launcher);
  ASSERT_TRUE(partner.started());
  int32_t code = 0;
  QLNK *link = link_to(partner, "", "", &code);
  ASSERT_NE(nullptr, link) << partner.seen();
  ASSERT_EQ(0, code) << partner.seen();

  // The link learned the partner's representation in the hello: the other
  // byte order, the same sizes.
  const DataRep ours = native_data_rep();
  const uint8_t *theirs = link->peer_reps[0].bytes;
  ASSERT_EQ(kDataRepBytes, theirs[0]);
  EXPECT_NE(ours.bytes[kDataRepByteOrder], theirs[kDataRepByteOrder]);
  for (int size_byte : {9, 11, 17}) EXPECT_EQ(ours.bytes[size_byte], theirs[size_byte]) << size_byte;
  Conversion out(ours.bytes, theirs), back(theirs, ours.bytes);

  const Numbers sent = {{0x01020304, -2, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()},
                        {0x0102030405060708, -3, std::numeric_limits<int64_t>::max(),
                         std::numeric_limits<int64_t>::min()},
                        {1.5, -0.0, 3.141592653589793, -1e300}};
  bool answered = false;

  // To the recorder: the partner reads the values we sent.
  std::string start = "numbers", none(4, '.');
  QCCB *recorded = accepted(link, rlinktest::kRecordName, start, none);
  ASSERT_NE(nullptr, recorded) << partner.seen();
  recorded->minfo.count = 1;
  recorded->minfo.length = kRlinkMinfoFixed;
  recorded->minfo.element[0] = {const_cast<Numbers *>(&sent), sizeof sent, &out.block, nullptr, 0, nullptr};
  ASSERT_EQ(0, request(recorded, kRlinkMessageSend, kRlinkSend, &answered));
  ASSERT_TRUE(answered) << partner.seen();
  EXPECT_EQ(numbers_line(reinterpret_cast<const uint8_t *>(&sent), sizeof sent), partner.line_starting("NUMBERS"))
      << partner.seen();
  recorded->request_code = kRlinkEnd;
  EXPECT_EQ(0, amcb_->vector[kRlinkConversationEnd](recorded));
  free_ccb(amcb_, recorded);

  // Through the echo and back: converted on the way out and on the way in.
  QCCB *echoed = accepted(link, rlinktest::kEchoName, start, none);
  ASSERT_NE(nullptr, echoed) << partner.seen();
  Numbers received;
  memset(&received, 0x5A, sizeof received);
  echoed->minfo.count = 1;
  echoed->minfo.length = kRlinkMinfoFixed;
  echoed->minfo.element[0] = {const_cast<Numbers *>(&sent), sizeof sent, &out.block,
                              &received,                    sizeof received, &back.block};
  ASSERT_EQ(0, request(echoed, kRlinkMessageSend, kRlinkSend, &answered));
  ASSERT_TRUE(answered) << partner.seen();
  EXPECT_EQ(kRlinkReply, echoed->request_code);
  // The answer waits in the conversation's buffer until the application
  // asks for it converted.
  EXPECT_EQ(kEventConvert, echoed->pending_event);
  EXPECT_EQ(0x5A5A5A5A, received.i32[0]) << "nothing converted yet";
  ASSERT_EQ(0, amcb_->vector[kRlinkConversationComplete](echoed));
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(sent.i32[i], received.i32[i]) << i;
    EXPECT_EQ(sent.i64[i], received.i64[i]) << i;
    EXPECT_EQ(0, memcmp(&sent.f64[i], &received.f64[i], sizeof(double))) << i << ": " << received.f64[i];
  }
  echoed->request_code = kRlinkEnd;
  EXPECT_EQ(0, amcb_->vector[kRlinkConversationEnd](echoed));
  free_ccb(amcb_, echoed);

  EXPECT_EQ(0, severlink(link, kSeverSendFrame));
  EXPECT_EQ(0, partner.exit_code()) << partner.seen();
  EXPECT_NE(std::string::npos, partner.seen().find("SERVED starts=2 messages=2 ")) << partner.seen();
}

}  // namespace
}  // namespace rlinknumberstest
