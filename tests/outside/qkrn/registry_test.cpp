// The key/value registry: the built-in keys, read edge cases, cells that
// never move, set/delete through the handle, and seeding at boot.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "kernel_fixture.h"
#include "scratch_dir.h"

using namespace qkrntest;

namespace {

// Gives the tests short forms of the handle's registry calls. Keys go in as std::u32string and are
// measured in characters, so host.tkm.memLimit counts 17, while value lengths are in bytes, 8 for
// an integer and 4 for each character of text. read passes the status and the in-out length
// straight through, so a test can check both.
class qkrnRegistry : public KernelTest {
 protected:
  TKStatus read(const std::u32string &key, uint32_t type, void *buf, uint64_t *len) {
    return h->registry_read(h, key.data(), key.size(), type, buf, len);
  }
  TKStatus set_int(const std::u32string &key, int64_t v) {
    return h->registry_set(h, key.data(), key.size(), 1, TK_REG_INT, &v, 8, 0, 0);
  }
  // Appends extra_bytes / 4 zero characters and counts them in the byte length handed over, so 8
  // adds two terminators. A remainder below 4 is dropped by the division.
  TKStatus set_text(const std::u32string &key, const std::u32string &text, uint64_t extra_bytes = 0) {
    std::u32string padded = text + std::u32string(extra_bytes / 4, U'\0');
    return h->registry_set(h, key.data(), key.size(), 1, TK_REG_TEXT, padded.data(), padded.size() * 4, 0, 0);
  }
  // A failed read is recorded as a test failure but does not stop the test. The caller then gets 0
  // unless the read wrote something to v.
  int64_t get_int(const std::u32string &key) {
    int64_t v = 0;
    uint64_t len = 8;
    EXPECT_EQ(TK_OK, read(key, TK_REG_INT, &v, &len));
    return v;
  }
};

TEST_F(qkrnRegistry, BuiltInKeys) {
  EXPECT_EQ(3670016, get_int(U"host.startingstacksize"));
  EXPECT_EQ(INT64_MAX, get_int(U"host.tkm.memLimit"));
  EXPECT_EQ(getpid(), get_int(U"host.process_id"));
  int64_t inuse = get_int(U"host.tkm.meminuse");
  EXPECT_GT(inuse, 0);
  EXPECT_EQ(0, inuse % 4096);
  // Keys ignore ASCII case.
  EXPECT_EQ(INT64_MAX, get_int(U"HOST.TKM.MEMLIMIT"));
}

TEST_F(qkrnRegistry, ReadEdgeCases) {
  // This value is four characters, or 16 bytes. The text rows below are built around that size.
  ASSERT_EQ(TK_OK, set_text(U"FILELOCKS", U"NONE"));
  ASSERT_EQ(TK_OK, set_int(U"num", -5));
  // len is the buffer size passed in and len_after is what the read must leave there. Refused
  // reads keep the caller's length, while length queries and successful reads replace it. A text
  // buffer of 10 bytes holds two whole characters, so 8 comes back; one of 3 bytes holds none, and
  // the read still succeeds with 0.
  struct Case {
    const char *key;
    uint32_t type;
    bool null_buf;
    uint64_t len;
    TKStatus rc;
    uint64_t len_after;
  } cases[] = {
      {"absent", TK_REG_INT, false, 8, TK_E_NOTFOUND, 8},          // untouched
      {"num", TK_REG_INT, true, 8, TK_S_LENGTHONLY, 8},
      {"num", TK_REG_INT, false, 0, TK_S_LENGTHONLY, 8},
      {"FILELOCKS", TK_REG_TEXT, true, 99, TK_S_LENGTHONLY, 16},
      {"num", TK_REG_INT, false, 4, TK_E_INVALID, 4},               // too short for 8 bytes
      {"num", TK_REG_CELL, false, 7, TK_E_INVALID, 7},
      {"num", TK_REG_TEXT, false, 64, TK_E_INVALID, 64},            // wrong type
      {"FILELOCKS", TK_REG_INT, false, 8, TK_E_INVALID, 8},
      {"FILELOCKS", TK_REG_CELL, false, 8, TK_E_INVALID, 8},
      {"num", 9, false, 8, TK_E_INVALID, 8},
      {"num", TK_REG_INT, false, 16, TK_OK, 8},
      {"FILELOCKS", TK_REG_TEXT, false, 16, TK_OK, 16},             // fits exactly, no terminator
      {"FILELOCKS", TK_REG_TEXT, false, 10, TK_OK, 8},              // whole characters only
      {"FILELOCKS", TK_REG_TEXT, false, 3, TK_OK, 0},
  };
  for (const Case &c : cases) {
    // Sixteen characters are 64 bytes, the largest length that a row passes together with a real
    // buffer. The row with 99 passes null.
    char32_t buf[16];
    memset(buf, 0xAB, sizeof buf);
    uint64_t len = c.len;
    EXPECT_EQ(c.rc, read(K(c.key), c.type, c.null_buf ? nullptr : buf, &len)) << c.key << " type " << c.type;
    EXPECT_EQ(c.len_after, len) << c.key << " type " << c.type << " len " << c.len;
  }
  uint64_t len = 8;
  EXPECT_EQ(TK_E_INVALID, read(U"num", TK_REG_INT, nullptr, nullptr));
  // With no length pointer, an absent key still answers "not found" and not "invalid", so the
  // result of the lookup takes precedence over the argument check.
  EXPECT_EQ(TK_E_NOTFOUND, read(U"absent", TK_REG_INT, nullptr, nullptr));
  // A text read adds a zero character when there is room for one more.
  char32_t buf[8];
  memset(buf, 0xAB, sizeof buf);
  len = sizeof buf;
  ASSERT_EQ(TK_OK, read(U"filelocks", TK_REG_TEXT, buf, &len));
  EXPECT_EQ(16u, len);
  // Building the string from buf stops at the first zero character. Without the added terminator
  // it would run on into the 0xAB fill. The reported length of 16 does not include that
  // terminator.
  EXPECT_EQ(std::u32string(U"NONE"), std::u32string(buf));
  // Only what fits is written.
  memset(buf, 0xAB, sizeof buf);
  len = 8;
  ASSERT_EQ(TK_OK, read(U"FILELOCKS", TK_REG_TEXT, buf, &len));
  EXPECT_EQ(U'N', buf[0]);
  EXPECT_EQ(U'O', buf[1]);
  // Eight bytes hold only N and O, so the third character must still carry the fill pattern.
  EXPECT_EQ(0xABABABABu, static_cast<uint32_t>(buf[2]));
}

TEST_F(qkrnRegistry, CellsNeverMove) {
  int64_t *cell = nullptr;
  uint64_t len = 8;
  // A read of type TK_REG_CELL stores the address of the value itself in the caller's pointer, so
  // the 8 bytes here are the size of that pointer.
  ASSERT_EQ(TK_OK, read(U"host.tkm.memLimit", TK_REG_CELL, &cell, &len));
  ASSERT_NE(nullptr, cell);
  EXPECT_EQ(INT64_MAX, *cell);
  // The key is spelled in another case on purpose: the set must reach the cell already held and
  // not create a second entry.
  ASSERT_EQ(TK_OK, set_int(U"Host.Tkm.MemLimit", 123456789));
  EXPECT_EQ(123456789, *cell);
  *cell = 987654321;  // the supervisor writes the cell directly
  EXPECT_EQ(987654321, get_int(U"host.tkm.memLimit"));
  // Delete, set as text, set back: the same cell, never another key's.
  ASSERT_EQ(TK_OK, h->registry_delete(h, U"host.tkm.memLimit", 17));
  // This read must leave `cell` alone when it fails, because the comparisons further down need the
  // old address.
  EXPECT_EQ(TK_E_NOTFOUND, read(U"host.tkm.memLimit", TK_REG_CELL, &cell, &len));
  EXPECT_EQ(TK_E_NOTFOUND, h->registry_delete(h, U"host.tkm.memLimit", 17));
  // An integer key created while the limit key is deleted is the one that would receive its cell
  // if cells were recycled.
  ASSERT_EQ(TK_OK, set_int(U"other.key", 1));
  int64_t *other = nullptr;
  ASSERT_EQ(TK_OK, read(U"other.key", TK_REG_CELL, &other, &len));
  EXPECT_NE(cell, other);
  ASSERT_EQ(TK_OK, set_text(U"host.tkm.memLimit", U"text now"));
  ASSERT_EQ(TK_OK, set_int(U"host.tkm.memLimit", 77));
  int64_t *again = nullptr;
  ASSERT_EQ(TK_OK, read(U"host.tkm.memLimit", TK_REG_CELL, &again, &len));
  EXPECT_EQ(cell, again);
  EXPECT_EQ(77, *cell);
}

TEST_F(qkrnRegistry, SetRulesAndTrailingZeros) {
  int64_t v = 1;
  // The refused rows cover an integer that is not 8 bytes, a null value, text whose 6 bytes are
  // not a multiple of 4, the cell type, which can be read but not set, and an unknown type. The
  // last two rows store an integer and then text under the same key, so a set may change a key's
  // type.
  struct Case {
    uint32_t type;
    const void *value;
    uint64_t len;
    TKStatus rc;
  } cases[] = {
      {TK_REG_INT, &v, 4, TK_E_INVALID}, {TK_REG_INT, nullptr, 8, TK_E_INVALID},
      {TK_REG_TEXT, U"ab", 6, TK_E_INVALID}, {TK_REG_CELL, &v, 8, TK_E_INVALID},
      {7, &v, 8, TK_E_INVALID}, {TK_REG_INT, &v, 8, TK_OK}, {TK_REG_TEXT, U"ab", 8, TK_OK},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.rc, h->registry_set(h, U"k", 1, 1, c.type, c.value, c.len, 0, 0)) << c.type << " " << c.len;
  // Terminators are not part of a text value, however they are counted.
  ASSERT_EQ(TK_OK, set_text(U"SSLCERTLOC", U"/etc/cert", 8));
  // The text is passed as 9 characters plus two zeros, 44 bytes in all, and must be reported as
  // 36. A null buffer makes the read a pure length query.
  uint64_t len = 0;
  EXPECT_EQ(TK_S_LENGTHONLY, read(U"SSLCERTLOC", TK_REG_TEXT, nullptr, &len));
  EXPECT_EQ(9u * 4, len);
  ASSERT_EQ(TK_OK, set_text(U"empty", U""));
  len = 0;
  EXPECT_EQ(TK_S_LENGTHONLY, read(U"empty", TK_REG_TEXT, nullptr, &len));
  EXPECT_EQ(0u, len);
  ASSERT_EQ(TK_OK, library().set_fail("regset:FILELOCKS"));
  EXPECT_EQ(TK_E_NOMEM, set_text(U"FILELOCKS", U"NONE"));
  // Both spellings name the same registry key, so the difference in outcome comes from the fail
  // rule alone.
  EXPECT_EQ(TK_OK, set_text(U"filelocks", U"NONE"));  // the rule's name matches exactly
}

TEST(qkrnRegistrySeed, EnvironmentAndFile) {
  zyntest::ScratchDir dir;
  // Entries have the form key=type:value, where 3 gives an integer and 4 a text. The lines cover a
  // comment, blanks around an entry, an empty line, a CRLF ending and UTF-8 text, whose bytes C3
  // A4 must be read back as the single character U+00E4.
  std::string file = dir.write("reg", "# seeded keys\n"
                                      "  from.file=3:0x10  \n"
                                      "\n"
                                      "shared=4:file\r\n"
                                      "LXLOC_PATH=4:/usr/sh\xC3\xA4re\n");
  // In the variable, semicolons separate the entries, an empty entry between two of them is
  // skipped, and a leading minus deletes a key, built-in ones included. `shared` is given in both
  // sources to show that the variable is applied after the file.
  TKHandle *h = boot({{"QKRN_REGISTRY_FILE", file},
                      {"QKRN_REGISTRY", "shared=4:env;-host.startingstacksize;neg=3:-12;;-host.tkm.meminuse"}});
  ASSERT_NE(nullptr, h);
  auto read_int = [&](const char32_t *k, int64_t *v) {
    uint64_t len = 8;
    return h->registry_read(h, k, std::char_traits<char32_t>::length(k), TK_REG_INT, v, &len);
  };
  auto read_text = [&](const char32_t *k) {
    char32_t buf[64] = {};
    uint64_t len = sizeof buf - 4;
    // The status is not checked here. If the key is absent, len stays at 252 and buf stays zeroed,
    // so the result is 63 zero characters and the caller's comparison fails.
    h->registry_read(h, k, std::char_traits<char32_t>::length(k), TK_REG_TEXT, buf, &len);
    return std::u32string(buf, len / 4);
  };
  int64_t v = 0;
  EXPECT_EQ(TK_OK, read_int(U"from.file", &v));
  EXPECT_EQ(16, v);
  EXPECT_EQ(TK_OK, read_int(U"neg", &v));
  EXPECT_EQ(-12, v);
  EXPECT_EQ(U"env", read_text(U"shared"));  // later entries win
  EXPECT_EQ(U"/usr/sh\u00e4re", read_text(U"LXLOC_PATH"));
  EXPECT_EQ(TK_E_NOTFOUND, read_int(U"host.startingstacksize", &v));
  EXPECT_EQ(TK_E_NOTFOUND, read_int(U"host.tkm.meminuse", &v));
  // The deleted cell is still charged: pools keep working under the limit.
  TKPool *p = h->create_pool(h, nullptr, nullptr, "after delete");
  ASSERT_NE(nullptr, p);
  EXPECT_NE(nullptr, p->allocate(p, 100, 0));
  p->release(p);
  h->destroy(h);
}

TEST(qkrnRegistrySeed, BadEntriesFailTheBoot) {
  zyntest::ScratchDir dir;
  // Each entry is booted alone, so one good entry cannot hide a bad one. The lone C3 byte starts a
  // two-byte UTF-8 sequence that never ends. Of the numbers, 9223372036854775808 is one above
  // INT64_MAX, and 0x1 followed by sixteen zeros is 2^64, one more than 64 bits can hold.
  const char *bad[] = {"novalue", "=3:1", "k=3:", "k=3:12x", "k=5:1", "k=4", "k=3:0x", "-", "k=4:\xC3",
                       // whole values only: no blanks, signs, doubled prefixes or out-of-range numbers
                       "k=3: 7", "k=3:+7", "k=3:0x0x1F", "k=3:0x 1F", "k=3:0x-1", "k=3:-", "k=3:--1", "k=3:7 junk",
                       "k=3:9223372036854775808", "k=3:-9223372036854775809", "k=3:99999999999999999999",
                       "k=3:0x10000000000000000"};
  for (const char *entry : bad) {
    std::string msg;
    EXPECT_EQ(nullptr, boot({{"QKRN_REGISTRY", entry}}, &msg)) << entry;
    EXPECT_EQ(std::string("qkrn: bad QKRN_REGISTRY entry '") + entry + "'", msg);
  }
  // The first line is valid, yet the boot must still fail, and the message must quote only the
  // broken line.
  std::string file = dir.write("reg", "ok=3:1\nbroken\n");
  std::string msg;
  EXPECT_EQ(nullptr, boot({{"QKRN_REGISTRY_FILE", file}}, &msg));
  EXPECT_EQ("qkrn: bad QKRN_REGISTRY_FILE entry 'broken'", msg);
  EXPECT_EQ(nullptr, boot({{"QKRN_REGISTRY_FILE", dir / "missing"}}, &msg));
  EXPECT_EQ(0u, msg.find("qkrn: cannot read QKRN_REGISTRY_FILE"));
  // A NUL inside a file entry does not end it early: the entry is malformed.
  for (const std::string &entry : {std::string("k=3:7\0junk", 11), std::string("k\0ey=3:1", 9),
                                   std::string("k=4:te\0xt", 10)}) {
    // The strings are built with explicit lengths, since a plain literal would be cut at its first
    // NUL. The lengths also take in the literal's closing NUL: 11 is the ten characters of the
    // first entry plus one.
    file = dir.write("nul", "ok=3:1\n" + entry + "\n");
    EXPECT_EQ(nullptr, boot({{"QKRN_REGISTRY_FILE", file}}, &msg)) << entry;
    // Only the start of the message is compared, which leaves open how the NUL appears in the
    // quoted entry.
    EXPECT_EQ(0u, msg.find("qkrn: bad QKRN_REGISTRY_FILE entry '")) << msg;
  }
}

TEST(qkrnRegistrySeed, NumbersAtTheEdgesOfTheRange) {
  // Decimal values must fit the signed range, but hexadecimal ones may use all 64 bits, so sixteen
  // F digits read back as -1. The prefix and the digits may be in either case.
  TKHandle *h = boot({{"QKRN_REGISTRY", "lo=3:-9223372036854775808;hi=3:9223372036854775807;"
                                        "all=3:0xFFFFFFFFFFFFFFFF;up=3:0XaBc;zero=3:-0"}});
  ASSERT_NE(nullptr, h);
  struct {
    const char32_t *key;
    int64_t value;
  } want[] = {{U"lo", INT64_MIN}, {U"hi", INT64_MAX}, {U"all", -1}, {U"up", 0xABC}, {U"zero", 0}};
  for (const auto &w : want) {
    // Seven is not among the expected values, so a read that leaves v untouched shows up.
    int64_t v = 7;
    uint64_t len = 8;
    EXPECT_EQ(TK_OK, h->registry_read(h, w.key, std::char_traits<char32_t>::length(w.key), TK_REG_INT, &v, &len));
    EXPECT_EQ(w.value, v);
  }
  h->destroy(h);
}

// Only a regular file seeds the registry: a FIFO would hold the boot until
// some writer came, and a directory reads as nothing.
TEST(qkrnRegistrySeed, RegistryFileMustBeARegularFile) {
  zyntest::ScratchDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // The list has a FIFO with no writer, a directory and a character device. Each must be refused
  // by its file type before any attempt to read entries from it.
  for (const std::string &path : {fifo, dir.mkdir("folder"), std::string("/dev/null")}) {
    std::string msg;
    EXPECT_EQ(nullptr, boot({{"QKRN_REGISTRY_FILE", path}}, &msg)) << path;
    EXPECT_EQ("qkrn: cannot read QKRN_REGISTRY_FILE " + path + ": not a regular file", msg);
  }
}

}  // namespace

namespace {

// Whether the kernel's memory areas (whose chunks are never given back)
// hold `text` anywhere, live or freed.
bool areas_hold(TKHandle *h, const std::u32string &text) {
  const size_t bytes = text.size() * sizeof(char32_t);
  for (TKArea *a = h->mem_stats->first_area; a; a = a->next)
    for (auto *c = static_cast<TKChunk *>(a->first_chunk); c; c = c->next) {
      const auto *p = reinterpret_cast<const uint8_t *>(c);
      // The scan starts behind the chunk header and moves one character at a time, so it finds
      // text at offsets that are a multiple of 4 from there. The bound keeps the last comparison
      // inside the chunk.
      for (uint64_t at = sizeof(TKChunk); at + bytes <= c->size; at += sizeof(char32_t))
        if (memcmp(p + at, text.data(), bytes) == 0) return true;
    }
  return false;
}

TEST_F(qkrnRegistry, ReplacedAndDeletedTextLeavesNoCopyBehind) {
  const std::u32string secret = U"Pr1vate-Key-Pa55w0rd-7Q";
  for (const char *how : {"replaced by text", "replaced by an integer", "deleted"}) {
    ASSERT_EQ(TK_OK, set_text(U"SSLPVTKEYPASS", secret));
    // Without this check the later "not found" would prove nothing, since a scan that never
    // matched would pass as well.
    ASSERT_TRUE(areas_hold(h, secret)) << "the scan finds a live value";
    // The label picks the action: only "deleted" starts with a d, and only the first label
    // contains "text".
    if (how[0] == 'd')
      EXPECT_EQ(TK_OK, h->registry_delete(h, U"SSLPVTKEYPASS", 13));
    else if (strstr(how, "text"))
      EXPECT_EQ(TK_OK, set_text(U"SSLPVTKEYPASS", U"    "));
    else
      EXPECT_EQ(TK_OK, set_int(U"SSLPVTKEYPASS", 1));
    // Freed blocks are scanned too, so unlinking the old value is not enough; its characters must
    // have been overwritten.
    EXPECT_FALSE(areas_hold(h, secret)) << how;
    // Clears the key for the next pass. The status is ignored because in the last pass the key is
    // already gone.
    h->registry_delete(h, U"SSLPVTKEYPASS", 13);
  }
}

// Keys are found through an index that doubles as it fills: every key,
// in either case, through several doublings, with deletes and re-sets
// between, keeps its own cell.
TEST_F(qkrnRegistry, ManyKeysStayFoundThroughEveryGrowthOfTheIndex) {
  constexpr int kKeys = 5000;
  auto key = [](int i, bool upper) {
    std::string s = (upper ? "APP.KEY." : "app.key.") + std::to_string(i);
    return std::u32string(s.begin(), s.end());
  };
  std::vector<int64_t *> cells(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    // Odd keys are stored in upper case, but all are read back in lower case, so each odd key also
    // tests the case folding. The cell addresses are kept for comparison after the index has
    // grown.
    ASSERT_EQ(TK_OK, set_int(key(i, i % 2), i)) << i;
    uint64_t len = 8;
    ASSERT_EQ(TK_OK, read(key(i, false), TK_REG_CELL, &cells[i], &len)) << i;
  }
  for (int i = 0; i < kKeys; i += 3) ASSERT_EQ(TK_OK, h->registry_delete(h, key(i, true).data(), key(i, true).size()));
  for (int i = 0; i < kKeys; ++i) {
    int64_t v = -1;
    uint64_t len = 8;
    // Every third key was deleted above. It must be absent first, and is then set again with the
    // negated number, so a stale value cannot pass for the new one.
    if (i % 3 == 0) {
      EXPECT_EQ(TK_E_NOTFOUND, read(key(i, false), TK_REG_INT, &v, &len)) << i;
      ASSERT_EQ(TK_OK, set_int(key(i, false), -i));
    }
    int64_t *cell = nullptr;
    len = 8;
    // The key is looked up in the case opposite to the one it was first stored in.
    ASSERT_EQ(TK_OK, read(key(i, !(i % 2)), TK_REG_CELL, &cell, &len)) << i;
    // This holds for the deleted keys too: setting them again must bring back the address recorded
    // in the first loop.
    EXPECT_EQ(cells[i], cell) << i;
    EXPECT_EQ(i % 3 == 0 ? -i : i, *cell) << i;
  }
  // Keys that differ only beyond ASCII case stay apart.
  ASSERT_EQ(TK_OK, set_int(U"app.\u00C4", 1));
  ASSERT_EQ(TK_OK, set_int(U"app.\u00E4", 2));
  EXPECT_EQ(1, get_int(U"APP.\u00C4"));
  EXPECT_EQ(2, get_int(U"app.\u00E4"));
  EXPECT_EQ(getpid(), get_int(U"host.process_id"));
}

// When the memory limit stops the index from growing, the new key is
// refused and every key set before is still found; with room again the
// refused key is taken.
TEST_F(qkrnRegistry, AKeyRefusedForMemoryLeavesTheOthersFound) {
  // The limit is changed through its cell, so tightening and restoring it needs no registry set,
  // which might itself be refused.
  int64_t *limit = nullptr;
  uint64_t len = 8;
  ASSERT_EQ(TK_OK, read(U"host.tkm.memLimit", TK_REG_CELL, &limit, &len));
  const int64_t was = *limit;
  *limit = get_int(U"host.tkm.meminuse");
  auto key = [](int i) {
    std::string s = "full." + std::to_string(i);
    return std::u32string(s.begin(), s.end());
  };
  // After the loop, `set` is both the number of keys stored and the index of the refused one. The
  // bound of 100000 ends the loop if nothing is refused; rc is then still TK_OK and the assertion
  // below fails.
  int set = 0;
  TKStatus rc = TK_OK;
  while (set < 100000 && (rc = set_int(key(set), set)) == TK_OK) ++set;
  *limit = was;
  ASSERT_EQ(TK_E_NOMEM, rc);
  for (int i = 0; i < set; ++i) EXPECT_EQ(i, get_int(key(i))) << i;
  int64_t v = 0;
  len = 8;
  // The refused key must leave no half-made entry behind, or this read would find it.
  EXPECT_EQ(TK_E_NOTFOUND, read(key(set), TK_REG_INT, &v, &len));
  ASSERT_EQ(TK_OK, set_int(key(set), 7));
  EXPECT_EQ(7, get_int(key(set)));
}

}  // namespace
