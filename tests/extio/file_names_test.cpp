// Host file names with bytes above 0x7F (valid in some encoding or in
// none) and with backslashes, in a booted supervisor: every route to a
// file (a DISK name read and written, its facts, a member of a directory,
// the two listings, copy, rename and remove) reaches the file of the very
// bytes the caller named, never a file whose name is those bytes in
// another encoding or without their backslashes. A physical name or member
// name carries its backslashes escaped (each run one longer), as every
// physical name does; listings give the names as the host has them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "extio_files.h"
#include "extio_members.h"
#include "extio_services.h"
#include "name_fixture.h"
#include "rc_extio.h"

namespace {

using xiotest::Field;
using xiotest::NameTest;

// The escaped form of a name the host has: each run of backslashes one
// longer, so that removing the escapes gives the name back.
std::string escaped(const std::string &raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    out += raw[i];
    if (raw[i] == '\\' && (i + 1 == raw.size() || raw[i + 1] != '\\')) out += '\\';
  }
  return out;
}

struct Name {
  const char *what;
  std::string raw;
  std::string decoy;  // a name the same bytes reach when decoded or unescaped wrongly
};

const Name kNames[] = {
    {"Latin-1 bytes", "\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},
    {"UTF-8 bytes", "\xc3\xa9t\xc3\xa9", "\xc3\x83\xc2\xa9t\xc3\x83\xc2\xa9"},
    {"a byte no encoding has alone", "\xff", "\xc3\xbf"},
    {"a byte after ASCII", "a\x80", "a\xc2\x80"},
    {"a backslash", "back\\slash", "backslash"},
    {"a backslash before a high byte", "x\\\xe9", "x\xe9"},
    {"two backslashes", "two\\\\slashes", "two\\slashes"},
    {"a trailing backslash", "end\\", "end"},
};

class FileNames : public NameTest {
 protected:
  void SetUp() override {
    NameTest::SetUp();
    folder_ = dir.mkdir("names");
    // Every name and every decoy holds its own text, of its own length.
    int k = 0;
    for (const Name &n : kNames)
      for (const std::string &file : {n.raw, n.decoy}) {
        if (contents_.count(file)) continue;
        contents_[file] = std::string(static_cast<size_t>(3 + k), static_cast<char>('a' + k % 26));
        ++k;
        ASSERT_TRUE(write_raw(file, contents_[file]));
      }
  }
  bool write_raw(const std::string &name, const std::string &text) {
    dir.write("names/" + name, text);
    return zyntest::read_file(folder_ + "/" + name) == text;
  }
  std::string raw_path(const std::string &name) const { return folder_ + "/" + name; }
  std::string phys(const std::string &name) const { return escaped(folder_) + "/" + escaped(name); }
  int32_t assign_as(const char *logical, const std::string &physical) {
    Field f(logical);
    return wxasgn(f.bytes, reb, "DISK    ", physical.data(), static_cast<int32_t>(physical.size()), nullptr);
  }
  // The first record of a DISK name's file, or the open's code as text.
  std::string read_name(const std::string &physical) {
    Field f("NAMED");
    if (const int32_t rc = assign_as("NAMED", physical)) return "assign " + std::to_string(rc);
    XioOpenRequest request{kModeInput, kRecfmV, 200};
    FCB *file = nullptr;
    std::string out;
    if (const int32_t rc = wxopen(&file, f.bytes, reb, &request)) {
      out = "open " + std::to_string(rc);
    } else {
      char *record = nullptr;
      int64_t length = 0;
      const int32_t rc2 = wxread(file, &record, &length, nullptr);
      out = rc2 == 0 && record ? std::string(record, static_cast<size_t>(length)) : "read " + std::to_string(rc2);
      EXPECT_EQ(0, wxclose(file));
    }
    EXPECT_EQ(0, wxdasgn(f.bytes, reb));
    return out;
  }
  std::string folder_;
  std::map<std::string, std::string> contents_;
};

TEST_F(FileNames, EveryRouteReachesTheFileOfTheBytesGiven) {
  ASSERT_EQ(0, assign_as("FOLDER", escaped(folder_)));
  for (const Name &n : kNames) {
    SCOPED_TRACE(n.what);
    const std::string &want = contents_[n.raw];

    EXPECT_EQ(want, read_name(phys(n.raw))) << "a DISK name read";

    Field named("NAMED");
    ASSERT_EQ(0, assign_as("NAMED", phys(n.raw)));
    XioInfo info{};
    EXPECT_EQ(0, wxinfo(nullptr, named.bytes, reb, kXinfoSize, nullptr, &info));
    EXPECT_EQ(static_cast<double>(want.size()), info.size) << "the facts of the name";
    EXPECT_EQ(0, wxdasgn(named.bytes, reb));

    DirectoryBlock *d = nullptr;
    ASSERT_EQ(0, wxdopen(&d, Field("FOLDER").bytes, reb));
    XioOpenRequest request{kModeInput, kRecfmV, 200};
    MemberFile *m = nullptr;
    const std::string member = escaped(n.raw);
    ASSERT_EQ(0, wxmopen(&m, d, member.data(), static_cast<int32_t>(member.size()), nullptr, &request))
        << "a member of the directory";
    char *record = nullptr;
    int64_t length = 0;
    EXPECT_EQ(0, wxread(m, &record, &length, nullptr));
    EXPECT_EQ(want, std::string(record ? record : "", record ? static_cast<size_t>(length) : 0)) << "the member";
    EXPECT_EQ(0, wxmclos(m));
    EXPECT_EQ(0, wxmexst(d, member.data(), static_cast<int32_t>(member.size()), nullptr));

    char *entry = nullptr;
    char name[1024], type[8];
    int32_t name_length = 0, rc = 0;
    bool listed = false;
    while ((rc = wxdnext(&entry, d, name, &name_length, type, kDirNextInfo, &info)) == 0 ||
           rc == RC_XIO_NO_HOST_FACTS) {
      if (std::string(name, static_cast<size_t>(name_length)) != n.raw) continue;
      listed = true;
      EXPECT_EQ(0, rc) << "the listed name's facts";
      EXPECT_EQ(static_cast<double>(want.size()), info.size) << "the listed name's size";
    }
    EXPECT_TRUE(listed) << "wxdnext lists the name as the host has it";
    EXPECT_EQ(0, wxdclos(d));

    char path[1025];
    int32_t path_length = static_cast<int32_t>(escaped(folder_).size());
    memcpy(path, escaped(folder_).data(), static_cast<size_t>(path_length));
    dir_entry *first = nullptr;
    int32_t count = 0;
    ASSERT_EQ(0, wxdlist(path, &path_length, nullptr, kDirListSizes, &first, &count));
    listed = false;
    for (dir_entry *e = first; e; e = e->next) {
      if (std::string(e->name, static_cast<size_t>(e->name_len)) != n.raw) continue;
      listed = true;
      EXPECT_EQ(static_cast<double>(want.size()), e->size) << "wxdlist's size";
    }
    EXPECT_TRUE(listed) << "wxdlist lists the name as the host has it";
    EXPECT_EQ(0, wxdlstr(first, nullptr));

    const std::string copy = phys(n.raw + ".copy"), moved = phys(n.raw + ".moved");
    EXPECT_EQ(0, wxcopy(phys(n.raw).data(), static_cast<int32_t>(phys(n.raw).size()), copy.data(),
                        static_cast<int32_t>(copy.size()), reb));
    EXPECT_EQ(want, zyntest::read_file(raw_path(n.raw + ".copy"))) << "the copy";
    EXPECT_EQ(0, wxrenam(copy.data(), static_cast<int32_t>(copy.size()), moved.data(),
                         static_cast<int32_t>(moved.size()), reb));
    EXPECT_EQ(want, zyntest::read_file(raw_path(n.raw + ".moved"))) << "the rename";
    EXPECT_EQ(0, wxremov(moved.data(), static_cast<int32_t>(moved.size()), reb));
    EXPECT_NE(0, access(raw_path(n.raw + ".moved").c_str(), F_OK)) << "the removal";

    const std::string out = phys(n.raw + ".out");
    ASSERT_EQ(0, assign_as("OUTPUT", out));
    Field output("OUTPUT");
    XioOpenRequest write_request{kModeOutput, kRecfmV, 200};
    FCB *file = nullptr;
    ASSERT_EQ(0, wxopen(&file, output.bytes, reb, &write_request));
    EXPECT_EQ(0, wxwrite(file, want.data(), static_cast<int64_t>(want.size()), 0));
    EXPECT_EQ(0, wxclose(file));
    EXPECT_EQ(0, wxdasgn(output.bytes, reb));
    EXPECT_EQ(want + "\n", zyntest::read_file(raw_path(n.raw + ".out"))) << "a DISK name written";
    unlink(raw_path(n.raw + ".out").c_str());
  }
  // Nothing wrote into a decoy, nor made a file of another name.
  for (const auto &[file, text] : contents_) EXPECT_EQ(text, zyntest::read_file(raw_path(file))) << file;
  std::vector<std::string> made;
  for (const auto &[file, text] : contents_) made.push_back(file);
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, zyntest::names_in(folder_));
}

// A folder whose name holds a backslash: opened, read and listed as the
// folder of those bytes (not the one named without the backslash), and a
// new one made by that name.
TEST_F(FileNames, FoldersWithBackslashesAreOpenedListedAndMade) {
  dir.write("names/dir\\x/inside", "in");
  dir.write("names/dirx/other", "out");
  const std::string folder = phys("dir\\x");
  ASSERT_EQ(0, assign_as("SLASHED", folder));
  DirectoryBlock *d = nullptr;
  ASSERT_EQ(0, wxdopen(&d, Field("SLASHED").bytes, reb));
  char *entry = nullptr;
  char name[1024], type[8];
  int32_t n = 0;
  XioInfo info{};
  ASSERT_EQ(0, wxdnext(&entry, d, name, &n, type, kDirNextInfo, &info));
  EXPECT_EQ("inside", std::string(name, static_cast<size_t>(n)));
  EXPECT_EQ(2.0, info.size);
  EXPECT_EQ(RC_XIO_END_OF_LIST, wxdnext(&entry, d, name, &n, type, 0, nullptr));
  EXPECT_EQ(0, wxdclos(d));

  char path[1025];
  int32_t path_length = static_cast<int32_t>(folder.size());
  memcpy(path, folder.data(), folder.size());
  dir_entry *first = nullptr;
  int32_t count = 0;
  ASSERT_EQ(0, wxdlist(path, &path_length, nullptr, kDirListSizes, &first, &count));
  ASSERT_EQ(1, count);
  EXPECT_EQ("inside", std::string(first->name, static_cast<size_t>(first->name_len)));
  EXPECT_EQ(2.0, first->size);
  EXPECT_EQ(0, wxdlstr(first, nullptr));

  const std::string parent = escaped(folder_), made = escaped("new\\dir");
  int32_t made_length = 0;
  ASSERT_EQ(0, wxmkdir(path, &made_length, parent.data(), static_cast<int32_t>(parent.size()), made.data(),
                       static_cast<int32_t>(made.size()), nullptr, nullptr));
  struct stat st {};
  EXPECT_EQ(0, lstat(raw_path("new\\dir").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_NE(0, lstat(raw_path("newdir").c_str(), &st));
  EXPECT_EQ(RC_XIO_ALREADY_THERE, wxmkdir(path, &made_length, parent.data(), static_cast<int32_t>(parent.size()),
                                          made.data(), static_cast<int32_t>(made.size()), nullptr, nullptr));
}

}  // namespace
