// The library I/O control block in a booted supervisor: what start-up left
// in it, and the options that write into it (SEQENGINE, BLKSIZE, FAILTYPE,
// WCDEBUG, SETBUFFERPOOLS) with the WCIO trace line.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base_gcb.h"
#include "developer_lines.h"
#include "extio_host.h"
#include "extio_services.h"
#include "libio_datarep.h"
#include "libio_debug.h"
#include "libio_host.h"
#include "libio_services.h"
#include "log_lines.h"
#include "memory_gcb.h"
#include "options_services.h"
#include "rc_options.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "tasks_tcb.h"

namespace {

// An option record holding `text` as a character option's value.
struct OptionText {
  // Owns the bytes that `record` points at. Short strings are usually kept inside the string
  // object, so a copied or moved OptionText could leave its record pointing into the old one;
  // build it in place and keep it alive for the whole option call.
  std::string text;
  WYR_CALLBACK record{};
  explicit OptionText(std::string value) : text(std::move(value)) {
    record.value.text = text.data();
    record.value_length = static_cast<int32_t>(text.size());
  }
};

// The block as it was before the test, put back after it.
class ControlBlock : public ::testing::Test {
 protected:
  // A plain structure copy: pointers in the block come back as they were, but whatever they point
  // at is not copied.
  VC_GCB saved{};
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    saved = *vc_gcb();
  }
  // Covers nothing outside the block. Tests that change other state, such as the shutdown flag or
  // the trace writers, have to put that back themselves.
  void TearDown() override { *vc_gcb() = saved; }
};

TEST_F(ControlBlock, WhatStartUpLeaves) {
  const VC_GCB *g = vc_gcb();
  ASSERT_NE(nullptr, g);
  // Seven bytes are compared, so the zero after the six letters counts as well.
  EXPECT_EQ(0, memcmp("VC_GCB", g->eye_catcher, 7));
  const DataRep native = native_data_rep();
  EXPECT_EQ(0, memcmp(native.bytes, g->native_rep, kDataRepBytes));
  // The first byte of the representation holds its own size.
  EXPECT_EQ(kDataRepBytes, g->native_rep[0]);
  EXPECT_EQ(3, g->native_rep[kDataRepAlignment]);
  for (MemoryPool *p : {g->pdi_pool, g->wcpf_pool, g->run_pool, g->header_pool, g->wclf_pool, g->bcb_pool})
    EXPECT_NE(nullptr, p);
  // Random and sequential access start from the same seven numbers. BufferTunables repeats this
  // array, so a changed default has to be changed in both places.
  const int64_t defaults[7] = {12288, 2, 4, 32768, 2, 4, 2};
  EXPECT_EQ(0, memcmp(defaults, g->rand_tunables, sizeof defaults));
  EXPECT_EQ(0, memcmp(defaults, g->seq_tunables, sizeof defaults));
  // The expected limit is computed from the supervisor's own memory limit, so the check holds
  // whatever memory size the harness booted with.
  EXPECT_EQ(vc_buffer_limit(v_global_gcb_anchor->vm_gcb->mem_limit), g->buffer_mem_limit);
  const hc_state *s = hc_host_state();
  ASSERT_NE(nullptr, s);
  EXPECT_NE(nullptr, s->lkmgr);
  EXPECT_NE(nullptr, s->work_lock_pool);
  // One instance per kernel: the library side's load is the host layer's.
  EXPECT_EQ(s->lkmgr, static_cast<void *>(v_global_gcb_anchor->host_extio_block->lock_manager));
}

// The services of destination 2 answer the same representation and compare
// two under the mask.
extern "C" int32_t wzxdevq_DEST_2_2(uint8_t *area, int32_t reserved);
extern "C" int32_t wzxrdif_DEST_2_10(const uint8_t *a, const uint8_t *b, const uint8_t *mask);

TEST_F(ControlBlock, TheDataRepresentationServices) {
  uint8_t rep[kDataRepBytes] = {};
  ASSERT_EQ(0, wzxdevq_DEST_2_2(rep, 0));
  EXPECT_EQ(0, memcmp(vc_gcb()->native_rep, rep, kDataRepBytes));
  uint8_t other[kDataRepBytes];
  memcpy(other, rep, sizeof other);
  // The same difference is judged twice: the mask hides it, and a null mask compares the bytes in
  // full and reports it.
  other[3] = 0x55;  // outside the mask
  EXPECT_EQ(0, wzxrdif_DEST_2_10(rep, other, WC_UHB_mask));
  EXPECT_NE(0, wzxrdif_DEST_2_10(rep, other, nullptr));
  other[kDataRepByteOrder] ^= 3;
  EXPECT_NE(0, wzxrdif_DEST_2_10(rep, other, WC_UHB_mask));
  // Flipping the same two bits again restores the byte. Byte 3 still differs, so the last
  // comparison has two masked differences to ignore at once.
  other[kDataRepByteOrder] ^= 3;
  other[15] ^= 0x0F;  // the low nibble of byte 15 is outside it too
  EXPECT_EQ(0, wzxrdif_DEST_2_10(rep, other, WC_UHB_mask));
}

TEST_F(ControlBlock, SimpleOptions) {
  VC_GCB *g = vc_gcb();
  struct Case {
    const char *value;
    const char *engine;
  };
  // The rows run in order on one block. Names are upper-cased, blank-padded and cut to eight
  // characters, so "averylongname" gives "AVERYLON"; the empty value then leaves that name
  // standing, which is why the last row expects it again.
  const Case engines[] = {{"zynv6seq", "ZYNV6SEQ"}, {"e7", "E7      "}, {"averylongname", "AVERYLON"}, {"", "AVERYLON"}};
  for (const Case &c : engines) {
    OptionText o(c.value);
    EXPECT_EQ(0, vc_seqengine(&o.record));
    EXPECT_EQ(c.engine, std::string(g->seq_engine, 8)) << c.value;
  }
  // Here the `engine` member carries the expected FAILTYPE text. Unlike SEQENGINE, an empty value
  // blanks the field instead of keeping the previous one.
  const Case fails[] = {{"abc", "ABC     "}, {"toolongvalue", "TOOLONGV"}, {"", "        "}};
  for (const Case &c : fails) {
    OptionText o(c.value);
    EXPECT_EQ(0, vc_failtype(&o.record));
    EXPECT_EQ(c.engine, std::string(g->fail_type, 8)) << c.value;
  }
  WYR_CALLBACK number{};
  number.value.number = 65536;
  EXPECT_EQ(0, vc_blksize(&number));
  EXPECT_EQ(65536, g->blksize);
  int marker = 0;
  EXPECT_EQ(0, vcsxrtn(&marker));
  // The block now holds the address of a local variable, which is harmless just because TearDown
  // puts the old pointer back as soon as the test body ends.
  EXPECT_EQ(&marker, g->name_edit_routine);
}

std::string option_text(const char *name) {
  char buffer[64];
  char *value = buffer;
  int32_t length = sizeof buffer;
  if (wyrcget(name, static_cast<int32_t>(strlen(name)), 0, 0, 0, &value, &length, nullptr) < 0 || !value) return "<none>";
  return std::string(value, static_cast<size_t>(length));
}
double option_number(const char *name) {
  // If the call stores nothing, -1 comes back, which differs from both the 0 and the 1 that
  // DebugSwitches expects.
  double v = -1;
  wyrnget(name, static_cast<int32_t>(strlen(name)), 0, 0, 0, &v, nullptr);
  return v;
}

TEST_F(ControlBlock, DebugSwitches) {
  VC_GCB *g = vc_gcb();
  struct Case {
    const char *value;
    uint64_t before, after;
    bool traced;        // ZYNTRACE set to ",c"
    bool suffix_kept;   // STSUFFIX left as it was
  };
  // Most rows drop the bits they started with: "(LIMIT 5)" turns 0x2 into 0. GENERIC adds its bit
  // to the 0x4 already there, while READ1 with LOOKAHEAD, like a list of unknown words, changes
  // neither the bits nor ZYNTRACE.
  const Case cases[] = {
      {"(SEQ)", 0x1, WCDEBUG_SEQ, true, false},
      {"OFF", 0xFF, 0, true, false},
      {"GENERIC", 0x4, 0x4 | WCDEBUG_GENERIC, true, false},
      {"(SEQ ALL)", 0, WCDEBUG_ALL, true, false},
      {"(RAND STSUFFIX)", 0, WCDEBUG_RAND, true, true},
      {"(WCOPEN WCREAD CHECK_STRUCTS)", 0x1, 0x8000 | 0x20000 | WCDEBUG_CHECK_STRUCTS, true, false},
      {"(READ1 LOOKAHEAD=7)", 0x2, 0x2, false, false},
      {"(nonsense seq)", 0x2, 0x2, false, false},  // neither is a keyword (case matters)
      {"BUF_POOLS", 0x2, 0, true, false},
      {"(LIMIT 5)", 0x2, 0, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // Both options outlive a case, so they are set to known values first; otherwise a result could
    // be left over from the row before.
    ASSERT_EQ(0, wyrcset("ZYNTRACE", 8, 0, 0, 0x8000001, "b", 1, nullptr));
    ASSERT_EQ(0, wyrnset("STSUFFIX", 8, 0, 0, 0, 1, nullptr));
    g->wcdebug_bits = c.before;
    OptionText o(c.value);
    EXPECT_EQ(0, vc_wcdebug(&o.record));
    EXPECT_EQ(c.after, g->wcdebug_bits);
    EXPECT_EQ(c.traced ? ",c" : "b", option_text("ZYNTRACE"));
    EXPECT_EQ(c.suffix_kept ? 1.0 : 0.0, option_number("STSUFFIX"));
  }
  // These are read after the whole table has run: the lookahead of 7 comes from the seventh row
  // and has to survive the three rows that follow it.
  EXPECT_EQ(7, g->lookahead);
  EXPECT_EQ(5, g->limit);
  EXPECT_EQ(2u, g->read1_flag & 2);
}

TEST_F(ControlBlock, DebugValuesThatAreNotNumbers) {
  zyntest::LogLineCapture capture;
  // A bad value still answers 0, so the log line is the sole sign of failure. The expected lines
  // stand in the order of these values; "(I_AM)" fails because it names no file.
  const char *values[] = {"(LOOKAHEAD=x)", "(LIMIT y)", "(I_AM)"};
  for (const char *v : values) {
    OptionText o(v);
    EXPECT_EQ(0, vc_wcdebug(&o.record)) << v;
  }
  EXPECT_EQ((std::vector<std::string>{"WCDEBUG: Bad lookahead value.", "WCDEBUG: Bad arguments to WCDEBUG.",
                                      "WCDEBUG: Couldn't create I_AM file."}),
            zyntest::log_lines());
}

// I_AM makes the file, without truncating one that is there, through the
// path walker: root's own link is followed (to a file it leaves as it is), a
// FIFO at the name is never waited on; WAIT_FOR returns once every file
// exists, and at shutdown.
TEST_F(ControlBlock, DebugFilesMadeAndAwaited) {
  zyntest::ScratchDir dir;
  zyntest::LogLineCapture capture;
  const std::string made = dir / "made";
  const std::string kept = dir.write("kept", "keep me");
  const std::string outside = dir.write("outside", "untouched");
  const std::string link = dir / "link";
  ASSERT_EQ(0, symlink(outside.c_str(), link.c_str()));
  // One name is new and one already has contents, both given with an equals sign; the link and the
  // FIFO below use a blank, so both separators are covered.
  for (const std::string &f : {made, kept}) {
    OptionText o("(I_AM=" + f + ")");
    EXPECT_EQ(0, vc_wcdebug(&o.record));
  }
  struct stat st;
  EXPECT_EQ(0, stat(made.c_str(), &st));
  EXPECT_EQ("keep me", zyntest::read_file(kept));
  OptionText through_link("(I_AM " + link + ")");
  EXPECT_EQ(0, vc_wcdebug(&through_link.record));
  EXPECT_EQ("untouched", zyntest::read_file(outside));
  // Captured lines add up over the test, so the list must be empty here for the one line expected
  // later to belong to the FIFO.
  EXPECT_EQ(std::vector<std::string>{}, zyntest::log_lines());
  const std::string fifo = dir / "fifo";
  // A blocking open of a FIFO for writing waits until a reader appears, so a plain open would hang
  // the test here.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  OptionText at_fifo("(I_AM " + fifo + ")");
  EXPECT_EQ(0, vc_wcdebug(&at_fifo.record)) << "no reader: the open does not wait";
  EXPECT_EQ((std::vector<std::string>{"WCDEBUG: Couldn't create I_AM file."}), zyntest::log_lines());

  OptionText present("(WAIT_FOR=" + made + " " + kept + ")");
  EXPECT_EQ(0, vc_wcdebug(&present.record));
  TaskManagerBlock *tm = v_global_gcb_anchor->task_block;
  const int64_t saved = tm->shutdown_pending;
  // The file awaited next is not created by anything, so without the pending shutdown the wait
  // would have no way to end.
  tm->shutdown_pending = 1;
  // The slash binds tighter than the plus signs, so the path is built first and then placed
  // between the two pieces of text.
  OptionText missing("(WAIT_FOR " + dir / "never" + ")");
  EXPECT_EQ(0, vc_wcdebug(&missing.record));
  // The flag lives in the task block, which the fixture does not restore. The check before it is
  // an EXPECT, so this line is reached even when that check fails.
  tm->shutdown_pending = saved;
}

TEST_F(ControlBlock, BufferTunables) {
  VC_GCB *g = vc_gcb();
  const int64_t defaults[7] = {12288, 2, 4, 32768, 2, 4, 2};
  struct Case {
    const char *value;
    int32_t rc;
    int64_t rand[7], seq[7];
  };
  // A zero or a non-number uses up its position and leaves the default there: in "1K x 0" the 1K
  // becomes 1024 and the next two stay 2 and 4. A list that ends before seven numbers, such as
  // "(SEQ 1 2 3)", answers RC_OPTION_END_OF_TEXT but keeps the three it read. Unknown words
  // between lists are skipped, and keywords may be in lower case.
  const Case cases[] = {
      {"(RAND 16384 0 8 65536 0 8 4)", RC_OPTION_REPLACED, {16384, 2, 8, 65536, 2, 8, 4}, {12288, 2, 4, 32768, 2, 4, 2}},
      {"(SEQ 1 2 3)", RC_OPTION_END_OF_TEXT, {12288, 2, 4, 32768, 2, 4, 2}, {1, 2, 3, 32768, 2, 4, 2}},
      {"(seq 1K x 0 1 1 1 1 junk rand 5 5 5 5 5 5 5)", RC_OPTION_REPLACED, {5, 5, 5, 5, 5, 5, 5},
       {1024, 2, 4, 1, 1, 1, 1}},
      {"", RC_OPTION_REPLACED, {12288, 2, 4, 32768, 2, 4, 2}, {12288, 2, 4, 32768, 2, 4, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // Both sets are reset for each case, because rows also check that the kind they do not name
    // stays at its defaults.
    memcpy(g->rand_tunables, defaults, sizeof defaults);
    memcpy(g->seq_tunables, defaults, sizeof defaults);
    OptionText o(c.value);
    EXPECT_EQ(c.rc, vc_setbufferpools(&o.record));
    EXPECT_EQ(0, memcmp(c.rand, g->rand_tunables, sizeof c.rand));
    EXPECT_EQ(0, memcmp(c.seq, g->seq_tunables, sizeof c.seq));
  }
}

using libiotest::developer_lines;
using libiotest::record_developer;

TEST_F(ControlBlock, TheWcioLineOfTracedFiles) {
  VC_GCB *g = vc_gcb();
  // The list is a static shared by the whole program, so lines from earlier tests have to be
  // dropped first.
  developer_lines().clear();
  VcTraceWriters writers{record_developer};
  vc_swap_trace_writers(&writers);
  WCPF file{};
  // Library and type are blank-padded fields with their lengths kept beside them. The trace line
  // uses those lengths, giving WORK.CLASS.DATA without the padding.
  memcpy(file.member_ref.entry.lib_name, "WORK    ", 8);
  memcpy(file.member_ref.name, "CLASS", 5);
  file.member_ref.name_len = 5;
  memcpy(file.member_ref.type, "DATA    ", 8);
  file.lib_name_len = 4;
  file.type_len = 4;
  WCLF open{};
  memcpy(open.trace_name, "MAIN    ", 8);
  open.trace_name_len = 4;
  open.trace_number = 3;
  g->wcio_trace = 0;
  file.status = WCPF_STATUS_TRACED;
  vc_wcio_trace(&open, &file, nullptr, 12, 'R');   // the switch is off
  g->wcio_trace = 1;
  file.status = 0;
  vc_wcio_trace(&open, &file, nullptr, 12, 'R');   // the file is not traced
  file.status = WCPF_STATUS_TRACED;
  // The flag differs from the 'R' of the two silent calls, so the expected line can come from this
  // call alone. The null buffer is printed as 00000000.
  vc_wcio_trace(&open, &file, nullptr, 12, '1');
  // Swapping again with the same structure puts the earlier writers back before the local
  // structure goes out of scope.
  vc_swap_trace_writers(&writers);
  EXPECT_EQ((std::vector<std::string>{"WCIO:Task MAIN Operio  WORK.CLASS.DATA-3(page  12) flag: 1 addr: 00000000"}),
            developer_lines());
}

}  // namespace
