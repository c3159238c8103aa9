// Opening and closing host files through the file extension: the option
// checks and their order, the public part of the open file, the locks each
// mode and disposition take (seen in /proc/locks and by another process),
// the host routines' positioning, truncation and error codes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "fxfil_io_fixture.h"
#include "lkmgr_fixture.h"

namespace fxfiltest {
namespace {

using lkmgrtest::Holder;
using lkmgrtest::proc_locks;

TEST_F(FxfilIoTest, RefusedOptionsAnswerTheirCodeInOrderAndLeaveNothingHeld) {
  const std::string path = dir.write("data", "x\n");
  struct Case {
    const char *what;
    FxfilOpenOptions o;
    TKStatus expected;
  };
  auto with = [](auto change) {
    FxfilOpenOptions o = options(FXFIL_MODE_INPUT);
    change(o);
    return o;
  };
  // Two cases break two fields at once to pin the order of the checks. Mode 9 with buffered 7 must
  // answer FXFIL_E_MODE, so the mode is judged before buffering; format 5 with keep 3 must answer
  // FXFIL_E_RECORD_FORMAT, so the format is judged before keep. A record length of -1 or INT64_MAX
  // comes back as TK_E_NOMEM and not as an option code.
  const Case cases[] = {
      {"mode", with([](auto &o) { o.mode = 4; }), FXFIL_E_MODE},
      {"mode before buffered", with([](auto &o) { o.mode = 9, o.buffered = 7; }), FXFIL_E_MODE},
      {"buffered", with([](auto &o) { o.buffered = 2; }), FXFIL_E_BUFFERED},
      {"record length overflowing the buffers", with([](auto &o) { o.record_length = INT64_MAX; }), TK_E_NOMEM},
      {"negative record length", with([](auto &o) { o.record_length = -1; }), TK_E_NOMEM},
      {"record format", with([](auto &o) { o.record_format = 5; }), FXFIL_E_RECORD_FORMAT},
      {"record format 2 has no routines", with([](auto &o) { o.record_format = 2; }), FXFIL_E_RECORD_FORMAT},
      {"format before keep", with([](auto &o) { o.record_format = 5, o.keep = 3; }), FXFIL_E_RECORD_FORMAT},
      {"keep", with([](auto &o) { o.keep = 2; }), FXFIL_E_KEEP},
      {"disposition", with([](auto &o) { o.disposition = 5; }), FXFIL_E_DISPOSITION},
      {"caller's buffers with variable records", with([](auto &o) { o.flags = FXFIL_OPEN_CALLER_BUFFERS; }),
       FXFIL_E_OPTIONS},
      {"variable records of no bytes", with([](auto &o) { o.record_length = 0; }), FXFIL_E_OPTIONS},
  };
  for (const Case &c : cases) {
    TKStatus st = 0;
    EXPECT_EQ(open(path, c.o, &st), nullptr) << c.what;
    EXPECT_EQ(st, c.expected) << c.what << std::hex << " got " << st;
  }
  // Nothing of the refused opens is still held: an exclusive open works and
  // the lock manager knows no file.
  EXPECT_EQ(fx->lkmgr->nodes, nullptr);
  FxfilOpenOptions o = options(FXFIL_MODE_INPUT);
  o.disposition = FXFIL_DISP_EXCLUSIVE;
  FxfilFile *f = must_open(path, o);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fxfilclose(f), TK_OK);
  EXPECT_EQ(fx->lkmgr->nodes, nullptr);
}

TEST_F(FxfilIoTest, PathsAndMissingArguments) {
  FxfilOpenOptions o = options(FXFIL_MODE_OUTPUT);
  TKStatus st = -1;
  // One character over the limit. The leading slash makes the path absolute, so the current
  // directory adds nothing to its length.
  std::u32string longest(FXFIL_PATH_MAX + 1, U'a');
  longest[0] = U'/';
  EXPECT_EQ(fxfilopen(fx, longest.data(), static_cast<int64_t>(longest.size()), &o, nullptr, nullptr, nullptr, &st),
            nullptr);
  EXPECT_EQ(st, FXFIL_E_PATH_LONG);
  const std::u32string p = K(dir / "a");
  // A null path, a length of 0 or -5 and null options each give no file but TK_OK, so a caller
  // must test the pointer and not only the status. Setting st to -1 before each call shows that
  // the call itself wrote TK_OK.
  st = -1;
  EXPECT_EQ(fxfilopen(fx, nullptr, 3, &o, nullptr, nullptr, nullptr, &st), nullptr);
  EXPECT_EQ(st, TK_OK);
  st = -1;
  EXPECT_EQ(fxfilopen(fx, p.data(), 0, &o, nullptr, nullptr, nullptr, &st), nullptr);
  EXPECT_EQ(st, TK_OK);
  st = -1;
  EXPECT_EQ(fxfilopen(fx, p.data(), -5, &o, nullptr, nullptr, nullptr, &st), nullptr);
  EXPECT_EQ(st, TK_OK);
  st = -1;
  EXPECT_EQ(fxfilopen(fx, p.data(), static_cast<int64_t>(p.size()), nullptr, nullptr, nullptr, nullptr, &st), nullptr);
  EXPECT_EQ(st, TK_OK);
  EXPECT_EQ(fxfilopen(fx, p.data(), static_cast<int64_t>(p.size()), &o, nullptr, nullptr, nullptr, nullptr), nullptr);
  // The options ask for output, which creates a missing file, so its absence shows that the calls
  // above gave up before creating anything.
  EXPECT_FALSE(access((dir / "a").c_str(), F_OK) == 0);
  EXPECT_EQ(fxfilclose(nullptr), FXFIL_E_NO_OBJECT);

  struct Missing {
    std::string path;
    uint32_t flags;
    TKStatus expected;
  } missing[] = {
      {dir / "none", 0, FXFIL_E_NOTFOUND},
      {dir / "nodir/x", 0, FXFIL_E_NOTFOUND},
      {"$FXFIL_TEST_UNSET_VARIABLE/x", FXFIL_OPEN_EXPANDED, FXFIL_E_NOTFOUND},
  };
  for (const Missing &m : missing) {
    FxfilOpenOptions in = options(FXFIL_MODE_INPUT);
    in.flags = m.flags;
    st = -1;
    EXPECT_EQ(open(m.path, in, &st), nullptr) << m.path;
    EXPECT_EQ(st, m.expected) << m.path << std::hex << " got " << st;
  }
}

TEST_F(FxfilIoTest, ThePublicPartHoldsWhatWasAskedFor) {
  FxfilOpenOptions o = options(FXFIL_MODE_UPDATE, FXFIL_RECFM_VARIABLE, 100, 1);
  o.keep = 1;
  o.disposition = FXFIL_DISP_SHARED;
  for (int i = 0; i < FXFIL_TERMINATOR_CHARS; ++i) o.terminator[i] = U'A' + (i % 26);
  o.terminator_length = 40;
  const std::u32string tag = U"my tag";
  const std::u32string p = K(dir / "pub");
  TKStatus st = -1;
  FxfilFile *f = fxfilopen(fx, p.data(), static_cast<int64_t>(p.size()), &o, nullptr, jnl.journal(), tag.data(), &st);
  ASSERT_NE(f, nullptr) << std::hex << st;
  EXPECT_EQ(f->tag, TK_TAG);
  EXPECT_EQ(std::u32string(f->tag_text), tag);
  EXPECT_EQ(std::u32string(f->path, f->path_length), p);
  EXPECT_EQ(f->mode, FXFIL_MODE_UPDATE);
  EXPECT_EQ(f->buffered, 0u) << "update is always unbuffered";
  EXPECT_EQ(f->record_length, 100);
  EXPECT_EQ(f->keep, 1u);
  EXPECT_EQ(f->disposition, FXFIL_DISP_SHARED);
  EXPECT_EQ(f->terminator_length, FXFIL_TERMINATOR_CHARS);
  // 31 % 26 is 5, so this is U'F'. The letters start again at index 26, and a copy that stopped
  // there would fail here.
  EXPECT_EQ(f->terminator[31], U'A' + 5);
  EXPECT_EQ(f->close, fxfilclose);
  EXPECT_EQ(f->read, skfxf_read_rvar);
  EXPECT_EQ(f->write, skfxf_write_rvar);
  EXPECT_EQ(f->flush, bkfxf_flush);
  for (void *slot : f->empty4) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(f->empty15, nullptr);
  int64_t record = 0, position = 7, byte = 0;
  EXPECT_EQ(f->position2record(f, &position, &record), FXFIL_E_UNSUPPORTED);
  EXPECT_EQ(f->record2position(f, &record, &position), FXFIL_E_UNSUPPORTED);
  EXPECT_EQ(f->position2byte(f, &position, &byte), TK_OK);
  EXPECT_EQ(byte, 7);
  // The file keeps the attached pointer, as f->journal shows, so this journal must outlive the
  // close at the end of the test.
  zyntest::RecordingJournal other;
  EXPECT_EQ(f->attachjnl(f, other.journal()), TK_OK);
  EXPECT_EQ(f->journal, other.journal());
  EXPECT_EQ(f->attachjnl(nullptr, other.journal()), FXFIL_E_NO_OBJECT);
  EXPECT_EQ(f->close(f), TK_OK);
}

TEST_F(FxfilIoTest, RoutinesFollowRecordFormatBufferingAndCallersBuffers) {
  // Besides the format, two things pick the routines. Turning buffering off selects the r variants
  // and bkfxf_flush. Caller's buffers select the r variants too, but the file is still buffered
  // and keeps skfxf_flush. The three rows of format 4 show this: buffered, buffered with the flag,
  // and unbuffered.
  struct Case {
    uint32_t format, buffered, flags;
    FxfilReadOp read;
    FxfilWriteOp write;
    FxfilFileOp flush;
  } cases[] = {
      {0, 1, 0, skfxf_read_var, skfxf_write_var, skfxf_flush},
      {3, 0, 0, skfxf_read_rvar, skfxf_write_rvar, bkfxf_flush},
      {1, 1, 0, skfxf_read_bin, skfxf_write_bin, skfxf_flush},
      {1, 1, FXFIL_OPEN_CALLER_BUFFERS, skfxf_read_rbin, skfxf_write_rbin, skfxf_flush},
      {1, 0, 0, skfxf_read_rbin, skfxf_write_rbin, bkfxf_flush},
      {4, 1, 0, skfxf_read_stream, skfxf_write_stream, skfxf_flush},
      {4, 1, FXFIL_OPEN_CALLER_BUFFERS, skfxf_read_rstream, skfxf_write_rstream, skfxf_flush},
      {4, 0, 0, skfxf_read_rstream, skfxf_write_rstream, bkfxf_flush},
  };
  for (const Case &c : cases) {
    FxfilOpenOptions o = options(FXFIL_MODE_OUTPUT, c.format, 64, c.buffered);
    o.flags = c.flags;
    FxfilFile *f = must_open(dir / "r", o);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->read, c.read) << c.format << " " << c.buffered;
    EXPECT_EQ(f->write, c.write) << c.format << " " << c.buffered;
    EXPECT_EQ(f->flush, c.flush) << c.format << " " << c.buffered;
    EXPECT_EQ(fxfilclose(f), TK_OK);
  }
}

// The lock each mode and disposition takes, as the host shows it, and
// whether the descriptor can read and write.
TEST_F(FxfilIoTest, EachDispositionTakesItsLock) {
  // Disposition 0 follows the mode: a read lock for input, a write lock for the others. 4 does the
  // same, except that input takes none. 1 takes no lock, 2 a read lock and 3 a write lock in every
  // mode. A record lock for reading needs a descriptor that can read, and one for writing a
  // descriptor that can write, so append and output under 2 and input under 3 open O_RDWR.
  struct Case {
    uint32_t mode, disposition;
    const char *lock;  // READ, WRITE or "" for none
    int access;
  } cases[] = {
      {FXFIL_MODE_APPEND, 0, "WRITE", O_WRONLY},  {FXFIL_MODE_APPEND, 1, "", O_WRONLY},
      {FXFIL_MODE_APPEND, 2, "READ", O_RDWR},     {FXFIL_MODE_APPEND, 3, "WRITE", O_WRONLY},
      {FXFIL_MODE_APPEND, 4, "WRITE", O_WRONLY},  {FXFIL_MODE_INPUT, 0, "READ", O_RDONLY},
      {FXFIL_MODE_INPUT, 1, "", O_RDONLY},        {FXFIL_MODE_INPUT, 2, "READ", O_RDONLY},
      {FXFIL_MODE_INPUT, 3, "WRITE", O_RDWR},     {FXFIL_MODE_INPUT, 4, "", O_RDONLY},
      {FXFIL_MODE_OUTPUT, 0, "WRITE", O_WRONLY},  {FXFIL_MODE_OUTPUT, 1, "", O_WRONLY},
      {FXFIL_MODE_OUTPUT, 2, "READ", O_RDWR},     {FXFIL_MODE_OUTPUT, 3, "WRITE", O_WRONLY},
      {FXFIL_MODE_OUTPUT, 4, "WRITE", O_WRONLY},  {FXFIL_MODE_UPDATE, 0, "WRITE", O_RDWR},
      {FXFIL_MODE_UPDATE, 1, "", O_RDWR},         {FXFIL_MODE_UPDATE, 2, "READ", O_RDWR},
      {FXFIL_MODE_UPDATE, 3, "WRITE", O_RDWR},    {FXFIL_MODE_UPDATE, 4, "WRITE", O_RDWR},
  };
  const std::string path = dir.write("locked", "data\n");
  for (const Case &c : cases) {
    FxfilOpenOptions o = options(c.mode);
    o.disposition = c.disposition;
    FxfilFile *f = must_open(path, o);
    ASSERT_NE(f, nullptr);
    const auto locks = proc_locks(path);
    if (*c.lock) {
      ASSERT_EQ(locks.size(), 1u) << c.mode << "/" << c.disposition << lkmgrtest::describe(locks);
      EXPECT_EQ(locks[0].type, c.lock) << c.mode << "/" << c.disposition;
    } else {
      EXPECT_TRUE(locks.empty()) << c.mode << "/" << c.disposition << lkmgrtest::describe(locks);
    }
    // F_GETFL returns the status flags together with the access mode. O_ACCMODE keeps only the
    // latter, so a flag such as O_APPEND does not upset the comparison.
    EXPECT_EQ(fcntl(f->host->descriptor, F_GETFL) & O_ACCMODE, c.access) << c.mode << "/" << c.disposition;
    EXPECT_EQ(fxfilclose(f), TK_OK);
    EXPECT_TRUE(proc_locks(path).empty()) << "released at close";
  }
}

TEST_F(FxfilIoTest, AFileLockedByAnotherProcessIsBusy) {
  const std::string path = dir.write("held", "data\n");
  {
    // The inner block ends this holder before the second one starts; its exclusive lock would
    // otherwise stand in the way of the shared one.
    Holder holder(path, true);
    ASSERT_TRUE(holder.ready());
    TKStatus st = 0;
    EXPECT_EQ(open(path, options(FXFIL_MODE_INPUT), &st), nullptr);
    EXPECT_EQ(st, FXFIL_E_BUSY);
    // An open that takes no lock does not ask for one either, so it succeeds even while the other
    // process holds its exclusive lock.
    FxfilOpenOptions no_lock = options(FXFIL_MODE_INPUT);
    no_lock.disposition = FXFIL_DISP_NONE;
    FxfilFile *f = must_open(path, no_lock);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fxfilclose(f), TK_OK);
  }
  Holder reader(path, false);
  ASSERT_TRUE(reader.ready());
  TKStatus st = 0;
  EXPECT_EQ(open(path, options(FXFIL_MODE_OUTPUT), &st), nullptr);
  EXPECT_EQ(st, FXFIL_E_BUSY);
  // The lock has to be won before the file is cut to nothing. If an output open truncated first,
  // this read would find an empty file although the open was refused.
  EXPECT_EQ(slurp(path), "data\n") << "a refused output open truncates nothing";
  FxfilFile *f = must_open(path, options(FXFIL_MODE_INPUT));
  ASSERT_NE(f, nullptr) << "shared locks coexist";
  EXPECT_EQ(fxfilclose(f), TK_OK);
}

TEST_F(FxfilIoTest, FilesAreCreatedReadWriteUnderTheMask) {
  // The mask belongs to the whole process, so it is set only around the open and restored before
  // the fatal check, which could leave the test early. Read and write for everyone, 0666, less 022
  // gives the 0644 expected below.
  const mode_t old = umask(022);
  FxfilFile *f = must_open(dir / "new", options(FXFIL_MODE_OUTPUT));
  umask(old);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fxfilclose(f), TK_OK);
  struct stat st;
  ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(FxfilIoTest, AppendWritesAtTheEndAndMarksOnlyAnEmptyFile) {
  const std::string path = dir.write("app", "first\n");
  // Each pass adds five bytes, "more" and its line end, first buffered and then unbuffered. No
  // mark appears in spite of the UTF-8 encoding, because the file already has content.
  for (uint32_t buffered : {1u, 0u}) {
    FxfilFile *f = must_open(path, options(FXFIL_MODE_APPEND, FXFIL_RECFM_VARIABLE, 80, buffered, NLS_CEI_UTF8, 20));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->write(f, "more", 4, nullptr, nullptr), TK_OK);
    EXPECT_EQ(fxfilclose(f), TK_OK);
  }
  EXPECT_EQ(slurp(path), "first\nmore\nmore\n");
  FxfilFile *f = must_open(dir / "empty", options(FXFIL_MODE_APPEND, FXFIL_RECFM_VARIABLE, 80, 1, NLS_CEI_UTF8, 20));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->write(f, "x", 1, nullptr, nullptr), TK_OK);
  EXPECT_EQ(fxfilclose(f), TK_OK);
  EXPECT_EQ(slurp(dir / "empty"), "\xEF\xBB\xBFx\n");
}

TEST_F(FxfilIoTest, NoteAndPointOnUnbufferedFilesOnly) {
  FxfilFile *b = must_open(dir / "b", options(FXFIL_MODE_OUTPUT));
  ASSERT_NE(b, nullptr);
  int64_t pos = 0;
  EXPECT_EQ(b->note(b, &pos), FXFIL_E_UNSUPPORTED);
  EXPECT_EQ(b->point(b, &pos, 0), FXFIL_E_UNSUPPORTED);
  EXPECT_EQ(fxfilclose(b), TK_OK);
  EXPECT_EQ(bkfxf_note(nullptr, &pos), FXFIL_E_NO_OBJECT);
  EXPECT_EQ(bkfxf_point(nullptr, &pos, 1), FXFIL_E_NO_OBJECT);

  for (uint32_t flags : {0u, FXFIL_OPEN_NO_BOM}) {
    FxfilOpenOptions o = options(FXFIL_MODE_OUTPUT, FXFIL_RECFM_VARIABLE, 80, 0, NLS_CEI_UTF8, 20);
    o.flags = flags;
    FxfilFile *f = must_open(dir / "u", o);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->write(f, "one", 3, nullptr, nullptr), TK_OK);
    EXPECT_EQ(f->note(f, &pos), TK_OK);
    const std::string mark = flags ? "" : "\xEF\xBB\xBF";
    // Three characters and a line end make 4, so the position is 7 with the mark and 4 without.
    EXPECT_EQ(pos, static_cast<int64_t>(mark.size() + 4));
    pos = 99;
    EXPECT_EQ(f->point(f, &pos, FXFIL_POINT_START), TK_OK);
    EXPECT_EQ(pos, 0);
    // Writing at offset 0 puts the mark down again, so the position afterwards is 7, and going
    // back 2 lands on the last letter of "two" at 5. "Z" and its line end then cover bytes 5 and
    // 6, which gives "twZ". Without the mark these offsets are 3 lower.
    EXPECT_EQ(f->write(f, "two", 3, nullptr, nullptr), TK_OK);
    pos = -2;
    EXPECT_EQ(f->point(f, &pos, FXFIL_POINT_RELATIVE), TK_OK);
    EXPECT_EQ(pos, static_cast<int64_t>(mark.size() + 2));
    EXPECT_EQ(f->write(f, "Z", 1, nullptr, nullptr), TK_OK) << "no mark in the middle";
    EXPECT_EQ(f->point(f, &pos, FXFIL_POINT_END), TK_OK);
    EXPECT_EQ(pos, static_cast<int64_t>(mark.size() + 4));
    // A target before the start of the file fails and sets pos to -1. The close still succeeds, so
    // the failed move does not spoil the open file.
    pos = -10;
    EXPECT_EQ(f->point(f, &pos, 0), FXFIL_E_FAILED);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(fxfilclose(f), TK_OK);
    EXPECT_EQ(slurp(dir / "u"), mark + "twZ\n") << flags;
  }
}

TEST_F(FxfilIoTest, Truncation) {
  const std::string path = dir.write("t", "0123456789");
  FxfilFile *in = must_open(path, options(FXFIL_MODE_INPUT));
  ASSERT_NE(in, nullptr);
  int64_t at = 4;
  EXPECT_EQ(in->truncate(in, &at), FXFIL_E_TRUNCATE_INPUT);
  EXPECT_EQ(fxfilclose(in), TK_OK);
  FxfilFile *up = must_open(path, options(FXFIL_MODE_UPDATE));
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->truncate(up, &at), TK_OK);
  EXPECT_EQ(slurp(path), "0123");
  at = -1;
  EXPECT_EQ(up->truncate(up, &at), TK_E_INVALID);
  EXPECT_EQ(fxfilclose(up), TK_OK);
  // The offset is still -1 here, so the answer shows that the missing file is noticed before the
  // bad offset.
  EXPECT_EQ(bkfxftruncate(nullptr, &at), FXFIL_E_NO_OBJECT);
}

// /dev/full takes no data: a buffered writer hears of it at close, an
// unbuffered one at once; a failed truncation is journaled.
TEST_F(FxfilIoTest, NoSpaceLeft) {
  FxfilOpenOptions o = options(FXFIL_MODE_OUTPUT, FXFIL_RECFM_VARIABLE, 80, 1);
  o.disposition = FXFIL_DISP_NONE;
  o.session_encoding = NLS_CEI_LATIN1;
  FxfilFile *f = must_open("/dev/full", o);
  ASSERT_NE(f, nullptr);
  // The record only reaches the buffer, so this succeeds; the device refuses it when the close
  // empties the buffer. A caller who ignores the status of the close would not hear of the lost
  // data.
  EXPECT_EQ(f->write(f, "abc", 3, nullptr, nullptr), TK_OK);
  EXPECT_EQ(fxfilclose(f), FXFIL_E_NOSPACE);

  o.buffered = 0;
  o.journal = jnl.journal();
  f = must_open("/dev/full", o);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->write(f, "abc", 3, nullptr, nullptr), FXFIL_E_NOSPACE);
  // An offset of 0 passes the check that refuses -1, so this failure comes from the host call and
  // is answered as FXFIL_E_OS.
  int64_t at = 0;
  EXPECT_EQ(f->truncate(f, &at), FXFIL_E_OS);
  EXPECT_TRUE(jnl.has_status(FXFIL_E_OS));
  EXPECT_EQ(jnl.reports.back().level, 4);
  EXPECT_EQ(fxfilclose(f), FXFIL_E_FAILED) << "the device cannot be synchronised";
}


// The extension the kernel loads opens files through its second slot.
TEST_F(FxfilIoTest, TheLoadedExtensionOpensFiles) {
  TKInstance *inst = h->load_extension(h, U"fxfil", 5, nullptr);
  ASSERT_NE(inst, nullptr);
  auto *loaded = reinterpret_cast<FxfilExtension *>(inst);
  ASSERT_NE(loaded->fxfilopen, nullptr);
  EXPECT_NE(loaded->fxfilopen, &fxfilopen) << "the object's own routine";
  FxfilOpenOptions o = options(FXFIL_MODE_OUTPUT, FXFIL_RECFM_VARIABLE, 80, 1, 0, 29);
  const std::u32string p = K(dir / "loaded");
  TKStatus st = -1;
  FxfilFile *f = loaded->fxfilopen(loaded, p.data(), static_cast<int64_t>(p.size()), &o, nullptr, nullptr, nullptr, &st);
  ASSERT_NE(f, nullptr) << std::hex << st;
  EXPECT_EQ(f->write(f, "line", 4, nullptr, nullptr), TK_OK);
  // Closing through the file's own slot reaches the routine of the loaded object, not the copy
  // linked into the test. It has to happen before the release below, while the instance that
  // opened the file is still held.
  EXPECT_EQ(f->close(f), TK_OK);
  EXPECT_EQ(slurp(dir / "loaded"), "line\n");
  inst->release(inst);
}

}  // namespace
}  // namespace fxfiltest
