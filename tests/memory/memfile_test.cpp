// Memory files in a booted session: pages that stay in memory, pages that
// spill into a member of the session's WORK library and come back through
// library I/O, byte streams across page ends, positions, truncation, the
// owner list, and the library failing on the way (a WORK directory gone, a
// disk that fills in the middle of a spill).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

#include "base_gcb.h"
#include "libio_buffers.h"
#include "libio_libraries.h"
#include "libio_services.h"
#include "member_fixture.h"
#include "memory_files.h"
#include "open_member_fixture.h"
#include "options_message_vector.h"
#include "rc_libio.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "task_waits.h"
#include "tasks_reb.h"
#include "tasks_services.h"

namespace {

TCB *self() { return v_global_gcb_anchor->task_block->current_task; }

// The member file as Python reads it (header length, page size, one
// character per page), as the library's own tests read theirs.
struct MemberReader : libiotest::OpenMembers {
  using OpenMembers::python_pages;
};

// The byte every byte of page `p` is written with: printable, so that the
// Python reader's line shows it.
unsigned char pattern(int64_t p) { return static_cast<unsigned char>('!' + p % 90); }

class MemFiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    const VC_GCB *g = vc_gcb();
    ASSERT_NE(nullptr, g->work_pdi) << "the session has a work library";
    work_ = std::string(g->work_path, static_cast<size_t>(g->work_path_len));
    work_names_ = zyntest::names_in(work_);
    libiotest::seam() = libiotest::SeamFaults{};
    zyn::extio::hx_host_calls().write = libiotest::seam_write;
    ASSERT_EQ(0, wtrcrt(self(), self()->current_reb, "MEMFILES", 8, REB_OWN_POOL_FLAG, 65536, 65536, &owner_));
  }
  void TearDown() override {
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    if (owner_) wtrdel(owner_);
    EXPECT_EQ(work_names_, zyntest::names_in(work_)) << "no spill member is left in WORK";
  }
  MemFile *open_pages(int64_t pages_per_request = 1, int64_t size = 1024) {
    MemFile *f = nullptr;
    const int32_t rc = wmopen(&f, &size, pages_per_request, 0, owner_);
    EXPECT_EQ(0, rc) << std::hex << rc;
    return f;
  }
  MemFile *open_bytes(int64_t size = 1024) {
    MemFile *f = nullptr;
    const int32_t rc = wmopen(&f, &size, 0, MEMFILE_BYTES, owner_);
    EXPECT_EQ(0, rc) << std::hex << rc;
    return f;
  }
  // Writes pages with their pattern; checks each buffer is handed out.
  void write_pages(MemFile *f, int64_t from, int64_t to) {
    for (int64_t p = from; p <= to; ++p) {
      void *buffer = nullptr;
      const int32_t rc = wmwrite(f, &buffer, 1);
      ASSERT_EQ(0, rc) << p << " " << std::hex << rc;
      ASSERT_NE(nullptr, buffer);
      memset(buffer, pattern(p), static_cast<size_t>(f->page_length));
    }
  }
  void expect_pages(MemFile *f, int64_t from, int64_t to) {
    ASSERT_EQ(0, wmpoint(f, from));
    for (int64_t p = from; p <= to; ++p) {
      void *buffer = nullptr;
      const int32_t rc = wmread(f, &buffer, 1);
      ASSERT_EQ(0, rc) << p << " " << std::hex << rc;
      const auto *bytes = static_cast<const unsigned char *>(buffer);
      EXPECT_EQ(pattern(p), bytes[0]) << p;
      EXPECT_EQ(pattern(p), bytes[f->page_length - 1]) << p;
    }
  }
  std::string spill_path(const MemFile *f) const {
    const WCPF *w = f->spill ? f->spill->wcpf : nullptr;
    return w && w->path ? std::string(w->path, static_cast<size_t>(w->path_len)) : std::string();
  }
  MemFileAnchor *anchor() { return static_cast<MemFileAnchor *>(owner_->builtin_slots[kRebSlotMemoryFiles]); }

  std::string work_;
  std::vector<std::string> work_names_;
  REB *owner_ = nullptr;
};

TEST_F(MemFiles, TheReferenceIsTheSessionsWorkLibrary) {
  MemFile *f = open_pages();
  ASSERT_NE(nullptr, f);
  LibraryNameEntry work{};
  ASSERT_EQ(0, vc_work_entry(&work));
  EXPECT_EQ(vc_gcb()->work_pdi, f->spec.entry.pdi);
  EXPECT_EQ(work.owner, f->spec.entry.owner);
  EXPECT_EQ(v_global_gcb_anchor->task_block->kernel_task, work.owner) << "the main image assigned WORK";
  EXPECT_TRUE(f->spec.entry.flags & LASGN_WORK);
  EXPECT_EQ(0, memcmp(f->spec.entry.lib_name, "WORK    ", 8));
  EXPECT_EQ(0, memcmp(f->spec.type, "UTILITY ", 8));
  EXPECT_EQ(0, wmclose(f));
}

TEST_F(MemFiles, WithoutAWorkLibraryTheOpenIsRefused) {
  VC_GCB *g = vc_gcb();
  void *work = g->work_pdi;
  const uint32_t in_use = reb_pool(owner_)->in_use;
  g->work_pdi = nullptr;
  MemFile *f = nullptr;
  int64_t size = 0;
  const int32_t rc = wmopen(&f, &size, 1, 0, owner_);
  LibraryNameEntry entry{};
  const int32_t entry_rc = vc_work_entry(&entry);
  g->work_pdi = work;
  EXPECT_EQ(RC_LIB_NOT_ASSIGNED, rc);
  EXPECT_EQ(nullptr, f);
  EXPECT_EQ(in_use, reb_pool(owner_)->in_use) << "nothing of the file is kept";
  EXPECT_EQ(RC_LIB_NOT_ASSIGNED, entry_rc);
  EXPECT_EQ(nullptr, entry.pdi);
  EXPECT_EQ(RC_LIB_NOT_ASSIGNED, vc_work_entry(nullptr));
}

TEST_F(MemFiles, FourPagesStayInMemoryTheFifthOpensTheMember) {
  MemFile *f = open_pages();
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0, memcmp(f->eye, "WMHD", 4));
  EXPECT_EQ(0, memcmp(f->blocks[3].eye_catcher, "WMBC", 4));
  write_pages(f, 1, 4);
  EXPECT_EQ(nullptr, f->spill);
  EXPECT_EQ(work_names_, zyntest::names_in(work_)) << "nothing in WORK yet";
  write_pages(f, 5, 5);
  ASSERT_NE(nullptr, f->spill);
  EXPECT_EQ(4, f->spill->buffers);  // the larger of 4 and the pages per request
  EXPECT_EQ(1, f->spill->pinned);
  const std::string member = spill_path(f);
  EXPECT_EQ(work_ + "/", member.substr(0, work_.size() + 1));
  EXPECT_EQ(0, access(member.c_str(), F_OK)) << member;
  EXPECT_EQ(5, f->last_page);
  int64_t note = 0;
  EXPECT_EQ(0, wmnote(f, &note));
  EXPECT_EQ(6, note);
  expect_pages(f, 1, 5);
  EXPECT_EQ(0, wmclose(f));
  EXPECT_NE(0, access(member.c_str(), F_OK)) << "the spill member goes with the file";
}

// Forty pages: thirty-six spill through four buffers, so most of them are
// written to the member and read back from it.
TEST_F(MemFiles, FortyPagesSpillIntoWorkAndComeBack) {
  MemFile *f = open_pages();
  write_pages(f, 1, 40);
  ASSERT_NE(nullptr, f->spill);
  EXPECT_EQ(4, f->spill->buffers);
  expect_pages(f, 1, 40);
  // What library I/O wrote, as Python reads it: the member's pages are the
  // file's pages 5 to 40.
  ASSERT_EQ(0, wcforce(f->spill, nullptr));
  bool ok = false;
  const std::string pages = MemberReader::python_pages(spill_path(f), &ok);
  ASSERT_TRUE(ok) << pages;
  ASSERT_NE(std::string::npos, pages.find(' ')) << pages;
  std::string want;
  for (int64_t p = 5; p <= 40; ++p) want += static_cast<char>(pattern(p));
  EXPECT_EQ(" 1024 " + want, pages.substr(pages.find(' ')));
  // Rewriting a spilled page reads it first and keeps the others.
  ASSERT_EQ(0, wmpoint(f, 20));
  void *buffer = nullptr;
  ASSERT_EQ(0, wmwrite(f, &buffer, 1));
  EXPECT_EQ(pattern(20), static_cast<unsigned char *>(buffer)[7]);
  memset(buffer, 0xEE, 1024);
  expect_pages(f, 21, 40);
  expect_pages(f, 1, 19);
  ASSERT_EQ(0, wmpoint(f, 20));
  ASSERT_EQ(0, wmread(f, &buffer, 1));
  EXPECT_EQ(0xEE, static_cast<unsigned char *>(buffer)[1023]);
  EXPECT_EQ(40, f->last_page);
  EXPECT_EQ(0, wmclose(f));
}

// Many pages per request keep as many buffers; a lookup among them stays
// right after the buffers have all been reused many times over.
TEST_F(MemFiles, ManyBuffersReusedManyTimes) {
  MemFile *f = open_pages(64);
  ASSERT_NE(nullptr, f);
  constexpr int64_t kPages = 4 + 64 * 5;
  write_pages(f, 1, kPages);
  EXPECT_EQ(64, f->spill->buffers);
  expect_pages(f, 1, kPages);
  std::mt19937 random(11);
  for (int i = 0; i < 200; ++i) {
    const int64_t p = 1 + static_cast<int64_t>(random() % kPages);
    ASSERT_EQ(0, wmpoint(f, p));
    void *buffer = nullptr;
    ASSERT_EQ(0, wmread(f, &buffer, 1)) << p;
    EXPECT_EQ(pattern(p), static_cast<unsigned char *>(buffer)[11]) << p;
  }
  EXPECT_EQ(0, wmclose(f));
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
  for (int i = 3; i < 6; ++i) EXPECT_EQ(pattern(7 + (i - 3)), got[i][0]) << i;  // all three held at once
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
  const std::string first = spill_path(f);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(0, wmpoint(f, -2));
  EXPECT_NE(0, access(first.c_str(), F_OK)) << "the member went";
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
  ASSERT_NE(nullptr, f->spill);
  EXPECT_EQ(0, access(spill_path(f).c_str(), F_OK));
  expect_pages(f, 1, 6);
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
  EXPECT_EQ(nullptr, f->page_file->spill) << "three pages never reach the library";
  EXPECT_EQ(0, wmclose(f));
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
  EXPECT_NE(nullptr, f->page_file->spill);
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

// The page length follows the bounds the work library gives for the
// member: 0 the preferred length, 1 the smallest, others rounded up to a
// multiple of the smallest and cut at the largest.
TEST_F(MemFiles, PageSizesFromTheLibrary) {
  MemberRef probe{};
  ASSERT_EQ(0, vc_work_entry(&probe.entry));
  memset(probe.name, ' ', sizeof probe.name);
  memcpy(probe.type, "UTILITY ", 8);
  MemberPageSizes sizes{};
  ASSERT_EQ(0, wcvfout(&probe, &sizes));
  ASSERT_GT(sizes.smallest, 0);
  ASSERT_GE(sizes.largest, 4 * sizes.smallest);
  const int64_t small = sizes.smallest, large = sizes.largest;
  struct Case {
    int64_t asked;
    int32_t rc;
    int64_t chosen;
  } cases[] = {
      {0, 0, sizes.preferred}, {1, 0, small}, {small + 1, 0, 2 * small}, {2 * small, 0, 2 * small},
      {large + 1, 0, large}, {INT64_MAX, 0, large}, {-5, WM_RC_BADCOUNT, -5},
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

// The WORK directory gone when the fifth page needs the member: the write
// answers the library's refusal, the first four pages are kept, and the
// file spills once the directory is back.
TEST_F(MemFiles, TheMemberCannotBeMade) {
  MemFile *f = open_pages();
  write_pages(f, 1, 4);
  const std::string away = work_ + ".away";
  ASSERT_EQ(0, rename(work_.c_str(), away.c_str()));
  void *buffer = nullptr;
  const int32_t rc = wmwrite(f, &buffer, 1);
  ASSERT_EQ(0, rename(away.c_str(), work_.c_str()));
  EXPECT_LT(rc, 0) << "a failure, with its error bit: " << std::hex << rc;
  EXPECT_EQ(nullptr, f->spill);
  EXPECT_EQ(4, f->last_page);
  int64_t note = 0;
  EXPECT_EQ(0, wmnote(f, &note));
  EXPECT_EQ(5, note) << "the failed write did not move";
  expect_pages(f, 1, 4);
  write_pages(f, 5, 8);
  expect_pages(f, 1, 8);
  EXPECT_EQ(0, wmclose(f));
}

// The disk fills in the middle of a spill: every write of the member fails
// with ENOSPC. The memory file answers the library's disk-full code for the
// page it cannot add and every later one, never success, and counts none
// of them. The pages still in the member's buffers read back meanwhile.
// Once there is room again every page reads back as written, also after
// the buffers have been reused, and the file grows again.
TEST_F(MemFiles, TheDiskFillsInTheMiddleOfASpill) {
  MemFile *f = open_pages();
  write_pages(f, 1, 20);  // pages 5 to 16 written to the member, 17 to 20 in its buffers
  const auto *fcb = static_cast<const HC_FCB *>(f->spill->wcpf->file_handle);
  ASSERT_NE(nullptr, fcb);
  libiotest::SeamFaults &seam = libiotest::seam();
  seam.fd = fcb->fd;
  seam.write_fail_at = 1;
  seam.write_fail_after = true;
  seam.write_errno = ENOSPC;
  for (int attempt = 0; attempt < 3; ++attempt) {
    void *buffer = nullptr;
    EXPECT_EQ(RC_LIB_DISK_FULL, wmwrite(f, &buffer, 1)) << attempt;
    EXPECT_EQ(nullptr, buffer);
  }
  EXPECT_GT(seam.writes, 0);
  EXPECT_EQ(20, f->last_page);
  int64_t note = 0;
  EXPECT_EQ(0, wmnote(f, &note));
  EXPECT_EQ(21, note) << "the refused page was not counted";
  expect_pages(f, 17, 20);
  ASSERT_EQ(0, wmpoint(f, 5));
  void *held = nullptr;
  EXPECT_EQ(RC_LIB_DISK_FULL, wmread(f, &held, 1)) << "no buffered page is dropped for another";
  // Room again: the buffered pages first, then the rest, then those again
  // from the disk, once their buffers went to other pages.
  seam.fd = -1;
  expect_pages(f, 17, 20);
  expect_pages(f, 1, 16);
  expect_pages(f, 17, 20);
  ASSERT_EQ(0, wmpoint(f, -1));
  write_pages(f, 21, 28);
  expect_pages(f, 1, 28);
  EXPECT_EQ(0, wmclose(f));
}

// Tasks share one owner REB: each opens many files (well past the REB
// pool's first puddle), yielding in between, then closes them; the list
// stays whole throughout and is empty at the end.
REB *shared_owner = nullptr;
std::string task_failures;
ECB task_ends[4];
int tasks_started = 0;
int32_t open_many(int32_t, void **) {
  ECB *end = &task_ends[tasks_started++];
  std::vector<MemFile *> mine;
  for (int i = 0; i < 60; ++i) {
    MemFile *f = nullptr;
    int64_t size = 1024;
    if (wmopen(&f, &size, 2, i % 2 ? MEMFILE_BYTES : 0, shared_owner) != 0) {
      task_failures += "open failed;";
      break;
    }
    void *buffer = nullptr;
    char byte = static_cast<char>(i);
    void *from = &byte;
    if (wmwrite(f, i % 2 ? &from : &buffer, 1) != 0) task_failures += "write failed;";
    mine.push_back(f);
    vtdoit();
  }
  for (MemFile *f : mine) {
    if (wmclose(f) != 0) task_failures += "close failed;";
    vtdoit();
  }
  wtgpost(end, 0);
  return 0;
}

TEST_F(MemFiles, TasksShareAnOwnerList) {
  shared_owner = owner_;
  task_failures.clear();
  tasks_started = 0;
  for (ECB &end : task_ends) wtgclr(&end);
  for (int i = 0; i < 4; ++i) {
    TCB *t = nullptr;
    ASSERT_EQ(0, vtcrtsk(self(), "OPENER", open_many, 5, 0, &t));
  }
  for (ECB &end : task_ends) ASSERT_TRUE(zyntest::wait_for(&end, 60000));
  EXPECT_EQ("", task_failures);
  ASSERT_NE(nullptr, anchor());
  EXPECT_EQ(nullptr, anchor()->first);
}

// The main image may answer for a member reference (slot 38): the work
// library is then not asked for page sizes, and nothing can spill.
TEST_F(MemFiles, TheMainImageAnswersForTheMember) {
  MessageVector *mv = v_global_gcb_anchor->message_vector;
  ASSERT_NE(nullptr, mv);
  void *saved = mv->slot[kMvMemberCheck];
  mv->slot[kMvMemberCheck] = reinterpret_cast<void *>(+[](void *, MemberRef *) -> int32_t { return 1; });
  MemFile *f = nullptr;
  int64_t size = 2048;
  const int32_t rc = wmopen(&f, &size, 1, 0, owner_);
  void *buffer = nullptr;
  const int32_t write_rc = f ? wmwrite(f, &buffer, 1) : -1;
  const int32_t close_rc = f ? wmclose(f) : -1;
  mv->slot[kMvMemberCheck] = saved;
  EXPECT_EQ(0, rc);
  EXPECT_EQ(0, size);
  EXPECT_EQ(WM_RC_BADCOUNT, write_rc);  // nothing to page with
  EXPECT_EQ(0, close_rc);
}

}  // namespace
