// Host file names of members (wxname) and the split of a physical name into
// its directory and last component (wxname2), in a booted supervisor: the
// file type's extension and lower-casing, the directory's trailing blanks
// and slashes, the codes of missing, invalid and overlong names, and never a
// byte past the caller's 1,024-byte buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extio_names.h"
#include "name_fixture.h"
#include "rc_common.h"
#include "rc_extio.h"

namespace xiotest {
namespace {

constexpr int32_t kRoom = 1024;  // the callers' buffers
// The guard value is not NUL, so a terminator written one byte too far is noticed too.
constexpr char kGuard = '\x5a';

// A 1,024-byte buffer followed by guard bytes that must stay as they are.
struct Guarded {
  char bytes[kRoom + 16];
  Guarded() { memset(bytes, kGuard, sizeof bytes); }
  // Only the bytes from kRoom onward count; the called function may use the first 1,024 as it
  // likes.
  bool intact() const {
    for (size_t i = kRoom; i < sizeof bytes; ++i)
      if (bytes[i] != kGuard) return false;
    return true;
  }
};

// The special lengths are resolved in the test loop, as the table cannot know the sizes of its
// texts. An empty member is passed as a null pointer.
struct NameCase {
  const char *what;
  std::string member;
  int32_t member_length;  // 0: the text's length; INT32_MIN: the text's length, negative
  const char *type;       // 8 bytes, or null
  const char *directory;  // null: none
  int32_t directory_length;  // -2: the text's length
  int32_t rc;
  std::string path;
};

TEST(MemberNames, FileNamesOfMembersTable) {
  ASSERT_TRUE(zyntest::in_supervisor());
  // With the 31-byte directory, a slash and `.msg`, the path comes to 31 + 1 + 1,000 + 4 = 1,036
  // bytes, though each part alone would fit.
  const std::string long_member(1000, 'm');
  const std::string long_directory = "/" + std::string(30, 'd');
  // A negative length lower-cases the member only if the type is known and the member has no
  // extension: `Data` gives `data.msg` with MESSAGE but `Data.NOTYPE` with NOTYPE, and `A.TXT`
  // stays as it is.
  const NameCase cases[] = {
      {"the type's extension", "Data", 0, "MESSAGE ", "/d", -2, 0, "/d/Data.msg"},
      {"a positive length keeps the case", "Data", 4, "MESSAGE ", "/d", -2, 0, "/d/Data.msg"},
      {"a negative length lower-cases", "Data", INT32_MIN, "MESSAGE ", "/d", -2, 0, "/d/data.msg"},
      {"an unknown type is its own extension", "Data", INT32_MIN, "NOTYPE  ", "/d", -2, 0, "/d/Data.NOTYPE"},
      {"a known type lower-cases with its flag", "Data", INT32_MIN, "DATA    ", "/d", -2, 0, "/d/data.dat"},
      {"a blank type gives none", "x", 0, "        ", "/d", -2, 0, "/d/x"},
      {"no type gives none", "x", 0, nullptr, "/d", -2, 0, "/d/x"},
      {"the member's own extension wins", "A.TXT", INT32_MIN, "MESSAGE ", "/d", -2, 0, "/d/A.TXT"},
      {"trailing blanks and slashes", "x", 0, "MESSAGE ", "/d///  ", -2, 0, "/d/x.msg"},
      {"the root directory", "x", 0, nullptr, "/", -2, 0, "/x"},
      {"no directory", "x", 0, "MESSAGE ", nullptr, 0, 0, "x.msg"},
      {"a directory of length 0", "x", 0, "MESSAGE ", "/ignored", 0, 0, "x.msg"},
      {"a NUL-terminated directory", "x", 0, nullptr, "/nul", -1, 0, "/nul/x"},
      {"no member", "", 0, "MESSAGE ", "/d", -2, RC_XIO_NO_NAME, ""},
      {"a member beginning with NUL", std::string("\0x", 2), 2, nullptr, "/d", -2, RC_XIO_NO_NAME, ""},
      {"a wildcard in the directory", "x", 0, nullptr, "/a*b", -2, RC_XIO_BAD_DIRECTORY, ""},
      {"a control byte in the directory", "x", 0, nullptr, "/a\tb", -2, RC_XIO_BAD_DIRECTORY, ""},
      {"longer than 1,024 bytes", long_member, 0, "MESSAGE ", long_directory.c_str(), -2, RC_XIO_PATH_TOO_LONG,
       ""},
  };
  for (const NameCase &c : cases) {
    Guarded out;
    // Starting at -7 reveals a successful call that never set the length.
    int32_t length = -7;
    int32_t member_length = c.member_length;
    if (member_length == 0) member_length = static_cast<int32_t>(c.member.size());
    // For `Data` this passes -4: the sign asks for lower case and the magnitude is the length.
    if (member_length == INT32_MIN) member_length = -static_cast<int32_t>(c.member.size());
    // Only -2 leads to strlen, so the row with a null directory, whose length is 0, never reaches
    // it. The -1 row goes through unchanged.
    const int32_t directory_length =
        c.directory_length == -2 ? static_cast<int32_t>(strlen(c.directory)) : c.directory_length;
    const int32_t rc = wxname(out.bytes, &length, c.member.empty() ? nullptr : c.member.data(), member_length,
                              c.type, c.directory, directory_length);
    EXPECT_EQ(rc, c.rc) << c.what;
    // The guard is checked before failed rows are skipped, because an overlong name must not spill
    // over either.
    EXPECT_TRUE(out.intact()) << c.what;
    if (rc == RC_XIO_BAD_DIRECTORY) {
      // The substitution has to be the whole refused directory, such as `/a*b`, not just the
      // offending character.
      EXPECT_EQ(substitution(), c.directory) << c.what;
    }
    if (rc != 0) continue;
    // This has to stop the test, since a negative length cast to size_t would ask for an enormous
    // string.
    ASSERT_GE(length, 0) << c.what;
    EXPECT_EQ(std::string(out.bytes, static_cast<size_t>(length)), c.path) << c.what;
  }
}

struct SplitCase {
  std::string physical;
  int32_t rc;
  std::string name, directory;
};

TEST(MemberNames, SplitOfAPhysicalNameTable) {
  ASSERT_TRUE(zyntest::in_supervisor());
  // The last component fills the 1,024-byte name buffer exactly, or one
  // byte more.
  const std::string fits = "/d/" + std::string(1022, 'n') + ".e";
  const std::string over = "/d/" + std::string(1023, 'n') + ".e";
  // A trailing slash or a bare `~u` leaves no last component, so the name becomes `.`; a plain `x`
  // gets `.` as its directory instead. Either half can be too long, and an empty physical name
  // gives the same code.
  const SplitCase cases[] = {
      {"/a/b/c.txt", 0, "c.txt", "/a/b"},
      {"/a/b/c", 0, "c", "/a/b"},
      {"x", 0, "x", "."},
      {"/a/b/", 0, ".", "/a/b"},
      {"~u", 0, ".", "~u"},
      {"//top.d", 0, "top.d", "/"},
      {fits, 0, fits.substr(3), "/d"},
      {over, RC_XIO_PATH_TOO_LONG, "", ""},
      {"/" + std::string(1100, 'd') + "/x", RC_XIO_PATH_TOO_LONG, "", ""},
      {"", RC_XIO_PATH_TOO_LONG, "", ""},
  };
  for (const SplitCase &c : cases) {
    Guarded name, directory;
    int32_t name_length = -7, directory_length = -7;
    const int32_t rc = wxname2(name.bytes, &name_length, c.physical.data(), static_cast<int32_t>(c.physical.size()),
                               directory.bytes, &directory_length);
    // The text is cut to 40 characters to keep failure messages readable for names of over 1,000
    // bytes.
    const std::string shown = c.physical.substr(0, 40);
    EXPECT_EQ(rc, c.rc) << shown;
    EXPECT_TRUE(name.intact()) << shown;
    EXPECT_TRUE(directory.intact()) << shown;
    if (rc != 0) continue;
    // The text is built from the returned length, as a name of exactly 1,024 bytes leaves no room
    // for a terminator.
    EXPECT_EQ(std::string(name.bytes, static_cast<size_t>(name_length)), c.name) << shown;
    EXPECT_EQ(std::string(directory.bytes, static_cast<size_t>(directory_length)), c.directory) << shown;
  }
  // A null physical name is refused even when its length claims 5 bytes.
  Guarded name, directory;
  int32_t n = 0, d = 0;
  EXPECT_EQ(RC_XIO_PATH_TOO_LONG, wxname2(name.bytes, &n, nullptr, 5, directory.bytes, &d)) << "no physical name";
}

}  // namespace
}  // namespace xiotest
