// Members written on one byte order and read on the other: the fixtures
// tests/libio/fixtures/member_<target>_<rep|norep>.zyn7bdat are a small
// member as each target writes it through wcopen, its open request naming
// this host's data representation (rep) or none (norep). Every target
// opens every fixture with the right page size, page count and pages,
// whether its own request names a representation or not, and an update
// keeps the member in the byte order it was written in.
//
// ZYN_WRITE_MEMBER_FIXTURES=<folder> makes this target write its two
// fixtures into the folder (run the suite once on each target, then copy
// them to tests/libio/fixtures/).
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "libio_datarep.h"
#include "open_member_fixture.h"
#include "process.h"

namespace libiotest {
namespace {

constexpr int32_t kFixturePage = 1024;
constexpr int32_t kFixtureHeader = kTestHeader;
constexpr int64_t kFixturePages = 3;

const char *this_target() { return std::endian::native == std::endian::big ? "sparc64" : "x86_64"; }

std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The int32 at `at` of a file written in big (true) or little byte order.
int32_t int32_in(const std::string &bytes, size_t at, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const auto b = static_cast<uint8_t>(bytes[at + static_cast<size_t>(big ? i : 3 - i)]);
    v = v << 8 | b;
  }
  return static_cast<int32_t>(v);
}

class MemberByteOrder : public OpenMembers {
 protected:
  MemberOpen *order_request(uint32_t mode, bool with_rep) {
    MemberOpen *o = request(mode, "order");
    o->request.page_size = kFixturePage;
    if (with_rep) {
      const DataRep native = native_data_rep();
      memcpy(o->request.data_rep, native.bytes, sizeof native.bytes);
    }
    return o;
  }
  // Adds pages `from`..`to`, each filled with its pattern byte.
  void add_pages(MemberOpen *o, int64_t from, int64_t to) {
    for (int64_t p = from; p <= to; ++p) {
      WCBC *b = nullptr;
      ASSERT_EQ(0, wcrsrv(o->wclf, &b, 0));
      ASSERT_EQ(p, b->page);
      memset(b->data, page_byte(p), kFixturePage);
      b->flags |= WCBC_DIRTY;
      --b->pins;
    }
  }
  // The pages as read through the open: one pattern byte each, '?' for a
  // page whose bytes differ, '!' for a read that failed.
  std::string pages_of(MemberOpen *o, int64_t count) {
    std::string out;
    for (int64_t p = 1; p <= count; ++p) {
      WCBC *b = nullptr;
      if (wcread(o->wclf, &b, p, 0) != 0) {
        out += '!';
        continue;
      }
      char c = b->data[0];
      for (int32_t i = 1; i < kFixturePage; ++i)
        if (b->data[i] != c) c = '?';
      out += c;
      --b->pins;
    }
    return out;
  }
  std::string order_path() const { return member_path("order.zyn7bdat"); }
};

TEST_F(MemberByteOrder, MembersWrittenByEachTargetOpenOnBoth) {
  if (const char *folder = getenv("ZYN_WRITE_MEMBER_FIXTURES")) {
    for (bool with_rep : {false, true}) {
      MemberOpen *o = order_request(MEMBER_OPEN_OUTPUT, with_rep);
      ASSERT_EQ(0, open(o));
      buffers(o, 2);
      add_pages(o, 1, kFixturePages);
      ASSERT_EQ(0, close(o));
      const std::string to = std::string(folder) + "/member_" + this_target() + (with_rep ? "_rep" : "_norep") +
                             ".zyn7bdat";
      std::ofstream(to, std::ios::binary) << file_bytes(order_path());
    }
  }
  const std::string expected = std::string() + page_byte(1) + page_byte(2) + page_byte(3);
  for (const char *target : {"x86_64", "sparc64"}) {
    for (const char *written : {"norep", "rep"}) {
      const std::string fixture =
          file_bytes(zyntest::source_dir() + "/tests/libio/fixtures/member_" + target + "_" + written + ".zyn7bdat");
      ASSERT_EQ(static_cast<size_t>(kFixtureHeader + kFixturePages * kFixturePage), fixture.size());
      const bool big = std::string(target) == "sparc64";
      ASSERT_EQ(kFixturePage, int32_in(fixture, 204, big));
      for (bool reader_rep : {false, true}) {
        SCOPED_TRACE(std::string("written on ") + target + " (" + written + "), read " +
                     (reader_rep ? "naming this host's representation" : "naming none"));
        std::ofstream(order_path(), std::ios::binary | std::ios::trunc) << fixture;
        MemberOpen *in = order_request(MEMBER_OPEN_INPUT, reader_rep);
        ASSERT_EQ(0, open(in));
        EXPECT_EQ(kFixturePage, in->request.page_size);
        EXPECT_EQ(kFixturePages, in->request.page_count);
        buffers(in, 2);
        EXPECT_EQ(expected, pages_of(in, kFixturePages));
        ASSERT_EQ(0, close(in));
        // An update adds a page; the member keeps its byte order.
        MemberOpen *up = order_request(MEMBER_OPEN_UPDATE, reader_rep);
        ASSERT_EQ(0, open(up));
        buffers(up, 2);
        add_pages(up, kFixturePages + 1, kFixturePages + 1);
        ASSERT_EQ(0, close(up));
        const std::string after = file_bytes(order_path());
        ASSERT_EQ(static_cast<size_t>(kFixtureHeader + (kFixturePages + 1) * kFixturePage), after.size());
        EXPECT_EQ(kFixturePage, int32_in(after, 204, big));
        EXPECT_EQ(kFixtureHeader, int32_in(after, 200, big));
        MemberOpen *again = order_request(MEMBER_OPEN_INPUT, false);
        ASSERT_EQ(0, open(again));
        EXPECT_EQ(kFixturePages + 1, again->request.page_count);
        buffers(again, 2);
        EXPECT_EQ(expected + page_byte(4), pages_of(again, kFixturePages + 1));
        ASSERT_EQ(0, close(again));
      }
    }
  }
}

}  // namespace
}  // namespace libiotest
