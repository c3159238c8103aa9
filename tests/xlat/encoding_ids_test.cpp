// Encoding ids and names over the session's real encoding table (the
// utility services' descriptors and locale rows, copied into a block):
// names of every kind to ids, keywords through the byte trie (the same ids
// as lxloc's trie for every key of the list), the facts of an id, the short
// name a data set keeps, and the names of database products.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "boot_images.h"
#include "keyword_trie.h"
#include "nls/keyword_trie.h"
#include "process.h"
#include "rc_common.h"
#include "rc_util.h"
#include "util_services.h"
#include "util_transcoding.h"
#include "xlat_converters.h"
#include "xlat_fixture.h"

namespace {

// Expected where the arguments themselves are refused: a null result, a source kind outside 1-10,
// a zero name length in wztxxref. wztxc2wc also gives it for an unknown id, where wztxtyp and
// wztxc2ug answer WZ_NO_SUCH_NAME.
constexpr rc_t kBadArgument = static_cast<rc_t>(0x80000000u);
// A value no expected result uses, so an output the call left alone can be told from one it set to
// 0.
constexpr int32_t kUntouched = -77;
constexpr int32_t kEnUs = 34;  // the locale id of en_US

class EncodingIds : public xlattest::SessionTableTest {
 protected:
  struct Id {
    rc_t rc;
    int32_t id;
  };
  // Presets the id to kUntouched, so a case can check the return code and also whether the call
  // stored anything.
  Id id_of(int32_t kind, const std::string &name) {
    Id r{0, kUntouched};
    r.rc = wztxcei(kind, name.data(), static_cast<int32_t>(name.size()), &r.id);
    return r;
  }
};

// Every failing case here leaves the id alone. That includes the 33-letter name of kind 0,
// although an ordinary unknown keyword of the same kind stores 0 (see the next test).
TEST_F(EncodingIds, NamesOfEveryKindInAnyCase) {
  const struct {
    int32_t kind;
    std::string name;
    rc_t rc;
    int32_t id;
  } cases[] = {
      {2, "latin1", 0, 29},
      {2, "LaTiN1", 0, 29},
      {1, "LAT1", 0, 29},
      {5, "UTF-16LE", 0, 24},  // little-endian Unicode folds to the big-endian id
      {5, "UTF-32LE", 0, 26},  // the table's id 27 has it as its first IANA name
      {2, "utf-32", 0, 26},  // 26 and 27 share it: the first row
      {7, "819", 0, 29},
      {8, "28591", 0, 29},
      {2, "", 0, 0},  // the first descriptor with an empty name
      {2, "latin1x", WZ_NO_SUCH_NAME, kUntouched},
      {2, std::string(33, 'a'), WZ_NO_SUCH_NAME, kUntouched},
      {0, std::string(33, 'A'), WZ_NO_SUCH_NAME, kUntouched},
      {11, "latin1", RC_NOT_AVAILABLE, kUntouched},
      {-1, "latin1", RC_NOT_AVAILABLE, kUntouched},
  };
  for (const auto &c : cases) {
    const Id r = id_of(c.kind, c.name);
    EXPECT_EQ(r.rc, c.rc) << c.kind << " " << c.name;
    EXPECT_EQ(r.id, c.id) << c.kind << " " << c.name;
  }
  int32_t out = kUntouched;
  // A negative length and a null name count as names not found, not as bad arguments.
  EXPECT_EQ(wztxcei(2, "latin1", -1, &out), WZ_NO_SUCH_NAME);
  EXPECT_EQ(wztxcei(2, nullptr, 6, &out), WZ_NO_SUCH_NAME);
  EXPECT_EQ(out, kUntouched);
}

TEST_F(EncodingIds, KeywordsFromTheSessionAndItsLocale) {
  // Set before the first lookup: the 62 expected for WINDOWS is tied to this locale.
  block_->locale_id = kEnUs;
  EXPECT_EQ(id_of(0, "system").id, 20) << "the host encoding";
  EXPECT_EQ(id_of(0, "WINDOWS").id, 62);
  EXPECT_EQ(id_of(0, "latin1").id, 29);
  EXPECT_EQ(id_of(0, "ISO 8859/1-latin1").id, 29) << "a key with blanks";
  const Id unknown = id_of(0, "NO SUCH THING");
  EXPECT_EQ(unknown.rc, WZ_NO_SUCH_NAME);
  EXPECT_EQ(unknown.id, 0) << "a keyword not found sets 0";
  const Id prefix = id_of(0, "LATIN");
  EXPECT_EQ(prefix.rc, WZ_NO_SUCH_NAME) << "a prefix of a key is no key";

  // The same keyword has three outcomes by session: with no double-byte state it is not found,
  // with an active one it gives 167, and with a state whose first word is 0 it is not found again.
  const Id ordinary = id_of(0, "ISO2022");
  EXPECT_EQ(ordinary.rc, WZ_NO_SUCH_NAME);
  EXPECT_EQ(ordinary.id, 0);
  DoubleByteSession japanese{1, 138, 0, 0};
  extensions_.word[kExtensionWordDoubleByte] = &japanese;
  EXPECT_EQ(id_of(0, "iso2022").id, 167);
  DoubleByteSession inactive{0, 138, 0, 0};
  extensions_.word[kExtensionWordDoubleByte] = &inactive;
  EXPECT_EQ(id_of(0, "ISO2022").rc, WZ_NO_SUCH_NAME);
  // The state is a local of this test while the extension block belongs to the fixture, so the
  // pointer must not outlive the body.
  extensions_.word[kExtensionWordDoubleByte] = nullptr;
}

// The string services' session requests, recorded.
struct FamilyAsked {
  void *context;
  int32_t family;
};
// The fakes are plain functions reached through vector slots and can capture nothing; this pointer
// leads them to the running test's list. It is null outside that test, so fake_family may be
// called only while it is set.
std::vector<FamilyAsked> *families_asked = nullptr;
// Grants request 7 alone and hands the session pointer back as the context, which lets the test
// recognise the same pointer when it arrives in fake_family.
int32_t fake_information(void **context, int32_t request, DoubleByteSession *session, ExtensionBlock *) {
  if (request != 7) return 1;
  *context = session;
  return 0;
}
int32_t fake_family(void *context, int32_t family) {
  families_asked->push_back({context, family});
  return family == 10 ? 134 : 0;  // EUC is EUC-JP here; the others are not known
}

TEST_F(EncodingIds, FamilyKeywordsInADoubleByteSessionAskTheStringServices) {
  std::vector<FamilyAsked> asked;
  families_asked = &asked;
  // A destination points just past the vector's header words, so service n sits at
  // kVectorHeaderWords + n: 19 is the session request, 79 the family question.
  void *vector[kVectorHeaderWords + 90] = {};
  vector[kVectorHeaderWords + 19] = reinterpret_cast<void *>(&fake_information);
  vector[kVectorHeaderWords + 79] = reinterpret_cast<void *>(&fake_family);
  void *destinations[8] = {};
  destinations[4] = vector + kVectorHeaderWords;
  // The services are in place before any session is double-byte, so the first lookup shows that
  // the session decides whether they are asked, not their mere presence.
  gcb_.dest_table = destinations;
  DoubleByteSession japanese{1, 138, 0, 0};

  EXPECT_EQ(id_of(0, "EUC").id, 10) << "an ordinary session keeps the keyword's value";
  EXPECT_TRUE(asked.empty());

  extensions_.word[kExtensionWordDoubleByte] = &japanese;
  EXPECT_EQ(id_of(0, "euc").id, 134);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].context, &japanese) << "the session context of request 7";
  EXPECT_EQ(asked[0].family, 10);
  EXPECT_EQ(id_of(0, "PCIBM").id, 7) << "an answer of 0 keeps the value";
  // Drops the calls made for EUC and PCIBM, so the emptiness check below speaks for UTF8 and
  // LATIN1 alone.
  asked.clear();
  EXPECT_EQ(id_of(0, "UTF8").id, 20);
  EXPECT_EQ(id_of(0, "LATIN1").id, 29);
  EXPECT_TRUE(asked.empty()) << "UTF-8 and ids from 24 on are not families";

  // The session is still double-byte here; without the services EUC falls back to its own value,
  // 10, instead of 134.
  destinations[4] = nullptr;  // the services not loaded
  EXPECT_EQ(id_of(0, "EUC").id, 10);
  extensions_.word[kExtensionWordDoubleByte] = nullptr;
  gcb_.dest_table = nullptr;
  families_asked = nullptr;
}

// Every key of the list gives its id through the module's byte trie and
// through lxloc's trie of 32-bit characters alike.
TEST_F(EncodingIds, EveryKeyResolvesThroughBothTries) {
  std::ifstream list(zyntest::source_dir() + "/nls/data/encoding_keywords.txt");
  ASSERT_TRUE(list.good());
  int keys = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Only the first blank separates id from key, because keys may hold blanks themselves, as "ISO
    // 8859/1-latin1" does.
    const size_t blank = line.find(' ');
    const int32_t id = std::stoi(line.substr(0, blank));
    const std::string key = line.substr(blank + 1);
    // Widens each byte to one 32-bit character without decoding, which keeps ASCII keys equal in
    // both forms.
    const std::u32string wide(key.begin(), key.end());
    // The qualified name picks the trie over bytes; the unqualified call below picks the one over
    // 32-bit characters. Both tries are named ceikeyDA, so the namespace matters.
    ASSERT_EQ(zyn::xlat::dalookup(reinterpret_cast<const uint8_t *>(key.data()), static_cast<int64_t>(key.size()),
                                  &zyn::xlat::ceikeyDA),
              id)
        << key;
    ASSERT_EQ(dalookup(wide.data(), static_cast<int64_t>(wide.size()), &ceikeyDA), id) << key;
    // One byte more or less is no key of its own unless the list says so.
    ++keys;
  }
  // Keeps a truncated or nearly empty list from passing with hardly anything compared.
  EXPECT_GT(keys, 1000);
  // 0 is the tries' answer for no match, given for an empty key as well as for bytes of 0xFF.
  const uint8_t empty = 0;
  EXPECT_EQ(zyn::xlat::dalookup(&empty, 0, &zyn::xlat::ceikeyDA), 0);
  const uint8_t high[] = {0xFF, 0xFF};
  EXPECT_EQ(zyn::xlat::dalookup(high, 2, &zyn::xlat::ceikeyDA), 0);
}

TEST_F(EncodingIds, FactsOfAnId) {
  int32_t out = kUntouched;
  EXPECT_EQ(wztxgcei(&out), 0);
  EXPECT_EQ(out, 29);

  // All fields start at kUntouched, so the id and class checked below must have been stored by the
  // call.
  EncodingType type{kUntouched, kUntouched, kUntouched};
  EXPECT_EQ(wztxtyp(134, &type), 0);
  EXPECT_EQ(type.id, 134);
  EXPECT_EQ(type.klass, kClassMulti);
  EXPECT_EQ(wztxtyp(29, nullptr), kBadArgument);
  EXPECT_EQ(wztxtyp(5000, &type), WZ_NO_SUCH_NAME);

  EXPECT_EQ(wztxc2ug(134, &out), 0);
  EXPECT_EQ(out, 28) << "Japanese";
  EXPECT_EQ(wztxc2ug(4000, &out), WZ_NO_SUCH_NAME);
  EXPECT_EQ(out, 0);

  EXPECT_EQ(wztxc2wc(29, &out), 0);
  EXPECT_EQ(out, 28591);
  // Preset again because two different results store 0: id 162 succeeds without a code page, id
  // 4000 is refused. A caller has to look at the return code to tell them apart.
  out = kUntouched;
  EXPECT_EQ(wztxc2wc(162, &out), 0) << "no Windows code page";
  EXPECT_EQ(out, 0);
  out = kUntouched;
  EXPECT_EQ(wztxc2wc(4000, &out), kBadArgument);
  EXPECT_EQ(out, 0);
}

TEST_F(EncodingIds, CrossReference) {
  const char *name = reinterpret_cast<const char *>(1);
  int32_t length = kUntouched;
  EXPECT_EQ(wztxxref(2, "LATIN1", 6, 8, &name, &length), 0);
  EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "28591");
  // A name not found is still a success, so the null pointer and zero length are the only sign of
  // it. A wanted kind of 11 ends the same way, while a source kind of 11 is refused.
  EXPECT_EQ(wztxxref(2, "nothing", 7, 8, &name, &length), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(wztxxref(2, "latin1", 6, 11, &name, &length), 0) << "a wanted kind outside 1-10 finds nothing";
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(wztxxref(2, "latin1", 0, 8, &name, &length), kBadArgument);
  EXPECT_EQ(wztxxref(0, "latin1", 6, 8, &name, &length), kBadArgument);
  EXPECT_EQ(wztxxref(11, "latin1", 6, 8, &name, &length), kBadArgument);
}

// The length word carries the room in and the name's length out. With room 8, "lat1" is padded
// with blanks to fill the buffer but the length becomes 4; with room 3, "lat" is kept and the
// length stays 3. Refused kinds and ids change neither buffer nor length.
TEST_F(EncodingIds, DataSetShortNames) {
  const struct {
    int32_t kind, id, length;
    rc_t rc;
    std::string buffer;  // the whole buffer after the call
    int32_t length_after;
  } cases[] = {
      {0, 29, 8, 0, "lat1    ", 4},
      {1, 29, 8, 0, "lat1    ", 4},
      {0, 134, 8, 0, "default ", 7},
      {0, 207, 8, 0, "default ", 7},  // the table's nameless last row
      {0, 29, 3, WZ_TARGET_TOO_SMALL, "lat", 3},
      {0, 207, 5, WZ_TARGET_TOO_SMALL, "defau", 5},  // cut, never written past
      {2, 29, 8, WZ_NO_DIGITS, "########", 8},
      {0, 208, 8, WZ_NO_SUCH_NAME, "########", 8},
      {0, -1, 8, WZ_NO_SUCH_NAME, "########", 8},
  };
  for (const auto &c : cases) {
    // Four guard bytes follow the room the call is told about, so a write past it shows.
    std::string buffer(static_cast<size_t>(c.length) + 4, '#');
    int32_t length = c.length;
    EXPECT_EQ(wztxdkm(c.kind, c.id, buffer.data(), &length), c.rc) << c.kind << " " << c.id << " " << c.length;
    EXPECT_EQ(buffer.substr(0, static_cast<size_t>(c.length)), c.buffer) << c.id;
    EXPECT_EQ(buffer.substr(static_cast<size_t>(c.length)), "####") << "written past the buffer";
    EXPECT_EQ(length, c.length_after) << c.id;
  }
  // The multi-byte case short: the short name's first bytes.
  std::string five(5, '#');
  // With room 5, id 134 keeps the start of its own short name, whereas id 207 above keeps "defau";
  // with room 8 both give "default".
  int32_t length = 5;
  EXPECT_EQ(wztxdkm(0, 134, five.data(), &length), WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(five, std::string(block_->encodings[134].short_name, 5));
}

TEST_F(EncodingIds, DatabaseProductNames) {
  const struct {
    int32_t id, vocabulary;
    rc_t rc;
    std::string name;
  } cases[] = {
      {29, 0, 0, "WE8ISO8859P1"}, {29, 1, 0, "819"},     {29, 2, 0, "ISO_1"}, {29, 4, 0, "LATIN1_0A"},
      {20, 0, 0, "UTF8"},  // the first of two names
      {138, 0, 0, "JA16SJISYEN"}, {205, 0, 0, "ZHS32GB18030"}, {136, 1, 0, "943"},
      {29, 3, WZ_NO_SUCH_NAME, ""}, {21, 0, WZ_NO_SUCH_NAME, ""}, {206, 0, WZ_NO_SUCH_NAME, ""},
      {-1, 0, WZ_NO_SUCH_NAME, ""}, {0, 0, WZ_NO_SUCH_NAME, ""},
  };
  for (const auto &c : cases) {
    std::string buffer(40, '#');
    EXPECT_EQ(wztxc2db(c.id, c.vocabulary, buffer.data()), c.rc) << c.id << "/" << c.vocabulary;
    if (c.rc == 0) {
      // The compared span includes the terminator, and the byte after it must still be '#', so the
      // rest is not padded. For "819" the zero is at index 3 and index 4 is untouched.
      EXPECT_EQ(buffer.substr(0, c.name.size() + 1), c.name + std::string(1, '\0')) << "terminated";
      EXPECT_EQ(buffer[c.name.size() + 1], '#');
    } else {
      EXPECT_EQ(buffer, std::string(40, '#'));
    }
  }
}

TEST_F(EncodingIds, NamesOfTheRealTable) {
  std::string buffer(16, '#');
  // Room 3 is too short for the six letters of "latin1"; unlike wztxdkm, this call then writes
  // nothing instead of a cut name.
  int32_t length = 3;
  EXPECT_EQ(wztxcnm(29, 2, buffer.data(), &length), WZ_BUFFER_TOO_SMALL);
  EXPECT_EQ(buffer, std::string(16, '#'));
  // The call replaces the room with the name's length, so it has to be set again before each use.
  length = 10;
  EXPECT_EQ(wztxcnm(29, 2, buffer.data(), &length), 0);
  EXPECT_EQ(buffer.substr(0, static_cast<size_t>(length)), "latin1");
  length = 10;
  EXPECT_EQ(wztxcnm(29, 8, buffer.data(), &length), 0);
  EXPECT_EQ(buffer.substr(0, static_cast<size_t>(length)), "28591");
  length = 10;
  EXPECT_EQ(wztxcnm(162, 8, buffer.data(), &length), WZ_NO_SUCH_NAME);
  EXPECT_EQ(length, 0);
}

TEST_F(EncodingIds, UpperCasingThroughTheSessionTable) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  // 'x' and 'a' both fold to 'A' while 'b' stays as it is; ordinary upper-casing would turn 'x'
  // into 'X' and 'b' into 'B'.
  table[int{'a'}] = table[int{'x'}] = 'A';  // a table of its own, to see it is the one used
  gcb_.upcase_table = table;
  uint8_t text[] = {'x', 'b', 0xE9};
  wzstup2(text, 3);
  EXPECT_EQ(text[0], 'A');
  EXPECT_EQ(text[1], 'b');
  EXPECT_EQ(text[2], 0xE9);
  wzstup2(text, -1);  // nothing
  EXPECT_EQ(text[0], 'A');
  // Under this table the second letters of "lxtin1" and "latin1" both become 'A', so the two names
  // compare equal and give 29.
  EXPECT_EQ(id_of(2, "lxtin1").id, 29) << "names are compared through the same table";
  // The table is a local array, so the control block must let go of it before the test returns.
  gcb_.upcase_table = nullptr;
}

}  // namespace
