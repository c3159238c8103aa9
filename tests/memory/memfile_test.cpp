// Memory files over the task manager (REBs, semaphores) and a work library
// whose members are real files: pages that stay in memory, pages that spill
// and come back, byte streams across page ends, positions, truncation, the
// owner list, and library failures on the way.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fake_library.h"
#include "memory_files.h"
#include "options_message_vector.h"
#include "rc_libio.h"
#include "scratch_dir.h"
#include "task_fixture.h"
#include "tasks_reb.h"

namespace {

using memfiletest::FakeLibrary;
using memfiletest::member_bytes;

void *const kSelf = reinterpret_cast<void *>(1);

class MemFiles : public tasktest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    lib_.directory = dir_.path();
    memfiletest::library = &lib_;
    ASSERT_EQ(0, wtrcrt(kSelf, wtrcgov(kSelf), "MEMFILES", 8, 0, 0, 0, &owner_));
  }
  void TearDown() override {
    if (owner_) wtrdel(owner_);
    memfiletest::library = nullptr;
    TaskTest::TearDown();
  }
  MemFile *open_pages(int64_t pages_per_request = 1, int64_t size = 1024) {
    MemFile *f = nullptr;
    EXPECT_EQ(0, wmopen(&f, &size, pages_per_request, 0, owner_));
    return f;
  }
  MemFile *open_bytes(int64_t size = 1024) {
    MemFile *f = nullptr;
    EXPECT_EQ(0, wmopen(&f, &size, 0, MEMFILE_BYTES, owner_));
    return f;
  }
  // Writes pages with a pattern of their number; checks each buffer is a
  // zeroed page-length buffer.
  void write_pages(MemFile *f, int64_t from, int64_t to) {
    for (int64_t p = from; p <= to; ++p) {
      void *buffer = nullptr;
      ASSERT_EQ(0, wmwrite(f, &buffer, 1)) << p;
      ASSERT_NE(nullptr, buffer);
      memset(buffer, static_cast<int>(p & 0xFF), static_cast<size_t>(f->page_length));
    }
  }
  void expect_pages(MemFile *f, int64_t from, int64_t to) {
    ASSERT_EQ(0, wmpoint(f, from));
    for (int64_t p = from; p <= to; ++p) {
      void *buffer = nullptr;
      ASSERT_EQ(0, wmread(f, &buffer, 1)) << p;
      const auto *bytes = static_cast<const unsigned char *>(buffer);
      EXPECT_EQ(p & 0xFF, bytes[0]) << p;
      EXPECT_EQ(p & 0xFF, bytes[f->page_length - 1]) << p;
    }
  }
  MemFileAnchor *anchor() { return static_cast<MemFileAnchor *>(owner_->builtin_slots[kRebSlotMemoryFiles]); }

  zyntest::ScratchDir dir_;
  FakeLibrary lib_;
  REB *owner_ = nullptr;
};

TEST_F(MemFiles, FourPagesStayInMemoryTheFifthOpensTheMember) {
  MemFile *f = open_pages();
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0, memcmp(f->eye, "WMHD", 4));
  EXPECT_EQ(0, memcmp(f->blocks[3].eye_catcher, "WMBC", 4));
  write_pages(f, 1, 4);
  EXPECT_EQ(0, lib_.opens);
  EXPECT_EQ(nullptr, f->spill);
  write_pages(f, 5, 5);
  ASSERT_EQ(1, lib_.opens);
  EXPECT_EQ((std::vector<std::string>{"wcvfout", "wcvfout", "wcopen", "wcreopn", "wccnob", "wcrsrv"}), lib_.calls);
  EXPECT_EQ(4, lib_.buffers_now);  // the larger of 4 and the pages per request
  EXPECT_EQ(0, memcmp(f->spec.entry.lib_name, "WORK    ", 8));
  EXPECT_EQ(0, memcmp(f->spec.type, "UTILITY ", 8));
  EXPECT_EQ(5, f->last_page);
  int64_t note = 0;
  EXPECT_EQ(0, wmnote(f, &note));
  EXPECT_EQ(6, note);
  expect_pages(f, 1, 5);
  EXPECT_EQ(0, wmclose(f));
  EXPECT_EQ(1, lib_.closes);
  const std::string member = member_bytes(lib_.files[0]);
  ASSERT_EQ(1024u, member.size());  // page 5 is the member's page 1
  EXPECT_EQ(std::string(1024, '\5'), member);
}

TEST_F(MemFiles, ManySpilledPagesComeBackThroughFewBuffers) {
  MemFile *f = open_pages();
  write_pages(f, 1, 40);
  EXPECT_EQ(4, lib_.buffers_now);
  expect_pages(f, 1, 40);
  // Rewriting a spilled page reads it first and keeps the others.
  ASSERT_EQ(0, wmpoint(f, 20));
  void *buffer = nullptr;
  ASSERT_EQ(0, wmwrite(f, &buffer, 1));
  EXPECT_EQ(20, static_cast<unsigned char *>(buffer)[7]);
  memset(buffer, 0xEE, 1024);
  ASSERT_EQ(0, wmpoint(f, 20));
  ASSERT_EQ(0, wmread(f, &buffer, 1));
  EXPECT_EQ(0xEE, static_cast<unsigned char *>(buffer)[1023]);
  expect_pages(f, 21, 40);
  expect_pages(f, 1, 19);
  EXPECT_EQ(40, f->last_page);
  EXPECT_EQ(0, wmclose(f));
  EXPECT_EQ(36u * 1024, member_bytes(lib_.files[0]).size());
}

TEST_F(MemFiles, TheBuffersOfOneRequestStayValidTogether) {
  MemFile *f = open_pages(3);
  write_pages(f, 1, 10);
  std::vector<unsigned char *> got;
  ASSERT_EQ(0, wmpoint(f, 6));
  for (int64_t n = 1; n <= 3; ++n) {
    void *buffer = nullptr;
    ASSERT_EQ(0, wmread(f, &buffer, n));
    got.push_back(static_cast<unsigned char *>(buffer));
  }
  // A second request of three, beyond what the first held.
  ASSERT_EQ(0, wmpoint(f, 2));
  for (int64_t n = 1; n <= 3; ++n) {
    void *buffer = nullptr;
    ASSERT_EQ(0, wmread(f, &buffer, n));
  }
  ASSERT_EQ(0, wmpoint(f, 7));
  for (int64_t n = 1; n <= 3; ++n) {
    void *buffer = nullptr;
    ASSERT_EQ(0, wmread(f, &buffer, n));
    got.push_back(static_cast<unsigned char *>(buffer));
  }
  for (int i = 3; i < 6; ++i) EXPECT_EQ(7 + (i - 3), got[i][0]) << i;  // all three held at once
  EXPECT_NE(got[3], got[4]);
  EXPECT_NE(got[4], got[5]);
  for (int64_t bad : {int64_t{0}, int64_t{4}, int64_t{-1}, INT64_MAX}) {
    void *buffer = nullptr;
    EXPECT_EQ(WM_RC_BADCOUNT, wmread(f, &buffer, bad)) << bad;
    EXPECT_EQ(WM_RC_BADCOUNT, wmwrite(f, &buffer, bad)) << bad;
  }
  EXPECT_EQ(0, wmclose(f));
}

TEST_F(MemFiles, PositionsOfAPageFile) {
  MemFile *f = open_pages();
  void *buffer = nullptr;
  EXPECT_EQ(WM_RC_EOF, wmread(f, &buffer, 1));  // nothing written yet
  write_pages(f, 1, 3);
  struct Case {
    int64_t position;
    int32_t rc;
    int64_t current;  // after the call
  } cases[] = {
      {4, 0, 4}, {5, WM_RC_BADPOS, 4}, {0, 0, 1}, {-1, 0, 4}, {2, 0, 2},
      {-3, WM_RC_BADPOS, 2}, {INT64_MIN, WM_RC_BADPOS, 2}, {INT64_MAX, WM_RC_BADPOS, 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.rc, wmpoint(f, c.position)) << c.position;
    int64_t note = 0;
    EXPECT_EQ(0, wmnote(f, &note));
    EXPECT_EQ(c.current, note) << c.position;
  }
  ASSERT_EQ(0, wmpoint(f, -1));
  EXPECT_EQ(WM_RC_EOF, wmread(f, &buffer, 1));
  EXPECT_EQ(0, wmclose(f));
}

TEST_F(MemFiles, TruncatingAfterASpillClosesTheMember) {
  MemFile *f = open_pages();
  write_pages(f, 1, 9);
  ASSERT_EQ(1, lib_.opens);
  EXPECT_EQ(0, wmpoint(f, -2));
  EXPECT_EQ(1, lib_.closes);
  EXPECT_EQ(nullptr, f->spill);
  EXPECT_EQ(nullptr, f->buffer_pool);
  EXPECT_EQ(0, f->last_page);
  int64_t note = 0;
  EXPECT_EQ(0, wmnote(f, &note));
  EXPECT_EQ(1, note);
  void *buffer = nullptr;
  EXPECT_EQ(WM_RC_EOF, wmread(f, &buffer, 1));
  EXPECT_EQ(WM_RC_BADPOS, wmpoint(f, 2));
  // The file is usable again, and spills to a new member.
  write_pages(f, 1, 6);
  EXPECT_EQ(2, lib_.opens);
  expect_pages(f, 1, 6);
  // A close failure at truncation comes back.
  lib_.fail_close = RC_NOT_AVAILABLE;
  EXPECT_EQ(RC_NOT_AVAILABLE, wmpoint(f, -2));
  lib_.fail_close = 0;
  EXPECT_EQ(0, wmclose(f));
}

TEST_F(MemFiles, ByteFileAcrossPages) {
  MemFile *f = open_bytes();
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(1024, f->page_length);
  std::string data(3000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 1);
  void *from = data.data();
  ASSERT_EQ(0, wmwrite(f, &from, 3000));
  EXPECT_EQ(3, f->page_file->last_page);  // pages 1 to 3
  int64_t note = 0;
  EXPECT_EQ(0, wmnote(f, &note));
  EXPECT_EQ(3000, note);
  ASSERT_EQ(0, wmpoint(f, 2048));
  char got[10];
  void *to = got;
  ASSERT_EQ(0, wmread(f, &to, 10));
  EXPECT_EQ(3, f->held_page);
  EXPECT_EQ(10, f->page_offset);
  EXPECT_EQ(data.substr(2048, 10), std::string(got, 10));
  // At and past the size, reading ends.
  ASSERT_EQ(0, wmpoint(f, -1));
  EXPECT_EQ(WM_RC_EOF, wmread(f, &to, 1));
  EXPECT_EQ(WM_RC_BADPOS, wmpoint(f, -3));
  ASSERT_EQ(0, wmpoint(f, 5));
  EXPECT_EQ(0, wmread(f, &to, 0));  // nothing copied, nothing moved
  EXPECT_EQ(0, wmread(f, &to, -4));
  EXPECT_EQ(WM_RC_BADCOUNT, wmwrite(f, &from, INT64_MAX));  // would pass 2^63
  EXPECT_EQ(0, wmnote(f, &note));
  EXPECT_EQ(5, note);
  EXPECT_EQ(WM_RC_BADPOS, wmpoint(f, 4096 + 1024));  // beyond the page after the last
  EXPECT_EQ(0, wmclose(f));
  EXPECT_EQ(0, lib_.opens);
}

TEST_F(MemFiles, ByteFileSpillsAndRewrites) {
  MemFile *f = open_bytes();
  std::mt19937 random(7);
  std::string data(20000, '\0');
  for (char &c : data) c = static_cast<char>(random());
  // Written in odd pieces.
  for (size_t at = 0; at < data.size();) {
    const size_t piece = std::min<size_t>(data.size() - at, 1 + random() % 1500);
    void *from = &data[at];
    ASSERT_EQ(0, wmwrite(f, &from, static_cast<int64_t>(piece))) << at;
    at += piece;
  }
  EXPECT_EQ(1, lib_.opens);
  // Overwrite across a page end inside the spilled part.
  ASSERT_EQ(0, wmpoint(f, 10000));
  std::string patch(2000, 'P');
  void *from = patch.data();
  ASSERT_EQ(0, wmwrite(f, &from, 2000));
  data.replace(10000, 2000, patch);
  int64_t note = 0;
  EXPECT_EQ(0, wmnote(f, &note));
  EXPECT_EQ(12000, note);
  // Read back in other pieces.
  ASSERT_EQ(0, wmpoint(f, 0));
  std::string back(20000, '\0');
  for (size_t at = 0; at < back.size();) {
    const size_t piece = std::min<size_t>(back.size() - at, 1 + random() % 3000);
    void *to = &back[at];
    ASSERT_EQ(0, wmread(f, &to, static_cast<int64_t>(piece))) << at;
    at += piece;
  }
  EXPECT_TRUE(back == data);
  // Truncation empties it.
  ASSERT_EQ(0, wmpoint(f, -2));
  EXPECT_EQ(0, wmnote(f, &note));
  EXPECT_EQ(0, note);
  void *to = back.data();
  EXPECT_EQ(WM_RC_EOF, wmread(f, &to, 1));
  EXPECT_EQ(0, wmclose(f));
}

TEST_F(MemFiles, PageSizesFromTheLibrary) {
  struct Case {
    int64_t asked;
    int32_t rc;
    int64_t chosen;
  } cases[] = {
      {0, 0, 4096}, {1, 0, 1024}, {1500, 0, 2048}, {2048, 0, 2048}, {100000, 0, 32768},
      {INT64_MAX, 0, 32768}, {-5, WM_RC_BADCOUNT, -5},
  };
  for (const Case &c : cases) {
    MemFile *f = nullptr;
    int64_t size = c.asked;
    EXPECT_EQ(c.rc, wmopen(&f, &size, 1, 0, owner_)) << c.asked;
    EXPECT_EQ(c.chosen, size) << c.asked;
    if (f) { EXPECT_EQ(0, wmclose(f)); }
  }
  MemFile *f = nullptr;
  int64_t size = 0;
  EXPECT_EQ(WM_RC_BADCOUNT, wmopen(&f, &size, 0, 0, owner_));  // no pages per request
  EXPECT_EQ(nullptr, f);
}

TEST_F(MemFiles, OwnerListUnderTheREB) {
  MemFile *a = open_pages();
  MemFile *b = open_pages();
  MemFile *c = open_pages();
  ASSERT_NE(nullptr, anchor());
  EXPECT_EQ(c, anchor()->first);
  EXPECT_EQ(b, c->next);
  EXPECT_EQ(a, b->next);
  EXPECT_EQ(0, wmclose(b));
  EXPECT_EQ(a, c->next);
  EXPECT_EQ(0, wmclose(c));
  EXPECT_EQ(a, anchor()->first);
  EXPECT_EQ(0, wmclose(a));
  EXPECT_EQ(nullptr, anchor()->first);
}

TEST_F(MemFiles, NullHandles) {
  void *buffer = nullptr;
  int64_t position = 0;
  WCBC *block = nullptr;
  EXPECT_EQ(WM_RC_NOHANDLE, wmwrite(nullptr, &buffer, 1));
  EXPECT_EQ(WM_RC_NOHANDLE, wmread(nullptr, &buffer, 1));
  EXPECT_EQ(WM_RC_NOHANDLE, wmpoint(nullptr, 1));
  EXPECT_EQ(WM_RC_NOHANDLE, wmnote(nullptr, &position));
  EXPECT_EQ(WM_RC_NOHANDLE, wmclose(nullptr));
  EXPECT_EQ(WM_RC_NOHANDLE, wmselbuf(nullptr, 1, &block));
  EXPECT_EQ(WM_RC_NOHANDLE, wmopenutil(nullptr));
  EXPECT_EQ(WM_RC_NOHANDLE, wmopen(nullptr, &position, 1, 0, owner_));
  MemFile *f = open_pages();
  EXPECT_EQ(WM_RC_BADCOUNT, wmselbuf(f, 1, &block));  // no spill member yet
  EXPECT_EQ(0, wmclose(f));
}

TEST_F(MemFiles, LibraryFailures) {
  const uint32_t in_use = reb_pool(owner_)->in_use;
  lib_.fail_vfout = RC_NOT_AVAILABLE;
  MemFile *f = nullptr;
  int64_t size = 0;
  EXPECT_EQ(RC_NOT_AVAILABLE, wmopen(&f, &size, 1, 0, owner_));
  EXPECT_EQ(nullptr, f);
  EXPECT_EQ(in_use, reb_pool(owner_)->in_use);
  lib_.fail_vfout = 0;

  struct Case {
    int32_t reopen, cnob;
    int32_t rc;
    int closes;
  } cases[] = {
      {RC_LIB_FILE_FAILED, 0, 0, 0},  // a failed file is tolerated in every severity form
      {static_cast<int32_t>(static_cast<uint32_t>(RC_LIB_FILE_FAILED) | 0x00400000u), 0, 0, 0},
      {RC_NOT_AVAILABLE, 0, RC_NOT_AVAILABLE, 1},
      {0, RC_NOT_AVAILABLE, RC_NOT_AVAILABLE, 1},
  };
  for (const Case &c : cases) {
    lib_.closes = 0;
    lib_.fail_reopen = c.reopen;
    lib_.fail_cnob = c.cnob;
    MemFile *g = open_pages();
    write_pages(g, 1, 4);
    void *buffer = nullptr;
    EXPECT_EQ(c.rc, wmwrite(g, &buffer, 1));
    EXPECT_EQ(c.closes, lib_.closes);
    EXPECT_EQ(c.rc == 0, g->spill != nullptr);
    lib_.fail_reopen = 0;
    lib_.fail_cnob = 0;
    EXPECT_EQ(0, wmclose(g));
  }
  // A failing close at wmclose is answered, and the file is gone all the same.
  MemFile *g = open_pages();
  write_pages(g, 1, 5);
  lib_.fail_close = RC_NOT_AVAILABLE;
  EXPECT_EQ(RC_NOT_AVAILABLE, wmclose(g));
  lib_.fail_close = 0;
  EXPECT_EQ(nullptr, anchor()->first);
}

// Tasks share one owner REB: each opens many files (well past the REB
// pool's first puddle), yielding in between, then closes them; the list
// stays whole throughout and is empty at the end.
REB *shared_owner = nullptr;
int32_t open_many(int32_t, void **) {
  std::vector<MemFile *> mine;
  for (int i = 0; i < 60; ++i) {
    MemFile *f = nullptr;
    int64_t size = 1024;
    if (wmopen(&f, &size, 2, i % 2 ? MEMFILE_BYTES : 0, shared_owner) != 0) {
      tasktest::note("open failed");
      return 0;
    }
    void *buffer = nullptr;
    char byte = static_cast<char>(i);
    void *from = &byte;
    if (wmwrite(f, i % 2 ? &from : &buffer, 1) != 0) tasktest::note("write failed");
    mine.push_back(f);
    vtdoit();
  }
  for (MemFile *f : mine) {
    if (wmclose(f) != 0) tasktest::note("close failed");
    vtdoit();
  }
  return 0;
}

TEST_F(MemFiles, TasksShareAnOwnerList) {
  shared_owner = owner_;
  ECB ends[4] = {};
  for (ECB &end : ends) ASSERT_NE(nullptr, spawn("OPENER", open_many, 5, 0, nullptr, &end));
  for (ECB &end : ends) {
    ECB *v[] = {&end};
    int32_t index = -1;
    ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  }
  EXPECT_EQ("", tasktest::joined());
  ASSERT_NE(nullptr, anchor());
  EXPECT_EQ(nullptr, anchor()->first);
}

// The main image may answer for a member specification (slot 38): the work
// library is then not asked for page sizes.
TEST_F(MemFiles, TheMainImageAnswersForTheMember) {
  MessageVector mv{};
  gcb_.message_vector = &mv;
  mv.slot[kMvMemberCheck] = reinterpret_cast<void *>(+[](void *, MemberRef *) -> int32_t { return 1; });
  MemFile *f = nullptr;
  int64_t size = 2048;
  ASSERT_EQ(0, wmopen(&f, &size, 1, 0, owner_));
  EXPECT_EQ(0, size);
  EXPECT_TRUE(lib_.calls.empty());
  void *buffer = nullptr;
  EXPECT_EQ(WM_RC_BADCOUNT, wmwrite(f, &buffer, 1));  // nothing to page with
  EXPECT_EQ(0, wmclose(f));
  gcb_.message_vector = nullptr;
}

}  // namespace
