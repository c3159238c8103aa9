// The page operations on members opened through wcopen: reads past either
// end, reserving pages with and without their write, the header written by
// every force, truncation seen by stat(1), the number of buffers, the mode
// changes (output committed with its dirty pages), enciphered members on
// disk and back, and write faults injected into the host calls: a failed
// page stays dirty until it is written, an interrupted write is retried.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <vector>

#include "base_gcb.h"
#include "developer_lines.h"
#include "member_fixture.h"
#include "open_member_fixture.h"
#include "page_cipher.h"
#include "tasks_sem.h"

namespace libiotest {
namespace {

class PageOperations : public OpenMembers {
 protected:
  void TearDown() override {
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    OpenMembers::TearDown();
  }
  // Host writes on the open's member file fail as `faults` says.
  void fail_writes(MemberOpen *o, int at, int error, bool after = false) {
    seam() = SeamFaults{};
    seam().fd = static_cast<HC_FCB *>(o->wclf->wcpf->file_handle)->fd;
    seam().write_fail_at = at;
    seam().write_fail_after = after;
    seam().write_errno = error;
    zyn::extio::hx_host_calls().write = seam_write;
  }
  void heal_writes() { zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults(); }
  static std::string stat_size(const std::string &path) {
    const std::string command = "stat -c %s '" + path + "'";
    FILE *p = popen(command.c_str(), "r");
    char line[64] = {};
    if (p && !fgets(line, sizeof line, p)) line[0] = 0;
    if (p) pclose(p);
    std::string s(line);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // The page count the member file's header holds (int64 at 208).
  static int64_t header_page_count(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(208);
    int64_t n = -1;
    in.read(reinterpret_cast<char *>(&n), sizeof n);
    return n;
  }
};

TEST_F(PageOperations, ReadsOutsideTheMemberAreRefusedWithThePageNamed) {
  write_member("pages", 3);
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "pages");
  buffers(o, 1);
  for (int64_t page : {int64_t{0}, int64_t{-1}, int64_t{4}, INT64_MAX, INT64_MIN}) {
    SCOPED_TRACE(page);
    char c = 0;
    EXPECT_EQ(RC_LIB_PAST_END, read_page(o, page, &c));
    int64_t named = 0;
    const std::string value = substitution(0);
    ASSERT_EQ(sizeof named, value.size());
    memcpy(&named, value.data(), sizeof named);
    EXPECT_EQ(page, named);
    EXPECT_EQ("MYLIB.PAGES.DATA", member_text_of(substitution(1)));
  }
  EXPECT_EQ(RC_LIB_NULL_CURSOR, wcread(nullptr, nullptr, 1, 0));
  EXPECT_EQ(0, close(o));
  // A library of sequential access answers the end-of-data note.
  lib->pdi->access |= 0x10;
  MemberOpen *s = opened(MEMBER_OPEN_INPUT, "pages");
  lib->pdi->access &= ~0x10u;
  buffers(s, 1);
  char c = 0;
  EXPECT_EQ(int32_t{RC_NO_SUBSTITUTION}, read_page(s, 4, &c));
  EXPECT_EQ(0, read_page(s, 3, &c));
  EXPECT_EQ('C', c);
}

TEST_F(PageOperations, EveryBufferPinnedRefusesARead) {
  write_member("pinned", 2);
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "pinned");
  buffers(o, 1);
  o->wclf->pinned = o->wclf->buffers;
  WCBC *b = nullptr;
  EXPECT_EQ(RC_LIB_ALL_PINNED, wcread(o->wclf, &b, 1, 0));
  o->wclf->pinned = 0;
  ASSERT_EQ(0, wcread(o->wclf, &b, 1, 0));
  EXPECT_EQ(1, b->pins);
  ASSERT_EQ(0, wcread(o->wclf, &b, 1, 0));
  EXPECT_EQ(2, b->pins);  // the same block, pinned twice
  b->pins = 0;
}

// A page already in a buffer is handed back from that buffer, one pin per
// read, and every read leaves the file's semaphores free for the next one,
// in both disk schemes and whichever resident page comes next.
TEST_F(PageOperations, ResidentPagesAreHandedOutAgainWithTheFileLocksFree) {
  constexpr int64_t kPages = 5;
  write_member("resident", kPages);
  for (uint32_t scheme : {0u, 0x80u}) {
    SCOPED_TRACE(scheme);
    MemberOpen *o = opened(MEMBER_OPEN_INPUT | scheme, "resident");
    buffers(o, kPages);
    WCPF *f = o->wclf->wcpf;
    std::vector<WCBC *> first(kPages + 1);
    for (int64_t p = 1; p <= kPages; ++p) {
      ASSERT_EQ(0, wcread(o->wclf, &first[p], p, 0));
      --first[p]->pins;
    }
    for (int round = 1; round <= 3; ++round) {
      for (int64_t p : {int64_t{3}, int64_t{1}, kPages, int64_t{2}, int64_t{4}}) {
        WCBC *b = nullptr;
        ASSERT_EQ(0, wcread(o->wclf, &b, p, 0));
        EXPECT_EQ(first[p], b);
        EXPECT_EQ(round, b->pins);
        EXPECT_EQ(p, b->page);
        EXPECT_EQ(page_byte(p), b->data[0]);
        EXPECT_EQ(page_byte(p), b->data[kTestPage - 1]);
        EXPECT_EQ(nullptr, f->file_lock.holder);
        EXPECT_EQ(nullptr, f->page_lock.holder);
        EXPECT_EQ(0, wtstid(&f->file_lock, nullptr));
      }
    }
    for (int64_t p = 1; p <= kPages; ++p) first[p]->pins = 0;
    // A page past the end is still refused after the hits.
    char c = 0;
    EXPECT_EQ(RC_LIB_PAST_END, read_page(o, kPages + 1, &c));
    EXPECT_EQ(nullptr, f->file_lock.holder);
    EXPECT_EQ(0, close(o));
  }
}

TEST_F(PageOperations, ReservingCountsThePageBeforeOrAfterItsWrite) {
  MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, "reserve");
  buffers(o, 2);
  WCPF *f = o->wclf->wcpf;
  const std::string staged = member_path("reserve.zyn7bdat.lck");
  WCBC *b = nullptr;
  ASSERT_EQ(0, wcrsrv(o->wclf, &b, 0));
  EXPECT_EQ(1, b->page);
  EXPECT_EQ(1, f->page_count);  // counted before anything is written
  EXPECT_EQ(1, b->pins);
  EXPECT_EQ(512, size_of(staged));  // the header alone
  --b->pins;
  ASSERT_EQ(0, wcrsrv(o->wclf, &b, 1));  // written at once
  EXPECT_EQ(2, b->page);
  EXPECT_EQ(2, f->page_count);
  EXPECT_EQ(0u, b->flags & WCBC_DIRTY);
  EXPECT_EQ(kTestHeader + 2 * kTestPage, size_of(staged));
  --b->pins;
  EXPECT_EQ(0, close(o));
  // An input open reserves nothing.
  MemberOpen *in = opened(MEMBER_OPEN_INPUT, "reserve");
  buffers(in, 1);
  EXPECT_EQ(RC_LIB_NO_AUTHORITY, wcrsrv(in->wclf, &b, 0));
  EXPECT_EQ("MYLIB.RESERVE.DATA", member_text_of(substitution(0)));
  EXPECT_EQ(std::string(1, '\0'), substitution(1));
  EXPECT_EQ(RC_LIB_NO_AUTHORITY, wcforce(in->wclf, nullptr));
}

// The flag letter of each WCIO line recorded.
std::string trace_letters() {
  std::string letters;
  for (const std::string &line : developer_lines()) {
    const size_t at = line.find(" flag: ");
    if (at != std::string::npos && at + 7 < line.size()) letters += line[at + 7];
  }
  return letters;
}

TEST_F(PageOperations, TracedFilesGetAWcioLinePerPageTransfer) {
  MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, "traced");
  buffers(o, 1);
  VC_GCB *g = vc_gcb();
  developer_lines().clear();
  VcTraceWriters writers{record_developer};
  vc_swap_trace_writers(&writers);
  g->wcio_trace = 1;
  o->wclf->wcpf->status |= WCPF_STATUS_TRACED;
  WCBC *b = nullptr;
  const int32_t reserved = wcrsrv(o->wclf, &b, 1);  // reserved and written at once
  if (b) --b->pins;
  reserve_pages(o, 1);
  const int32_t forced = wcforce(o->wclf, nullptr);
  char c = 0;
  const int32_t read = read_page(o, 1, &c);  // its buffer went to page 2: read again
  g->wcio_trace = 0;
  vc_swap_trace_writers(&writers);
  EXPECT_EQ(0, reserved);
  EXPECT_EQ(0, forced);
  EXPECT_EQ(0, read);
  EXPECT_EQ("GFFR", trace_letters());
}

TEST_F(PageOperations, ForceWritesTheHeaderEvenWithNothingDirty) {
  write_member("header", 1);
  const std::string path = member_path("header.zyn7bdat");
  MemberOpen *o = opened(MEMBER_OPEN_UPDATE, "header");
  // Spoil the stored member name behind the open's back.
  {
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(92);
    io.write("XXXXXX", 6);
  }
  ASSERT_EQ(0, wcforce(o->wclf, nullptr));
  const std::string bytes = zyntest::read_file(path);
  EXPECT_EQ("header", bytes.substr(92, 6));
  EXPECT_EQ(0, close(o));
}

TEST_F(PageOperations, TruncationCutsTheFileAndDropsThePagesBeyond) {
  write_member("trunc", 5);
  const std::string path = member_path("trunc.zyn7bdat");
  MemberOpen *o = opened(MEMBER_OPEN_UPDATE, "trunc");
  buffers(o, 4);
  for (int64_t p = 1; p <= 4; ++p) {
    char c = 0;
    ASSERT_EQ(0, read_page(o, p, &c));
  }
  EXPECT_EQ(0, wctrunc(o->wclf, 9));  // more than there are: nothing changes
  EXPECT_EQ(std::to_string(kTestHeader + 5 * kTestPage), stat_size(path));
  ASSERT_EQ(0, wctrunc(o->wclf, 2));
  EXPECT_EQ(std::to_string(kTestHeader + 2 * kTestPage), stat_size(path));
  EXPECT_EQ(2, header_page_count(path));
  for (WCBC *b = o->wclf->wcpf->age_head; b; b = b->age_next) EXPECT_LE(b->page, 2);
  char c = 0;
  EXPECT_EQ(RC_LIB_PAST_END, read_page(o, 3, &c));
  ASSERT_EQ(0, wctrunc(o->wclf, 0));
  EXPECT_EQ(std::to_string(kTestHeader), stat_size(path));
  EXPECT_EQ(0, header_page_count(path));
  for (WCBC *b = o->wclf->wcpf->age_head; b; b = b->age_next) EXPECT_EQ(0, b->page);
  EXPECT_EQ(RC_INVALID_VALUE, wctrunc(o->wclf, -1));
  EXPECT_EQ(0, close(o));
  // A member of no pages opens again.
  MemberOpen *in = opened(MEMBER_OPEN_INPUT, "trunc");
  EXPECT_EQ(0, in->request.page_count);
}

TEST_F(PageOperations, BuffersGrowAndAllThatCanBePickedAreFreed) {
  write_member("bufs", 1);
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "bufs");
  WCPF *f = o->wclf->wcpf;
  int64_t optional = 3;
  ASSERT_EQ(0, wccnob(o->wclf, 2, &optional));
  EXPECT_EQ(3, optional);  // made beyond the two asked for
  EXPECT_EQ(5, f->buffer_total);
  WCBC *held = nullptr;
  ASSERT_EQ(0, wcread(o->wclf, &held, 1, 0));  // pinned: cannot be picked
  optional = 0;
  ASSERT_EQ(0, wccnob(o->wclf, 0, &optional));
  EXPECT_EQ(1, f->buffer_total);
  EXPECT_EQ(held, f->age_head);
  EXPECT_EQ(nullptr, held->age_next);
  --held->pins;
  EXPECT_EQ(0, wccnob(o->wclf, -1, nullptr));
  EXPECT_EQ(0, f->buffer_total);
  EXPECT_EQ(RC_INVALID_VALUE, wccnob(o->wclf, INT64_MAX, &(optional = 1)));
}

TEST_F(PageOperations, ModeChanges) {
  write_member("modes", 1);
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "modes");
  EXPECT_EQ(0, wcreopn(o->wclf, MEMBER_OPEN_INPUT));  // unchanged
  ASSERT_EQ(0, wcreopn(o->wclf, MEMBER_OPEN_UPDATE));
  WCPF *f = o->wclf->wcpf;
  EXPECT_EQ(uint32_t{MEMBER_OPEN_UPDATE}, f->omode);
  EXPECT_EQ(1, f->update_opens);
  EXPECT_EQ(0, f->input_opens);
  buffers(o, 1);
  reserve_pages(o, 1, 2);
  ASSERT_EQ(0, wcreopn(o->wclf, MEMBER_OPEN_INPUT));
  EXPECT_EQ(uint32_t{MEMBER_OPEN_INPUT}, f->omode);
  EXPECT_EQ(1, f->input_opens);
  bool ok = false;
  EXPECT_EQ("8192 4096 AP", python_pages(member_path("modes.zyn7bdat"), &ok));  // written on the way back
  EXPECT_EQ(0, close(o));
}

TEST_F(PageOperations, OtherEnginesKeepTheirHeadersAndModes) {
  LibraryNameEntry *v6 = nullptr, *seq = nullptr;
  ASSERT_EQ(0, assign("OLDLIB", dir.mkdir("old"), "ZYNEB   ", 0, &v6));
  ASSERT_EQ(0, assign("SEQLIB", dir.mkdir("seq"), "ZYNV7SEQ", 0, &seq));
  // The 144-byte header of the older engine, and pages behind it.
  write_member("old", 3, 0, v6);
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "old", "DATA    ", v6);
  ASSERT_NE(nullptr, o->wclf);
  EXPECT_EQ(3, o->request.page_count);
  EXPECT_EQ(kTestPage, o->request.page_size);
  buffers(o, 1);
  char c = 0;
  ASSERT_EQ(0, read_page(o, 3, &c));
  EXPECT_EQ('C', c);
  EXPECT_EQ(0, std::string(zyntest::read_file(dir.path() + "/old/old.zsd01"), 0, 3).compare("ZYN"));
  EXPECT_EQ(0, close(o));
  // A sequential engine reads past the header's count through the scheme,
  // and changes no input open to update.
  write_member("s", 2, 0, seq);
  MemberOpen *s = opened(MEMBER_OPEN_INPUT, "s", "DATA    ", seq);
  ASSERT_NE(nullptr, s->wclf);
  buffers(s, 1);
  EXPECT_EQ(RC_LIB_PAST_END, read_page(s, 3, &c));
  EXPECT_EQ(RC_LIB_NO_MODE_CHANGE, wcreopn(s->wclf, MEMBER_OPEN_UPDATE));
  ASSERT_EQ(0, wcreopn(s->wclf, MEMBER_OPEN_INPUT));  // from the start again
  ASSERT_EQ(0, read_page(s, 2, &c));
  EXPECT_EQ('B', c);
  EXPECT_EQ(0, close(s));
}

TEST_F(PageOperations, OutputReopenedForUpdateCommitsItsDirtyPagesFirst) {
  MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, "commit");
  buffers(o, 4);
  reserve_pages(o, 3);  // dirty in memory only
  ASSERT_EQ(0, wcreopn(o->wclf, MEMBER_OPEN_UPDATE));
  EXPECT_EQ(zyntest::names_in(lib_dir), std::vector<std::string>{"commit.zyn7bdat"});
  bool ok = false;
  EXPECT_EQ("8192 4096 ABC", python_pages(member_path("commit.zyn7bdat"), &ok));
  char c = 0;
  ASSERT_EQ(0, read_page(o, 3, &c));
  EXPECT_EQ('C', c);
  reserve_pages(o, 1);
  EXPECT_EQ(0, close(o));
  EXPECT_EQ("8192 4096 ABCD", python_pages(member_path("commit.zyn7bdat"), &ok));
}

// The page cipher of slot 46 installed for a test.
class EncipheredMembers : public PageOperations {
 protected:
  void SetUp() override {
    PageOperations::SetUp();
    slot_ = &v_global_gcb_anchor->message_vector->slot[kMvPageCipher];
    saved_ = *slot_;
    *slot_ = reinterpret_cast<void *>(&zyncorva_page_cipher);
  }
  void TearDown() override {
    zyncorva_page_cipher_fails(0);
    *slot_ = saved_;
    PageOperations::TearDown();
  }
  MemberOpen *enciphered_output(const std::string &name) {
    MemberOpen *o = request(MEMBER_OPEN_OUTPUT, name);
    memcpy(o->request.enc_marker, "YZBENC01", 8);
    o->passwords[0] = {2, 0x1234ABCDu, 0};
    EXPECT_EQ(0, open(o));
    return o;
  }
  void **slot_ = nullptr;
  void *saved_ = nullptr;
};

TEST_F(EncipheredMembers, PagesAreEncipheredOnDiskAndReadBackPlain) {
  MemberOpen *o = enciphered_output("secret");
  ASSERT_NE(nullptr, o->wclf);
  EXPECT_TRUE(o->wclf->wcpf->flags & WCPF_ENCIPHERED);
  buffers(o, 1);
  reserve_pages(o, 3);
  ASSERT_EQ(0, close(o));
  write_member("plain", 3);
  bool ok = false;
  EXPECT_EQ("8192 4096 ABC", python_pages(member_path("plain.zyn7bdat"), &ok));
  const std::string stored = python_pages(member_path("secret.zyn7bdat"), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(std::string("8192 4096 ").size() + 3, stored.size());
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(page_byte(static_cast<int64_t>(i) + 1), stored[10 + i]) << stored;

  MemberOpen *in = opened(MEMBER_OPEN_INPUT, "secret");
  EXPECT_EQ(0, memcmp(in->request.enc_marker, "YZBENC01", 8));
  EXPECT_EQ(2, in->passwords[0].kind);
  EXPECT_EQ(0x1234ABCDu, in->passwords[0].code);
  EXPECT_EQ(0, in->passwords[1].kind);
  buffers(in, 2);
  std::string seen;
  for (int64_t p = 1; p <= 3; ++p) {
    char c = 0;
    ASSERT_EQ(0, read_page(in, p, &c));
    seen += c;
  }
  EXPECT_EQ("ABC", seen);
}

TEST_F(EncipheredMembers, APageTheCipherRefusesStaysDirtyUntilItIsWritten) {
  MemberOpen *o = enciphered_output("refused");
  ASSERT_NE(nullptr, o->wclf);
  buffers(o, 2);
  reserve_pages(o, 1);
  constexpr int32_t kRefused = RC_LIB_BAD_PASSWORD;  // as a cipher refusing its key might answer
  zyncorva_page_cipher_fails(kRefused);
  EXPECT_EQ(kRefused, wcforce(o->wclf, nullptr));
  EXPECT_EQ(kRefused, wcforce(o->wclf, nullptr));  // not forgotten
  EXPECT_TRUE(o->wclf->wcpf->age_head->flags & WCBC_DIRTY || o->wclf->wcpf->age_tail->flags & WCBC_DIRTY);
  zyncorva_page_cipher_fails(0);
  EXPECT_EQ(0, wcforce(o->wclf, nullptr));
  EXPECT_EQ(kTestHeader + kTestPage, size_of(member_path("refused.zyn7bdat.lck")));
}

// The request the cipher saw, and its bytes once the call returned.
PageCipherRequest *g_seen = nullptr;
uint32_t g_code_seen = 0;
int32_t recording_cipher(PageCipherRequest *r) {
  g_seen = r;
  g_code_seen = r->codes[0];
  return zyncorva_page_cipher(r);
}

TEST_F(EncipheredMembers, TheCodesHandedToTheCipherAreWipedAfterTheCall) {
  MemberOpen *o = enciphered_output("wiped");
  ASSERT_NE(nullptr, o->wclf);
  *slot_ = reinterpret_cast<void *>(&recording_cipher);
  char page[kTestPage] = {}, out[kTestPage] = {};
  uint8_t after[sizeof(PageCipherRequest)];
  g_seen = nullptr;
  const int32_t rc = vvcencrypt(o->wclf, 1, page, out, 0);
  // Read at once, before anything else can use that stack: even an
  // assertion's comparison is a call whose frame may cover the request.
  const volatile uint8_t *left = reinterpret_cast<const volatile uint8_t *>(g_seen);
  if (left)
    for (size_t i = 0; i < sizeof after; ++i) after[i] = left[i];
  ASSERT_EQ(0, rc);
  ASSERT_NE(nullptr, left);
  EXPECT_EQ(0x1234ABCDu, g_code_seen);
  EXPECT_EQ(std::vector<uint8_t>(sizeof after, 0), std::vector<uint8_t>(after, after + sizeof after));
}

TEST_F(EncipheredMembers, PagesPassUnchangedWhereTheCipherHasNothingToDo) {
  *slot_ = reinterpret_cast<void *>(&recording_cipher);
  MemberOpen *o = enciphered_output("passing");
  MemberOpen *p = opened(MEMBER_OPEN_OUTPUT, "open");
  ASSERT_TRUE(o->wclf && p->wclf);
  std::string page(kTestPage, 'x'), out(kTestPage, '-');
  g_seen = nullptr;
  EXPECT_EQ(0, vvcencrypt(p->wclf, 1, page.data(), out.data(), 0));  // not enciphered
  EXPECT_EQ(std::string(kTestPage, '-'), out);
  o->wclf->wcpf->status |= 0x1000;  // pages pass the cipher unchanged
  EXPECT_EQ(0, vvcencrypt(o->wclf, 1, page.data(), out.data(), 0));
  EXPECT_EQ(page, out);
  EXPECT_EQ(nullptr, g_seen);
  o->wclf->wcpf->status &= ~0x1000u;
  EXPECT_EQ(0, vvcencrypt(o->wclf, 1, page.data(), out.data(), 0));
  EXPECT_NE(nullptr, g_seen);
  EXPECT_NE(page, out);
}

TEST_F(PageOperations, AFailedPageWriteStaysDirtyAndKeepsFailing) {
  write_member("broken", 1);
  MemberOpen *o = opened(MEMBER_OPEN_UPDATE, "broken");
  buffers(o, 2);
  reserve_pages(o, 1);
  fail_writes(o, 1, EIO, true);
  const int32_t first = wcforce(o->wclf, nullptr);
  EXPECT_EQ(RC_LIB_HOST_FAILURE, first);
  EXPECT_EQ(first, wcforce(o->wclf, nullptr));  // not forgotten
  heal_writes();
  EXPECT_EQ(0, wcforce(o->wclf, nullptr));
}

TEST_F(PageOperations, DiscardingAReadOrAnUpdateNeverRemovesTheMember) {
  write_member("kept", 1);
  for (uint32_t mode : {MEMBER_OPEN_INPUT, MEMBER_OPEN_UPDATE}) {
    MemberOpen *o = opened(mode, "kept");
    EXPECT_EQ(0, close(o, MEMBER_CLOSE_DISCARD));
    EXPECT_EQ(kTestHeader + kTestPage, size_of(member_path("kept.zyn7bdat"))) << mode;
  }
}

TEST_F(PageOperations, AnOutputWhoseFirstPageFailsIsDroppedAndItsCloseSaysSo) {
  MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, "lost");
  buffers(o, 1);
  reserve_pages(o, 1);
  fail_writes(o, 1, EIO, true);
  EXPECT_EQ(RC_LIB_HOST_FAILURE, wcforce(o->wclf, nullptr));
  heal_writes();
  EXPECT_EQ(RC_LIB_FILE_FAILED, wcforce(o->wclf, nullptr));  // the file failed for good
  EXPECT_EQ("MYLIB.LOST.DATA", member_text_of(substitution(0)));
  char c = 0;
  EXPECT_EQ(RC_LIB_FILE_FAILED, read_page(o, 1, &c));
  EXPECT_EQ(RC_LIB_WRITE_FAILURES, close(o));
  EXPECT_TRUE(zyntest::names_in(lib_dir).empty());
}

TEST_F(PageOperations, AFailedFileRefusesNewOpensUntilItsLastClose) {
  write_member("failing", 1);
  MemberOpen *a = opened(MEMBER_OPEN_INPUT, "failing");
  a->wclf->wcpf->status |= WCPF_STATUS_FAILED;  // as a failed device call leaves it
  MemberOpen *b = request(MEMBER_OPEN_INPUT, "failing");
  EXPECT_EQ(RC_LIB_FILE_FAILED, open(b));
  EXPECT_EQ("MYLIB.FAILING.DATA", member_text_of(substitution(0)));
  EXPECT_EQ(nullptr, b->wclf);
  EXPECT_EQ(RC_LIB_FILE_FAILED, wcreopn(a->wclf, MEMBER_OPEN_UPDATE));
  EXPECT_EQ(RC_LIB_FILE_FAILED, wctrunc(a->wclf, 0));
  int64_t optional = 0;
  EXPECT_EQ(RC_LIB_FILE_FAILED, wccnob(a->wclf, 1, &optional));
  EXPECT_EQ(0, close(a));
  MemberOpen *again = opened(MEMBER_OPEN_INPUT, "failing");
  EXPECT_NE(nullptr, again->wclf);
}

TEST_F(PageOperations, AFullDiskStopsReservingAndAnInterruptedWriteIsRetried) {
  write_member("disk", 1);
  MemberOpen *o = opened(MEMBER_OPEN_UPDATE, "disk");
  buffers(o, 2);
  fail_writes(o, 1, EINTR);  // the header write, interrupted once
  EXPECT_EQ(0, wcforce(o->wclf, nullptr));
  EXPECT_EQ(2, seam().writes);
  reserve_pages(o, 1);
  fail_writes(o, 1, EINTR);  // one interrupted write, then the disk works
  EXPECT_EQ(0, wcforce(o->wclf, nullptr));
  heal_writes();
  EXPECT_EQ(kTestHeader + 2 * kTestPage, size_of(member_path("disk.zyn7bdat")));
  reserve_pages(o, 1);
  fail_writes(o, 1, ENOSPC, true);
  EXPECT_EQ(RC_LIB_DISK_FULL, wcforce(o->wclf, nullptr));
  WCBC *b = nullptr;
  EXPECT_EQ(RC_LIB_DISK_FULL, wcrsrv(o->wclf, &b, 0));
  heal_writes();
  // The member keeps its pages: nothing beyond the failed append was cut.
  EXPECT_EQ(kTestHeader + 2 * kTestPage, size_of(member_path("disk.zyn7bdat")));
  // A header write that finds the disk full.
  write_member("head", 1);
  MemberOpen *h = opened(MEMBER_OPEN_UPDATE, "head");
  fail_writes(h, 1, ENOSPC, true);
  EXPECT_EQ(RC_LIB_DISK_FULL, wcforce(h->wclf, nullptr));
  heal_writes();
}

// The disk fills while new pages wait in the buffers, with pages before
// them on disk and more to come: no page is lost or comes back with other
// bytes, the member grows again once there is room, and every page reads
// back before and after the close.
TEST_F(PageOperations, PagesBufferedWhenTheDiskFillsAreKeptUntilThereIsRoom) {
  struct Case {
    const char *name;
    int error;         // 0: a short write
    int fail_at;       // the first failing host write after the member's first pages
  };
  const Case cases[] = {{"nospace", ENOSPC, 1}, {"quota", EDQUOT, 2}, {"short", 0, 1}, {"later", ENOSPC, 3}};
  constexpr int64_t kPages = 14;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_member(c.name, 2);
    MemberOpen *o = opened(MEMBER_OPEN_UPDATE, c.name);
    buffers(o, 3);
    // New pages are handed out in order and filled with their pattern.
    auto add = [&](int64_t page) -> int32_t {
      WCBC *b = nullptr;
      if (int32_t rc = wcrsrv(o->wclf, &b, 0)) return rc;
      EXPECT_EQ(page, b->page) << "no page number is handed out twice";
      memset(b->data, page_byte(b->page), kTestPage);
      b->flags |= WCBC_DIRTY;
      --b->pins;
      return 0;
    };
    int64_t next = 3;
    for (; next <= 6; ++next) ASSERT_EQ(0, add(next));
    fail_writes(o, c.fail_at, c.error, true);
    int32_t refused = 0;
    for (int tries = 0; tries < 8 && !refused; ++tries)
      if ((refused = add(next)) == 0) ++next;
    ASSERT_EQ(RC_LIB_DISK_FULL, refused);
    EXPECT_EQ(RC_LIB_DISK_FULL, add(next)) << "no page is added while the disk is full";
    // Every page of the member reads back right or the read fails; the
    // newest pages are still in their buffers and read back.
    for (int64_t page = 1; page < next; ++page) {
      SCOPED_TRACE(page);
      char byte = 0;
      const int32_t rc = read_page(o, page, &byte);
      if (rc == 0) EXPECT_EQ(page_byte(page), byte);
      else EXPECT_EQ(RC_LIB_DISK_FULL, rc);
      if (page == next - 1) {
        EXPECT_EQ(0, rc);
      }
    }
    heal_writes();
    for (; next <= kPages; ++next) ASSERT_EQ(0, add(next));
    for (int64_t page = 1; page <= kPages; ++page) {
      SCOPED_TRACE(page);
      char byte = 0;
      ASSERT_EQ(0, read_page(o, page, &byte));
      EXPECT_EQ(page_byte(page), byte);
    }
    ASSERT_EQ(0, close(o));
    const std::string path = member_path(std::string(c.name) + ".zyn7bdat");
    EXPECT_EQ(kPages, header_page_count(path));
    EXPECT_EQ(kTestHeader + kPages * kTestPage, size_of(path));
    bool ok = false;
    std::string expected;
    for (int64_t page = 1; page <= kPages; ++page) expected += page_byte(page);
    EXPECT_EQ(std::to_string(kTestHeader) + " " + std::to_string(kTestPage) + " " + expected, python_pages(path, &ok));
    EXPECT_TRUE(ok);
  }
}

// A page reserved and written at once that meets the full disk is not
// counted; written later, it is, and the next page comes after it.
TEST_F(PageOperations, APageWrittenAtOnceCountsFromTheWriteThatTakesIt) {
  write_member("atonce", 1);
  MemberOpen *o = opened(MEMBER_OPEN_UPDATE, "atonce");
  buffers(o, 2);
  fail_writes(o, 1, ENOSPC, true);
  WCBC *b = nullptr;
  ASSERT_EQ(RC_LIB_DISK_FULL, wcrsrv(o->wclf, &b, 1));
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(2, b->page);
  EXPECT_EQ(1, o->wclf->wcpf->header->page_count);
  char byte = 0;
  EXPECT_EQ(RC_LIB_PAST_END, read_page(o, 2, &byte));
  heal_writes();
  --b->pins;
  ASSERT_EQ(0, wcforce(o->wclf, nullptr));
  EXPECT_EQ(2, o->wclf->wcpf->header->page_count);
  WCBC *c = nullptr;
  ASSERT_EQ(0, wcrsrv(o->wclf, &c, 0));
  EXPECT_EQ(3, c->page);
  --c->pins;
  ASSERT_EQ(0, close(o));
  EXPECT_EQ(3, header_page_count(member_path("atonce.zyn7bdat")));
}

// A last close whose pages the disk still refuses fails, and the header
// it leaves counts only pages the file holds, also when pages after a
// lost one were written.
TEST_F(PageOperations, ALastCloseOnAFullDiskCountsOnlyPagesOnDisk) {
  write_member("lost", 2);
  MemberOpen *o = opened(MEMBER_OPEN_UPDATE, "lost");
  buffers(o, 4);
  reserve_pages(o, 3);  // pages 3 to 5, only in buffers
  WCBC *five = vc_find_page(o->wclf->wcpf->tree_root, 5);
  ASSERT_NE(nullptr, five);
  ASSERT_EQ(0, wcforce(o->wclf, five));
  // Pages find the disk full; the header, rewritten in place, goes out.
  seam() = SeamFaults{};
  seam().fd = static_cast<HC_FCB *>(o->wclf->wcpf->file_handle)->fd;
  zyn::extio::hx_host_calls().write = [](int fd, const void *data, size_t length) -> ssize_t {
    if (fd == seam().fd && length == kTestPage) {
      errno = ENOSPC;
      return -1;
    }
    return ::write(fd, data, length);
  };
  EXPECT_EQ(RC_LIB_DISK_FULL, close(o));
  heal_writes();
  const std::string path = member_path("lost.zyn7bdat");
  EXPECT_EQ(2, header_page_count(path));
  MemberOpen *in = opened(MEMBER_OPEN_INPUT, "lost");
  buffers(in, 1);
  char byte = 0;
  EXPECT_EQ(RC_LIB_PAST_END, read_page(in, 3, &byte));
  ASSERT_EQ(0, read_page(in, 2, &byte));
  EXPECT_EQ(page_byte(2), byte);
  EXPECT_EQ(0, close(in));
}

}  // namespace
}  // namespace libiotest
