// The memory-debug grammar word by word, its values and their errors, and
// the size texts of the memory manager's own settings.
#include <cstring>
#include <string>

#include "debug_fixture.h"
#include "rc_options.h"

namespace memtest {
namespace {

constexpr int32_t kInvalid = RC_OPTION_INVALID;

// One option text with the state before and after it. flags_after is compared with the whole flag
// word, so a bit set by mistake fails too. The last member is a plain function pointer, so its
// lambdas cannot capture anything.
struct WordCase {
  const char *text;
  uint32_t flags_before;
  int32_t answer;
  uint32_t flags_after;
  bool (*more)(const VM_GCB *g);  // further fields, or null
};

class GrammarWords : public DebugPools, public testing::WithParamInterface<WordCase> {};

TEST_P(GrammarWords, TakeEffect) {
  const WordCase &c = GetParam();
  g()->debug_flags = c.flags_before;
  // A value to recognise: words that leave the frequency alone, such as RESET or FREQ without a
  // number, must keep 99, while "FREQ X7" turns it into 0.
  g()->check_freq = 99;
  EXPECT_EQ(c.answer, vmoparse(nullptr, c.text, static_cast<int64_t>(strlen(c.text)))) << c.text;
  EXPECT_EQ(c.flags_after, g()->debug_flags) << c.text;
  if (c.more) {
    EXPECT_TRUE(c.more(g())) << c.text;
  }
}

// The multiplication copies the byte into all eight positions: 0xAA gives 0xAAAAAAAAAAAAAAAA.
uint64_t bytes8(uint8_t b) { return 0x0101010101010101ull * b; }
// Builds the value from its bytes in storage order, as a fill lays them down, so the comparison
// does not depend on the machine's byte order. The text must have sixteen hex digits; the length
// is not checked.
uint64_t pattern(const char *hex16) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(std::stoul(std::string(hex16 + 2 * i, 2), nullptr, 16));
  uint64_t v;
  memcpy(&v, b, 8);
  return v;
}

// An unknown word does not stop the parse: "CHECK BOGUS FILL" answers kInvalid, yet both flags are
// set (0x3). NO words clear just their own bit, so NOSTATS turns 0x808 into 0x8. PADSIZE 3 is
// rounded up to 8, while 0 stays 0. A FILL value is cut in two halves, the first for allocations
// and the second for frees, and each is repeated until it fills eight bytes.
INSTANTIATE_TEST_SUITE_P(
    Keywords, GrammarWords,
    testing::Values(
        WordCase{"CHECK FILL", 0, 0, 0x3, nullptr}, WordCase{"CHECK BOGUS FILL", 0, kInvalid, 0x3, nullptr},
        WordCase{"  TRACE   STATS  ", 0, 0, 0x808, nullptr}, WordCase{"NOSTATS", 0x808, 0, 0x8, nullptr},
        WordCase{"HISTORY CALLERID KEEPFREES", 0, 0, 0xD0, nullptr},
        WordCase{"NOHISTORY NOKEEPFREES NOCHECK NOFILL", 0xC3, 0, 0, nullptr},
        WordCase{"CALLERIDTB FASTCALLERID", 0, 0, 0x2020, nullptr}, WordCase{"NOCALLERID", 0x30, 0, 0, nullptr},
        WordCase{"SCANFREES", 0, 0, 0x1000, nullptr}, WordCase{"NOSCANFREES", 0x1001, 0, 1, nullptr},
        WordCase{"( CHECK )", 0, 0, 0x2, nullptr}, WordCase{"[", 0, kInvalid, 0, nullptr},
        WordCase{"ON", 0, kInvalid, 0, nullptr}, WordCase{"XYZ", 0, 0, 0, nullptr},
        WordCase{"check", 0, kInvalid, 0, nullptr}, WordCase{"FASTCALLERIDS", 0, kInvalid, 0, nullptr},
        WordCase{"RESET", 0x3, 0, 0,
                 [](const VM_GCB *g) { return g->protect_item == 0 && g->protect_pool == 0 && g->check_freq == 99; }},
        WordCase{"TKM", 0, 0, 0, [](const VM_GCB *g) { return g->tkm_mode == 1 && g->native_mode == 0; }},
        WordCase{"TKM NOTKM", 0, 0, 0, [](const VM_GCB *g) { return g->tkm_mode == 0; }},
        WordCase{"WMNATIVE", 0, kInvalid, 0, [](const VM_GCB *g) { return g->native_mode == 0; }},
        WordCase{"NOWMNATIVE KIBBLES", 0, 0, 0, [](const VM_GCB *g) { return g->native_mode == 0 && g->normal_pools == 0; }},
        WordCase{"FREQ 12", 0, 0, 0, [](const VM_GCB *g) { return g->check_freq == 12; }},
        WordCase{"FREQ", 0, 0, 0, [](const VM_GCB *g) { return g->check_freq == 99; }},
        WordCase{"FREQ X7", 0, 0, 0, [](const VM_GCB *g) { return g->check_freq == 0; }},
        WordCase{"PADSIZE 0", 0, 0, 0, [](const VM_GCB *g) { return g->pad_size == 0; }},
        WordCase{"PADSIZE 3", 0, 0, 0, [](const VM_GCB *g) { return g->pad_size == 8; }},
        WordCase{"PADCHAR Q", 0, 0, 0, [](const VM_GCB *g) { return g->pad_char == 'Q'; }},
        WordCase{"PADCHAR 5A", 0, 0, 0, [](const VM_GCB *g) { return g->pad_char == 0x5A; }},
        WordCase{"PADCHAR ABC", 0, kInvalid, 0, [](const VM_GCB *g) { return g->pad_char == 'B'; }},
        WordCase{"PADCHAR", 0, kInvalid, 0, nullptr},
        WordCase{"PROTITEM 17 PROTPOOL 3", 0, 0, 0,
                 [](const VM_GCB *g) { return g->protect_item == 17 && g->protect_pool == 3; }},
        WordCase{"PROTITEM ALL PROTPOOL ALLOC", 0, 0, 0,
                 [](const VM_GCB *g) { return g->protect_item == -1 && g->protect_pool == -1; }},
        WordCase{"MERGELIMIT 123456789012 NOMEMCOUNT 9", 0, 0, 0,
                 [](const VM_GCB *g) { return g->merge_limit == 123456789012ull && g->nomem_count == 9; }},
        WordCase{"FILL 'AB'", 0, 0, 1,
                 [](const VM_GCB *g) { return g->alloc_fill == bytes8(0xAA) && g->free_fill == bytes8(0xBB); }},
        WordCase{"FILL A5F4", 0, 0, 1,
                 [](const VM_GCB *g) { return g->alloc_fill == bytes8(0xA5) && g->free_fill == bytes8(0xF4); }},
        WordCase{"FILL \"0102A0B0\"", 0, 0, 1,
                 [](const VM_GCB *g) {
                   // Eight digits give two bytes to each half: 01 02 is repeated four times for
                   // allocations and A0 B0 four times for frees.
                   return g->alloc_fill == pattern("0102010201020102") && g->free_fill == pattern("A0B0A0B0A0B0A0B0");
                 }},
        WordCase{"FILL 00112233CCDDEEFF", 0, 0, 1,
                 [](const VM_GCB *g) {
                   return g->alloc_fill == pattern("0011223300112233") && g->free_fill == pattern("CCDDEEFFCCDDEEFF");
                 }},
        WordCase{"FILL 0123456789ABCDEFFEDCBA9876543210", 0, 0, 1,
                 [](const VM_GCB *g) {
                   // With 32 digits each half already has its eight bytes, so nothing is repeated.
                   return g->alloc_fill == pattern("0123456789ABCDEF") && g->free_fill == pattern("FEDCBA9876543210");
                 }},
        WordCase{"FILL on", 0, 0, 1, [](const VM_GCB *g) { return g->alloc_fill == pattern("A10CA10CA10CA10C"); }},
        WordCase{"FILL Off", 1, 0, 0, nullptr}, WordCase{"FILL 12345", 0, kInvalid, 0, nullptr},
        WordCase{"FILL ZZ", 0, kInvalid, 0, nullptr}, WordCase{"FILL", 0, 0, 1, nullptr}));

// The missing-value form of FILL reads the table in force by character.
TEST_F(DebugPools, FillWithMissingValues) {
  // One entry for each character code. In ".A.Z" the letter after each period selects an entry:
  // A's value fills allocations and Z's fills frees.
  uint64_t missing[256] = {};
  missing[int{'A'}] = 0x1111111111111111ull;
  missing[int{'Z'}] = 0x2222222222222222ull;
  gcb_.missing_values = missing;
  settings("FILL .A.Z");
  EXPECT_EQ(missing[int{'A'}], g()->alloc_fill);
  EXPECT_EQ(missing[int{'Z'}], g()->free_fill);
  // The table is a local array, so the pointer must be gone before the test returns.
  gcb_.missing_values = nullptr;
}

TEST_F(DebugPools, WmdebugWithoutAValueResets) {
  settings("CHECK PROTITEM 4");
  // A null value with length 0 acts as a reset: both the CHECK flag and the item number 4 set
  // above go back to zero.
  EXPECT_EQ(0, vmo_wmdebug(nullptr, 0));
  EXPECT_EQ(0u, g()->debug_flags);
  EXPECT_EQ(0, g()->protect_item);
  EXPECT_EQ(0, vmoparse(nullptr, "CHECK", 0));  // a length below 1 reads nothing
  EXPECT_EQ(0u, g()->debug_flags);
}

struct SizeCase {
  const char *text;
  uint64_t value;
  uint64_t large;  // vm_convert_large of the same text
};

class SizeTexts : public DebugPools, public testing::WithParamInterface<SizeCase> {};

TEST_P(SizeTexts, Convert) {
  const SizeCase &c = GetParam();
  EXPECT_EQ(c.value, vm_convert(c.text)) << c.text;
  EXPECT_EQ(c.large, vm_convert_large(c.text, static_cast<int64_t>(strlen(c.text)))) << c.text;
}

// The answer of vm_convert for "none", for an empty text and for values too large for it.
// vm_convert_large has no such ceiling and answers kNone when there is no usable number.
constexpr uint64_t k53 = uint64_t{1} << 53;
constexpr uint64_t kNone = UINT64_MAX;

// Units are powers of 1024 in either case, and an unknown one is ignored, so "7X" is 7. 9000T
// tells the two routines apart: 2^53 is 8192T, so vm_convert stops there, while 9000 * 2^40 still
// fits in 64 bits. 16777216T is 2^24 * 2^40 = 2^64, which no longer fits, so both give their
// limit.
INSTANTIATE_TEST_SUITE_P(
    Units, SizeTexts,
    testing::Values(SizeCase{"64K", 65536, 65536}, SizeCase{"2m", 2097152, 2097152}, SizeCase{"10", 10, 10},
                    SizeCase{"3G", 3ull << 30, 3ull << 30}, SizeCase{"5t", 5ull << 40, 5ull << 40},
                    SizeCase{"7X", 7, 7}, SizeCase{"none", k53, kNone}, SizeCase{"", k53, kNone},
                    SizeCase{"9000T", k53, 9000ull << 40},
                    SizeCase{"16777216T", k53, kNone},
                    SizeCase{"18446744073709551615", k53, kNone},
                    SizeCase{"99999999999999999999999", k53, kNone}));

// A counted text ends where its length says, not at a NUL.
TEST_F(DebugPools, CountedSizeTextStopsAtItsLength) {
  // With length 2 the K is not seen, so the result is 12 and not 12288. A zero or negative length
  // counts as no text at all.
  EXPECT_EQ(12u, vm_convert_large("12K", 2));
  EXPECT_EQ(kNone, vm_convert_large("12", 0));
  EXPECT_EQ(kNone, vm_convert_large("12", -4));
}

}  // namespace
}  // namespace memtest
