// Sizing of code memory (the factor, the code offset and the block size),
// the worst case checked before each instruction and the room check's
// message, the markers, the six-word constant sequence and its patch, and
// forward branches landed in a full buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "code_memory.h"
#include "constants.h"
#include "emit_support.h"
#include "icode_table.h"
#include "log_capture.h"
#include "prolog.h"
#include "rc_codegen.h"
#include "rc_common.h"
#include "scoped_env.h"
#include "sparc/encoder.h"

namespace {

using namespace zyn::codegen;
using namespace zyn::codegen::sparc;

TEST(CodeMemory, TheFactorComesFromTheEnvironmentWithinOneToTen) {
  const struct {
    std::optional<std::string> text;
    double factor;
  } cases[] = {{std::nullopt, 2.0}, {"0.5", 1.0}, {"25", 10.0}, {"junk", 2.0}, {"0", 2.0},
               {"3.5", 3.5},        {"-4", 1.0}, {"nan", 2.0},  {"1e400", 10.0}};
  for (const auto &c : cases) {
    zyntest::ScopedEnv env({{"ZYN_WG_FACTOR", c.text}});
    EXPECT_EQ(c.factor, wg_factor()) << c.text.value_or("(unset)");
  }
}

TEST(CodeMemory, TheCodeStartsAtAPageLeavingRoomForThePoolAndTheBlockIsScaled) {
  const struct {
    int64_t statements, data, estimate;
    uint64_t page;
    int32_t flags;
    double factor;
    uint64_t front, total;
  } cases[] = {
      // 8 KB pages, 100 statements, 5000 data bytes, 20000 estimated.
      {100, 5000, 20000, 8192, 0, 2.0, 16384, 73728},
      {100, 5000, 20000, 8192, WG_SIZE, 2.0, 16384, 81920},            // + 32 per statement
      {100, 5000, 20000, 8192, WG_PERF | WG_ICNT, 2.0, 16384, 90112},  // + 48 per statement
      {0, 0, 0, 4096, 0, 1.0, 8192, 12288},
      {0, 0, 0, 8192, 0, 10.0, 8192, 90112},
  };
  for (const auto &c : cases) {
    const CodeSizes s = code_sizes(c.statements, c.data, c.estimate, c.page, c.flags, c.factor);
    EXPECT_EQ(c.front, s.front) << c.statements << " " << c.flags;
    EXPECT_EQ(c.total, s.total) << c.statements << " " << c.flags;
  }
}

TEST(CodeMemory, TheWorstCaseIsTheOperationsSizeItsMarkerAndTheFixedStop) {
  WgContext c{};
  const Icode add{ADD_, WG_DOUBLE, 0, 0, 0, 0};
  const int64_t plain = icsizet[ADD_][5] + kFixedStopBytes;
  EXPECT_EQ(plain, worst_case_bytes(&c, add));
  c.wg_flags = WG_ICNT;
  EXPECT_EQ(plain + 4, worst_case_bytes(&c, add));
  // A type that is not one code takes the largest of its row.
  int64_t largest = 0;
  for (int k = 0; k < kIcodeTypeColumns; ++k) largest = std::max<int64_t>(largest, icsizet[MOV_][k]);
  c.wg_flags = 0;
  EXPECT_EQ(largest + kFixedStopBytes, worst_case_bytes(&c, Icode{MOV_, WG_INT | WG_DOUBLE, 0, 0, 0, 0}));
  EXPECT_EQ(icsizet[0][0] + kFixedStopBytes, worst_case_bytes(&c, Icode{999, WG_PTR, 0, 0, 0, 0}));
}

TEST(CodeMemory, TheRoomCheckRefusesWhenTheWorstCaseWouldNotFit) {
  cgtest::LogCapture log;
  log.install();
  uint8_t code[64] = {};
  WgContext c{};
  c.owner = reinterpret_cast<REB *>(0x10);
  c.buffer.start = code;
  c.buffer.end = code + sizeof code;
  c.next_code = code + 32;
  EXPECT_EQ(&c.buffer, vg_check_buffer(&c, &c.buffer, 31));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(nullptr, vg_check_buffer(&c, &c.buffer, 32));
  const std::vector<std::string> want = {"\nERROR: Out of space for generated code\n",
                                         "       Set your environment variable ZYN_WG_FACTOR greater than 1.0\n"};
  EXPECT_EQ(want, log.lines);
  EXPECT_EQ(c.owner, log.owners.at(0));
  log.remove();
}

TEST(CodeMemory, TheMarkerCarriesTheInstructionNumberAndStaysInTheBuffer) {
  uint8_t code[8] = {};
  WgContext c{};
  c.buffer.start = c.next_code = code;
  c.buffer.end = code + sizeof code;
  callvgdebug(&c, 5);
  EXPECT_EQ(*sethi(5 << 2, g0), get_word(code));
  callvgdebug(&c, 0x3FFFF);
  EXPECT_EQ(*sethi(0x3FFFF << 2, g0), get_word(code + 4));
  callvgdebug(&c, 7);  // no room: nothing written past the end
  EXPECT_EQ(code + 8, c.next_code);
}

TEST(CodeMemory, TheSixWordSequenceIsPatchedInPlace) {
  const uint64_t values[] = {0, 1, 0x3FF, 0x400, 0xFFFFFFFF, 0x100000000, 0x8000000000000000u,
                             0x123456789ABCDEF0u, ~uint64_t{0}};
  for (uint64_t v : values) {
    uint8_t built[24], patched[24];
    WgContext c{};
    c.buffer.start = c.next_code = built;
    c.buffer.end = built + sizeof built;
    lcns_nrt_w(&c, l2.n, v);
    ASSERT_EQ(built + sizeof built, c.next_code);
    c.buffer.start = c.next_code = patched;
    c.buffer.end = patched + sizeof patched;
    lcns_nrt_w(&c, l2.n, 0);
    patch_setx(patched, v);
    EXPECT_EQ(0, memcmp(built, patched, sizeof built)) << std::hex << v;
    // sethi %hh, %l6; sethi %lm, rd; or %hm; or %lo; sllx 32; or.
    const uint32_t want[] = {*sethi(static_cast<uint32_t>(v >> 42), l6),
                             *sethi(static_cast<uint32_t>((v >> 10) & 0x3FFFFF), l2),
                             *alu(Alu::or_, l6, static_cast<int64_t>((v >> 32) & 0x3FF), l6),
                             *alu(Alu::or_, l2, static_cast<int64_t>(v & 0x3FF), l2),
                             *shift(Shift::sllx, l6, 32, l6),
                             *alu(Alu::or_, l6, l2, l2)};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(want[k], get_word(built + 4 * k)) << std::hex << v << " word " << k;
  }
}

// A sequence that loses a word (refused by the encoder, or past the
// buffer's end) fails the stream with the reason, so that the bind never
// seals code other than the one generated; a failure already set is kept.
TEST(CodeMemory, ASequenceThatLosesAWordFailsTheStream) {
  const struct {
    const char *what;
    int room_words;
    Word second;
    int32_t failure;
    int written;
  } cases[] = {
      {"an immediate beyond 13 bits", 4, alu(Alu::or_, g0, 5000, o0), RC_CG_OPERAND, 1},
      {"no room for the second word", 1, nop(), RC_NOMEM, 1},
      {"both words whole", 4, nop(), 0, 2},
  };
  for (const auto &k : cases) {
    uint8_t code[16] = {};
    WgContext c{};
    c.buffer.start = c.next_code = code;
    c.buffer.end = code + 4 * k.room_words;
    EXPECT_EQ(k.failure == 0, emit_words(&c, {nop(), k.second})) << k.what;
    EXPECT_EQ(k.failure, c.failure) << k.what;
    EXPECT_EQ(code + 4 * k.written, c.next_code) << k.what;
  }
  uint8_t code[8] = {};
  WgContext c{};
  c.buffer.start = c.next_code = code;
  c.buffer.end = code + sizeof code;
  c.failure = RC_CG_NO_REGISTER;
  EXPECT_FALSE(emit_words(&c, {std::nullopt}));
  EXPECT_EQ(RC_CG_NO_REGISTER, c.failure);
}

}  // namespace

namespace {

// A forward branch begun where the buffer has room for no word, or for the
// branch but not its delay slot: landing it patches only a branch that was
// written, and nothing past the end. The word behind the end is a branch
// whose displacement a stray patch would change.
TEST(CodeMemory, LandingABranchInAFullBufferWritesNothingPastTheEnd) {
  const struct {
    int room_words;
    std::optional<int64_t> landed_displacement;
  } cases[] = {{0, std::nullopt}, {1, 4}};
  for (const auto &k : cases) {
    uint8_t code[16] = {};
    const uint32_t guard = *bpcc(Cond::ne, Annul::no, Hint::pn, CC::xcc, 40);
    put_word(code + 8, guard);
    put_word(code + 12, guard);
    WgContext c{};
    c.buffer.start = code;
    c.buffer.end = code + 8;
    c.next_code = c.buffer.end - 4 * k.room_words;
    uint8_t *at = branch_forward(&c, bpcc(Cond::ne, Annul::no, Hint::pn, CC::xcc, 0), nop());
    land(&c, at);
    EXPECT_EQ(guard, get_word(code + 8)) << k.room_words;
    EXPECT_EQ(guard, get_word(code + 12)) << k.room_words;
    EXPECT_EQ(c.buffer.end, c.next_code) << k.room_words;
    if (k.landed_displacement) {
      EXPECT_EQ(*bpcc(Cond::ne, Annul::no, Hint::pn, CC::xcc, *k.landed_displacement), get_word(at)) << k.room_words;
    }
  }
}

}  // namespace
