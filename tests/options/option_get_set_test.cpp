// Gets and sets at run time: defaults and their codes, the pass-through
// answers, caller buffers one byte short, sets by name and number, numeric
// gets, freeing returned values, registration and forwarding to the main
// image once the options are delegated.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>

#include "option_fixture.h"
#include "vm_internal.h"
#include "scoped_env.h"

namespace zyntest {
namespace {

using GetSet = OptionFixture;

// The fixture's get() returns an empty string both for a null value and for an empty one, so the
// return code is what tells the cases apart.
TEST_F(GetSet, DefaultsAndTheirCodes) {
  int32_t rc = 0;
  uint32_t source = 0;
  EXPECT_EQ(get("FILELOCKS", 0, &rc, &source), "FAIL");
  EXPECT_EQ(rc, RC_OPTION_DEFAULT);
  EXPECT_EQ(source, kSourceDefaults);
  // With WYR_NEED_VALUE the table default does not count as a value: the same option now answers
  // that it has none.
  EXPECT_EQ(get("FILELOCKS", WYR_NEED_VALUE, &rc), "");
  EXPECT_EQ(rc, RC_OPTION_NO_VALUE);
  EXPECT_EQ(get("BLKSIZE", 0, &rc), "256");
  EXPECT_EQ(get("PRINTPS", 0, &rc), "0");
  EXPECT_EQ(get("AWSMENUMERGE", 0, &rc), "ON");
  EXPECT_EQ(get("COLUMNS", 0, &rc), "80") << "a core row never set answers its default";
  EXPECT_EQ(rc, RC_OPTION_DEFAULT);
  // The source is the same as for FILELOCKS above, but the code is 0 because a stored node exists.
  // A caller that must tell a stored value from a table default has to look at the code, not the
  // source.
  EXPECT_EQ(get("STIMER", 0, &rc, &source), "ON");
  EXPECT_EQ(rc, 0) << "set by the shipped defaults";
  EXPECT_EQ(source, kSourceDefaults);
  EXPECT_EQ(get("NOSUCHOPTION", 0, &rc), "");
  EXPECT_EQ(rc, RC_OPTION_UNKNOWN);
  EXPECT_EQ(get("TESTREFUSE", 0, &rc), "");
  EXPECT_EQ(rc, RC_OPTION_REFUSED);
  EXPECT_EQ(get("TESTIGNORE", 0, &rc), "");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(get("TESTWARN", 0, &rc), "");
  EXPECT_EQ(rc, RC_OPTION_WARNING_ROW);
}

TEST_F(GetSet, PassThroughAnswers) {
  int32_t rc = 0;
  uint32_t source = 0;
  parse("-NOLOG");
  // Asked for under its NO name, the option is found and has no text, hence an empty answer with
  // code 0.
  EXPECT_EQ(get("NOLOG", 0, &rc), "");
  EXPECT_EQ(rc, 0);
  parse("-LOG /tmp/x.log");
  EXPECT_EQ(get("LOG", 0, &rc, &source), "/tmp/x.log");
  EXPECT_EQ(source, kSourceCommandLine);
  parse("-NONOTES");
  // Asked for under its plain name, a stored NO form answers OFF and a plain form without a value
  // answers ON.
  EXPECT_EQ(get("NOTES", 0, &rc), "OFF");
  parse("-NOTES");
  EXPECT_EQ(get("NOTES", 0, &rc), "ON");
  EXPECT_EQ(rc, 0);
  parse("-ZYNUNKNOWN=v");
  EXPECT_EQ(get("ZYNUNKNOWN", 0, &rc), "v") << "names no table knows are read from the pass-through list";
}

// A core option kept as text answers through each of its names, whichever
// name set it: the text is kept under the option's own name.
TEST_F(GetSet, AnAliasReadsTheValueOfItsOption) {
  // Neighbouring cases for the same option use different values (a,b then c then d; 99 then 98),
  // so an answer left over from the case before would fail.
  const struct Case {
    const char *set;
    const char *read;
    const char *expected;
  } cases[] = {
      {"-NETENCRALG a,b", "NETENCRALG", "a,b"},
      {"-NETENCRALG c", "NETENCRYPTALGORITHM", "c"},
      {"-NETENCRYPTALGORITHM d", "NETENCRALG", "d"},
      {"-LS 99", "LS", "99"},
      {"-LINESIZE 98", "LS", "98"},
      {"-NONOTES", "LNOTES", "OFF"},
  };
  for (const Case &c : cases) {
    int32_t rc = -1;
    parse(c.set);
    EXPECT_EQ(get(c.read, 0, &rc), c.expected) << c.set << " read as " << c.read;
    EXPECT_EQ(rc, 0) << c.set << " read as " << c.read;
  }
}

TEST_F(GetSet, CallerBuffersOneByteShort) {
  parse("-TESTCHAR abcd -LOG wxyz");
  struct Case {
    const char *name;
    int32_t needed;  // the value list copies no NUL, the pass-through list does
  };
  for (Case c : {Case{"TESTCHAR", 4}, Case{"LOG", 5}}) {
    char buffer[8] = {};
    // Without WYR_GET_MEMORY the value is copied to where this pointer leads, and length carries
    // the room available on the way in and the text's length on the way out.
    char *into = buffer;
    int32_t length = c.needed - 1;
    EXPECT_EQ(wyrcget(c.name, static_cast<int32_t>(strlen(c.name)), 0, 0, 0, &into, &length, nullptr), RC_OPTION_BUFFER_SMALL);
    // A buffer that is too small sets the length to zero, so the caller must set it again before
    // the next try, as the line below does.
    EXPECT_EQ(length, 0);
    length = c.needed;
    EXPECT_EQ(wyrcget(c.name, static_cast<int32_t>(strlen(c.name)), 0, 0, 0, &into, &length, nullptr), 0);
    // The NUL is not counted: LOG needs 5 bytes of room but reports 4, the same as TESTCHAR.
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::string(buffer, 4), c.name[0] == 'T' ? "abcd" : "wxyz");
  }
}

TEST_F(GetSet, SetsByNameAndNumber) {
  EXPECT_EQ(wyrcset("MINSTACK", 8, 0, 0, 0, "64K", 3, nullptr), 0);
  uint32_t source = 0;
  int64_t v = 0;
  // With WYR_BY_ID the number is the row's tag and index. Without it the number is a fixed number
  // that goes through the map, as in the get by 27 below.
  EXPECT_EQ(wyrn6gf(id_of("MINSTACK"), WYR_BY_ID, &v, &source, nullptr), 0);
  EXPECT_EQ(v, 65536);
  EXPECT_EQ(source, kSourceRunTime);
  EXPECT_EQ(wyrn6gf(kTagPortable | 27, 0, &v, nullptr, nullptr), 0) << "fixed number 27 is MINSTACK";
  EXPECT_EQ(v, 65536);
  // A null name means a set by number, and the length argument then carries that number.
  EXPECT_EQ(wyrcset(nullptr, static_cast<int32_t>(id_of("TESTCHAR")), 0, 0, WYR_BY_ID | WYR_SYSTEM_SET, "v", 1,
                    nullptr),
            0);
  EXPECT_EQ(stored("TESTCHAR")->key & 0xFF000000u, kSourceSystem);
  // For a boolean a null value means on; with NO before the name, as below, it means off.
  EXPECT_EQ(wyrcset("SETJMP", 6, 0, 0, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(stored("SETJMP")->value, 1);
  EXPECT_EQ(wyrcset("NOSETJMP", 8, 0, 0, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(stored("SETJMP")->value, 0);
  parse("-TESTCHAR kept");
  EXPECT_EQ(wyrcset("TESTREFUSE", 10, 0, 0, 0, "x", 1, nullptr), RC_OPTION_REFUSED);
  EXPECT_EQ(stored("TESTREFUSE"), nullptr);
  // Number 0 with no name and no WYR_BY_ID finds no row, so it is answered like an unknown name.
  EXPECT_EQ(wyrcset(nullptr, 0, 0, 0, 0, "x", 1, nullptr), RC_OPTION_UNKNOWN);
  EXPECT_EQ(wyrcset(nullptr, 4000, 0, 0, 0, "x", 1, nullptr), RC_OPTION_UNKNOWN) << "beyond the core map";
}

TEST_F(GetSet, NumericGetsAndSets) {
  // Starts non-zero so that the check after the failed get proves the routine wrote 0 on error.
  double d = 5;
  EXPECT_EQ(wyrnget("LOCALE", 6, 0, 0, 0, &d, nullptr), RC_OPTION_WRONG_TYPE);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(wyrnget("COLUMNS", 7, 0, 0, 0, &d, nullptr), RC_OPTION_UNKNOWN) << "core options are the main image's";
  EXPECT_EQ(wyrnget("NOPE", 4, 0, 0, 0, &d, nullptr), RC_OPTION_UNKNOWN);
  EXPECT_EQ(wyrnget("BLKSIZE", 7, 0, 0, 0, &d, nullptr), 0);
  EXPECT_EQ(d, 256);
  EXPECT_EQ(wyrnset("TESTLONG", 8, 0, 0, 0, 12.9, nullptr), 0);
  EXPECT_EQ(stored("TESTLONG")->value, 12) << "truncated toward zero";
  EXPECT_EQ(wyrnset("TESTLONG", 8, 0, 0, 0, -12.9, nullptr), 0);
  EXPECT_EQ(stored("TESTLONG")->value, -12);
  // Converting NaN to an integer is undefined in C++, and NaN compares false with any bound, so a
  // plain range check would not catch it. The engine stores the largest value for it.
  EXPECT_EQ(wyrnset("TESTLONG", 8, 0, 0, 0, std::nan(""), nullptr), 0);
  EXPECT_EQ(stored("TESTLONG")->value, INT64_MAX);
  EXPECT_EQ(wyrnset("TESTLONG", 8, 0, 0, 0, 1e300, nullptr), 0);
  EXPECT_EQ(stored("TESTLONG")->value, INT64_MAX) << "clamped, never undefined";
  EXPECT_EQ(wyrn6st(id_of("STIMER"), WYR_BY_ID, 0, nullptr), 0);
  EXPECT_EQ(stored("STIMER")->value, 0);
  // A numeric set of a boolean stores 1 for any non-zero number, here 5.
  EXPECT_EQ(wyrn6st(id_of("STIMER"), WYR_BY_ID, 5, nullptr), 0);
  EXPECT_EQ(stored("STIMER")->value, 1);
  EXPECT_EQ(wyrn6st(id_of("LOCALE"), WYR_BY_ID, 5, nullptr), RC_OPTION_REFUSED_VALUE);
  EXPECT_EQ(wyrn6st(id_of("TESTREFUSE"), WYR_BY_ID, 5, nullptr), RC_OPTION_REFUSED);
  // TESTWARN is a character row, and its wrong type decides the code: the warning code is not
  // answered.
  EXPECT_EQ(wyrn6st(id_of("TESTWARN"), WYR_BY_ID, 5, nullptr), RC_OPTION_REFUSED_VALUE);
  int64_t v = 0;
  EXPECT_EQ(wyrn6gf(id_of("LOCALE"), WYR_BY_ID, &v, nullptr, nullptr), RC_OPTION_WRONG_TYPE);
  EXPECT_EQ(wyrn6gf(kTagCore | 5, WYR_BY_ID, &v, nullptr, nullptr), RC_OPTION_UNKNOWN);
}

TEST_F(GetSet, FreeTakesOnlyReturnedValues) {
  char *value = nullptr;
  int32_t length = 0;
  // A default is handed out in memory of its own too, so it has to be freed like a stored value.
  ASSERT_EQ(wyrcget("FILELOCKS", 9, 0, 0, WYR_GET_MEMORY, &value, &length, nullptr), RC_OPTION_DEFAULT);
  ASSERT_TRUE(value);
  EXPECT_EQ(value[length], '\0');
  EXPECT_EQ(wyrfree(nullptr, value), 0);
  // Passing the middle of a zeroed, aligned array keeps a look at the 8 bytes in front of the
  // pointer inside the array.
  alignas(8) char foreign[16] = {};
  EXPECT_EQ(wyrfree(nullptr, foreign + 8), 0) << "not ours: left alone";
  EXPECT_EQ(wyrfree(nullptr, nullptr), 0);
}

TEST_F(GetSet, Expansion) {
  ScopedEnv env;
  env.set("ZYN_OPT_TEST_DIR", "/srv/x");
  // Both the ! and the $ form are stored as written; expansion happens at the get. WORK does it
  // without being asked, TESTCHAR only with WYR_EXPAND.
  parse("-WORK !ZYN_OPT_TEST_DIR/w -TESTCHAR $ZYN_OPT_TEST_DIR");
  EXPECT_EQ(get("WORK"), "/srv/x/w") << "WORK expands on every get";
  EXPECT_EQ(get("TESTCHAR"), "$ZYN_OPT_TEST_DIR");
  EXPECT_EQ(get("TESTCHAR", WYR_EXPAND), "/srv/x");
}

TEST_F(GetSet, RegistrationOfUnknownAndCoreOptions) {
  register_routines("NOSUCHOPTION", nullptr, &vyr_testvalidate, nullptr);
  bool warned = false;
  for (const std::string &l : queued()) warned |= l.find("WARNING: WYRREGC: Unknown option") != std::string::npos;
  EXPECT_TRUE(warned);
  register_routines("COLUMNS", nullptr, &vyr_testvalidate, nullptr);  // refused: no host routines for core rows
  register_routines("TESTCHAR", nullptr, &vyr_testvalidate, nullptr);
  // Each of the two registrations gives one routine, and afterwards the option's block has to hold
  // both.
  register_routines("TESTCHAR", nullptr, nullptr, &vyr_test_notify);  // null routines keep the earlier ones
  OptionCallbackBlock *cb = zyn::options::callbacks_of(id_of("TESTCHAR"));
  ASSERT_TRUE(cb);
  EXPECT_EQ(cb->validate, &vyr_testvalidate);
  EXPECT_EQ(cb->notify, &vyr_test_notify);
}

TEST_F(GetSet, SpinSetsTheUpperHalf) {
  uint32_t flags = 0x1234;
  EXPECT_EQ(wyrspin(5, &flags), 0);
  // The code goes into the upper 16 bits and the lower half stays: 5 << 16 is 0x50000, plus
  // 0x1234.
  EXPECT_EQ(flags, 0x51234u);
}

// Once delegated, every routine hands its call to the main image.
std::vector<std::string> g_forwarded;
// The answers 11 and 12 of these two routines differ from each other and from 0, so the test can
// tell that a caller got this routine's own result back.
int32_t main_cset(const char *, int32_t, int32_t, int32_t, int32_t, const char *, int32_t, void *) {
  g_forwarded.push_back("cset");
  return 11;
}
int32_t main_cgef(const char *, int32_t, int32_t, int32_t, int32_t, char **, int32_t *, uint32_t *, void *) {
  g_forwarded.push_back("cgef");
  return 12;
}
int32_t main_n6gf(uint32_t number, int32_t flags, int64_t *value, uint32_t *, void *) {
  // Records the low 12 bits of the number, which hold the row index here, and whether the call
  // came by id.
  g_forwarded.push_back("n6gf " + std::to_string(number & 0xFFF) + " " + std::to_string(flags & WYR_BY_ID));
  *value = 42;
  return 0;
}
int32_t main_free(void *, char *) {
  g_forwarded.push_back("free");
  return 0;
}
void main_regc(const OptionRegistration *) { g_forwarded.push_back("regc"); }

TEST_F(GetSet, DelegatedCallsGoToTheMainImage) {
  // The list is a global that outlives a single test, so it must start empty if the test is
  // repeated in one process.
  g_forwarded.clear();
  mv.slot[kMvWyrcset] = reinterpret_cast<void *>(&main_cset);
  mv.slot[kMvWyrcgef] = reinterpret_cast<void *>(&main_cgef);
  mv.slot[kMvWyrn6gf] = reinterpret_cast<void *>(&main_n6gf);
  mv.slot[kMvWyrfree] = reinterpret_cast<void *>(&main_free);
  mv.slot[kMvWyrregc] = reinterpret_cast<void *>(&main_regc);
  // This flag alone turns the calls over to the slots, so they are filled before it is set.
  ob.flags |= OPT_DELEGATED;
  char *value = nullptr;
  int32_t length = 0;
  EXPECT_EQ(wyrcset("SETJMP", 6, 0, 0, 0, nullptr, 0, nullptr), 11);
  // wyrcget has no slot of its own here: it arrives at the cgef routine, which leaves value null
  // and length 0.
  EXPECT_EQ(wyrcget("SETJMP", 6, 0, 0, 0, &value, &length, nullptr), 12);
  double d = 0;
  // The name is looked up on this side and the call goes on by id, which is why the expected entry
  // shows BLKSIZE's index and the flag's value, 2048.
  EXPECT_EQ(wyrnget("BLKSIZE", 7, 0, 0, 0, &d, nullptr), 0);
  EXPECT_EQ(d, 42);
  // An unknown name is answered before anything is forwarded, so it leaves no entry in the list.
  EXPECT_EQ(wyrnget("NOPE", 4, 0, 0, 0, &d, nullptr), RC_OPTION_UNKNOWN);
  // value is still null here, and the call is forwarded all the same.
  wyrfree(nullptr, value);
  register_routines("TESTCHAR", nullptr, nullptr, nullptr);
  // Taken back before the fixture's TearDown, so the clean-up runs with the options no longer
  // delegated.
  ob.flags &= ~OPT_DELEGATED;
  EXPECT_EQ(g_forwarded, (std::vector<std::string>{"cset", "cgef",
                                                   "n6gf " + std::to_string(index_of("BLKSIZE")) + " 2048", "free",
                                                   "regc"}));
}

}  // namespace
}  // namespace zyntest

namespace zyntest {
namespace {

// A name and a value that end right before an unreadable page: a set reads
// exactly the bytes it is given.
TEST_F(GetSet, SetReadsOnlyTheBytesItIsGiven) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Two pages, the second made unreadable below: reading one byte past the end of the first stops
  // the test program.
  auto *area = static_cast<char *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
  char *name = area + page - 8;
  memcpy(name, "MINSTACK", 8);
  // The value sits directly before the name, so the bytes read 64KMINSTACK. Reading past the three
  // given bytes would take in the M and spoil the number.
  char *value = area + page - 11;
  memcpy(value, "64K", 3);
  EXPECT_EQ(wyrcset(name, 8, 0, 0, 0, value, 3, nullptr), 0);
  EXPECT_EQ(stored("MINSTACK")->value, 65536);
  // Overwrites the end of MINSTACK, whose set is finished, so that this shorter name also ends at
  // the page border.
  memcpy(area + page - 6, "SETJMP", 6);
  EXPECT_EQ(wyrcset(area + page - 6, 6, 0, 0, 0, nullptr, 0, nullptr), 0);
  munmap(area, 2 * page);
}

// The memory manager's start reads MEMSIZE, REALMEMSIZE, MAXMEMQUERY,
// PROCLEAVE and SYSLEAVE through the readers the option engine registered,
// and zeroes the reserves through it.
TEST_F(GetSet, MemoryManagerReadsItsOptionsThroughTheEngine) {
  parse("-MEMSIZE 64M -REALMEMSIZE 3M");
  parse("-MAXMEMQUERY 5M -PROCLEAVE 2M -SYSLEAVE 1K");
  // The parse above has already put 5M here through the option's callback. Zeroing it makes sure
  // the value checked below was read by vm_apply_options.
  vm.maxmemquery = 0;
  zyn::memory::vm_apply_options();
  EXPECT_EQ(vm.mem_limit, 64u << 20);
  EXPECT_EQ(vm.realmemsize, 3 << 20);
  EXPECT_EQ(vm.maxmemquery, 5 << 20);
  EXPECT_EQ(vm.procleave, 2 << 20);
  EXPECT_EQ(vm.sysleave, 1024);
  int32_t rc = 0;
  // The get answers the number in decimal digits, 2 * 1024 * 1024, and not the 2M that was
  // written.
  EXPECT_EQ(get("PROCLEAVE", 0, &rc), "2097152");
  // Goes through the registered routines into the option store, so the next vm_apply_options reads
  // 0 for PROCLEAVE while SYSLEAVE keeps its 1K.
  zyn::memory::vm_set_option_zero("PROCLEAVE");
  EXPECT_EQ(get("PROCLEAVE", 0, &rc), "0");
  zyn::memory::vm_apply_options();
  EXPECT_EQ(vm.procleave, 0);
  EXPECT_EQ(vm.sysleave, 1024);
  // With no readers the 5M still in the option store is out of reach, so the memory manager falls
  // back to its own 6M.
  vm_set_option_readers(nullptr);
  zyn::memory::vm_apply_options();
  EXPECT_EQ(vm.maxmemquery, 6 << 20) << "without the engine the documented defaults apply";
}

}  // namespace
}  // namespace zyntest
