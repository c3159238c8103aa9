// The memory reports: WMSNAP and its keywords, the pool list's figures and
// peaks, WMMARK and WMLEAK, the pool and allocation details, the snapshot
// dump, the monitor's forms and kernel pools read from their own records.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <sstream>

#include "qkrn.h"
#include "snapshot_fixture.h"

namespace memtest {
namespace {

// Checks the memory reports line by line against pools whose contents the test controls. Most
// tests allocate a known pattern, run a statement or call a dump entry, and compare the captured
// lines with figures worked out from the pool itself. The helpers at the top find lines by prefix
// and cut a pool's row into fields, so that a test can compare numbers instead of text. Later
// tests replace the snapshot services, list a pool while threads use it, and lay out kernel chunks
// by hand to give the block walk known sizes.
const std::vector<std::string> kHelp = {
    "WMSNAP statement options:",
    "-------------------------",
    "  WMSNAP;                  Lists all current pools",
    "  WMSNAP HELP;             Prints this help info",
    "  WMSNAP POOL \"hexpid\";    Prints lots of info on pool",
    "  WMSNAP ALLOC \"hexaddr\";  Prints lots of alloc info",
    "                           Hex addrs must be quoted",
};

bool has(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}
// rfind with position 0 can match only at the start of the line, so it works as a test for a
// prefix.
bool has_prefix(const std::vector<std::string> &lines, const std::string &prefix) {
  for (const std::string &l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}
// A missing line is recorded as a failure but the test goes on with an empty string, so callers
// have to cope with one, as row_of does with its length check.
std::string line_with(const std::vector<std::string> &lines, const std::string &prefix) {
  for (const std::string &l : lines)
    if (l.rfind(prefix, 0) == 0) return l;
  ADD_FAILURE() << "no line begins with " << prefix;
  return "";
}
// Runs of blanks count as one separator, so the padding of columns disappears and blank fields
// yield no word.
std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// One line of the pool list, by its fixed columns.
struct PoolRow {
  std::string flags, name;
  char kind = '?';
  // free, alloc and total are in bytes while isa and peak are in units of 1024: the kernel pool
  // below has a total of 8192 and a peak of 3 * 1024 that shows as 3.
  uint64_t isa = 0, osa = 0, free = 0, alloc = 0, total = 0, peak = 0, puddles = 0;
  std::string ocean;
};
// Fixed columns are the address at 0 to 15, the flags at 17 to 21, the kind at 23 and the name at
// 25 to 32. Eight figures separated by blanks follow from column 33.
PoolRow row_of(const std::vector<std::string> &lines, const MemoryPool *pool) {
  char address[17];
  snprintf(address, sizeof address, "%016lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pool)));
  PoolRow r;
  const std::string l = line_with(lines, address);
  // A short or missing line returns the default row, whose kind of '?' and zero figures then fail
  // the caller's comparisons.
  if (l.size() < 34) return r;
  r.flags = l.substr(17, 5);
  r.kind = l[23];
  r.name = l.substr(25, 8);
  // Only the part behind the name is split into words, because flags and names can hold blanks of
  // their own and would shift the count.
  auto w = words_of(l.substr(33));
  if (w.size() != 8) {
    ADD_FAILURE() << l;
    return r;
  }
  auto num = [](const std::string &s) { return std::strtoull(s.c_str(), nullptr, 10); };
  r.isa = num(w[0]);
  r.osa = num(w[1]);
  r.free = num(w[2]);
  r.alloc = num(w[3]);
  r.total = num(w[4]);
  r.peak = num(w[5]);
  r.puddles = num(w[6]);
  r.ocean = w[7];
  return r;
}

std::string quoted(const void *p) { return "\"" + hex_of(p) + "\""; }

TEST_F(Snapshots, EachKeywordGivesItsSection) {
  struct Case {
    std::vector<std::string> words;
    std::string first;  // the first line written, "" for none
  };
  // Anything not recognised ends in the help text: an unknown word, a keyword in lower case, or
  // one operand too many. The address operand may carry 0x and is echoed with a single 0x. DUMP
  // logs nothing here, as no WMSNAP file is open.
  const Case cases[] = {
      {{"WMSNAP"}, "Flags: D - Pool has debug enabled"},
      {{"WMSNAP", "HELP"}, kHelp[0]},
      {{"WMSNAP", "FOO"}, kHelp[0]},
      {{"WMSNAP", "help"}, kHelp[0]},
      {{"WMSNAP", "pool", "\"10\""}, kHelp[0]},
      {{"WMSNAP", "POOL", "\"10\"", "x"}, kHelp[0]},
      {{"WMSNAP", "IMAGES"}, "Image memory use:"},
      {{"WMSNAP", "OCEANS"}, "There are 4 oceans."},
      {{"WMSNAP", "DUMP"}, ""},
      {{"WMSNAP", "POOL", "\"0x10\""}, "ERROR: Pool 0x10 not found!"},
      {{"WMSNAP", "ALLOC", "\"abc\""}, "No information on allocation at 0xabc"},
  };
  for (const Case &c : cases) {
    auto lines = statement(c.words);
    if (c.first.empty()) {
      EXPECT_TRUE(lines.empty()) << c.words[1];
      continue;
    }
    ASSERT_FALSE(lines.empty()) << c.words.size();
    EXPECT_EQ(c.first, lines[0]) << c.words.back();
    // For help the whole text is compared, not just its first line.
    if (c.first == kHelp[0]) { EXPECT_EQ(kHelp, lines); }
  }
  // The lines go to the log of the running task's REB.
  statement({"WMSNAP", "HELP"});
  // log_rebs has collected entries since SetUp, so this covers the lines of all the cases above
  // too.
  for (const void *reb : log_rebs) EXPECT_EQ(&boot_reb_, reb);
}

TEST_F(Snapshots, PoolListShowsGrownPoolsWithTheirFigures) {
  MemoryPool *p = make(0, 0);
  std::vector<void *> blocks;
  // Two 900-byte blocks do not fit in a 1K puddle, so the repeated requests force the pool to
  // grow.
  for (int i = 0; i < 6; ++i) blocks.push_back(p->allocate(p, 900, 0));
  ASSERT_GE(p->puddle_count, 5u);
  MemoryPool *f = make(0, 64);
  std::vector<void *> cells;
  // 40 cells of 64 bytes are 2560 bytes, more than two 1K puddles can hold.
  for (int i = 0; i < 40; ++i) cells.push_back(f->allocate(f, 64, 0));
  ASSERT_GE(f->puddle_count, 3u);

  auto lines = statement({"WMSNAP"});
  const PoolRow r = row_of(lines, p);
  EXPECT_EQ("     ", r.flags);
  EXPECT_EQ('T', r.kind);
  EXPECT_EQ("TEST    ", r.name);
  EXPECT_EQ(1u, r.isa);
  EXPECT_EQ(p->puddle_count, r.puddles);
  EXPECT_EQ(puddle_bytes(p), r.total);
  EXPECT_EQ(r.total, r.free + r.alloc);
  // A lower bound, since 6 * 900 = 5400 leaves out the overhead that also counts as allocated.
  EXPECT_GE(r.alloc, 6u * 900);
  EXPECT_EQ("<2>", r.ocean) << "ordinary pools draw on TRNSIENT";
  const PoolRow before = row_of(lines, f);
  EXPECT_EQ("   F ", before.flags);
  EXPECT_EQ(puddle_bytes(f), before.total);
  EXPECT_EQ(before.total, before.free + before.alloc);

  // Freed cells count as free at their cell size.
  for (int i = 0; i < 3; ++i) f->free(f, cells[static_cast<size_t>(i)], 64, 0);
  lines = statement({"WMSNAP"});
  const PoolRow after = row_of(lines, f);
  // Three cells went back, so free rises by 3 * 64 = 192 while the total stays, as the puddles are
  // kept.
  EXPECT_EQ(before.free + 3 * 64, after.free);
  EXPECT_EQ(before.total, after.total);

  // The totals add up every pool's columns.
  uint64_t free = 0, alloc = 0, total = 0;
  // The rows come from the same listing as the totals line, so nothing can change between the two.
  // Walking all_pools also proves that each pool on the chain has a row, because line_with fails
  // for a missing one.
  for (MemoryPool *q = g()->all_pools; q; q = q->next_pool) {
    const PoolRow x = row_of(lines, q);
    free += x.free;
    alloc += x.alloc;
    total += x.total;
  }
  auto t = words_of(line_with(lines, "Totals:"));
  // The label and three sums.
  ASSERT_EQ(4u, t.size());
  EXPECT_EQ(std::to_string(free), t[1]);
  EXPECT_EQ(std::to_string(alloc), t[2]);
  EXPECT_EQ(std::to_string(total), t[3]);
  EXPECT_TRUE(has_prefix(lines, "Peak memory usage "));
  EXPECT_TRUE(has_prefix(lines, "Peak pool memory usage "));
}

// A no-free pool's free bytes are what is left of the puddle being carved.
TEST_F(Snapshots, NofreePoolShowsWhatIsLeftToCarve) {
  MemoryPool *p = make(WM_NOFRE, 0);
  ASSERT_NE(nullptr, p->allocate(p, 100, 0));
  ASSERT_NE(nullptr, p->allocate(p, 200, 0));
  const PoolRow r = row_of(statement({"WMSNAP"}), p);
  EXPECT_EQ("    N", r.flags);
  EXPECT_EQ(puddle_bytes(p), r.total);
  EXPECT_GE(r.alloc, 300u);
  // 100 + 200 bytes were asked for, so 300 to 363 is accepted, which leaves room for rounding but
  // not for counting the whole puddle as used.
  EXPECT_LT(r.alloc, 300u + 64) << "only the carved bytes are in use";
  EXPECT_EQ(r.total, r.free + r.alloc);
}

TEST_F(Snapshots, ListingResetsThePeaks) {
  MemoryPool *p = make(0, 0);
  // The block is freed before the first listing, so it can show only in the peak: 6000 / 1024 is 5
  // in whole units.
  void *big = p->allocate(p, 6000, 0);
  p->free(p, big, 6000, 0);
  auto first = statement({"WMSNAP"});
  EXPECT_GE(row_of(first, p).peak, 5u) << "the peak of the block given back";
  auto second = statement({"WMSNAP"});
  // A listing restarts the peak at what is in use at that moment, so the second one shows the
  // current figure.
  EXPECT_EQ(p->in_use / 1024, row_of(second, p).peak) << "nothing grew in between";
  void *again = p->allocate(p, 3000, 0);
  auto third = statement({"WMSNAP"});
  // 3000 / 1024 gives 2 in whole units. The block is still held here, so the peak must include it.
  EXPECT_GE(row_of(third, p).peak, 2u);
  p->free(p, again, 3000, 0);
  // The process's peaks: equal to the current figures once listed.
  auto w = words_of(line_with(second, "Peak memory usage "));
  ASSERT_EQ(8u, w.size());
  // Three title words come first, so word 3 is the peak, and the last word is the current figure.
  // The pool line has one title word more, which puts its peak at word 4.
  EXPECT_EQ(w[3], w[7]);
  w = words_of(line_with(second, "Peak pool memory usage "));
  ASSERT_EQ(10u, w.size());
  EXPECT_EQ(w[4], w[9]);
}

TEST_F(Snapshots, MarkThenLeakListsOnlyWhatCameLater) {
  EXPECT_TRUE(statement({"WMMARK"}).empty()) << "no debug allocation yet";
  EXPECT_TRUE(statement({"WMLEAK"}).empty());
  // The settings come before the first pool of the test, so that its pools and blocks get the
  // debug records that mark and leak read.
  settings("CHECK CALLERID");
  MemoryPool *a = make(0, 0);
  void *old_block = a->allocate(a, 40, 0);
  auto marked = statement({"WMMARK"});
  ASSERT_EQ(3u, marked.size());
  // The count and the thru number are separate figures: one pool is marked whatever value the
  // global pool counter has reached.
  EXPECT_EQ("NOTE: 1 pool (thru #" + std::to_string(g()->pool_counter) + ") marked.", marked[0]);
  EXPECT_EQ("NOTE: 1 allocation (thru #" + std::to_string(g()->alloc_serial) + ") marked.", marked[1]);
  EXPECT_EQ("", marked[2]);

  // One block and one pool are added after the mark. The block then has the latest allocation
  // serial and old_block the one before it, which the checks below rely on.
  void *new_block = a->allocate(a, 24, 0);
  MemoryPool *b = make(0, 0);
  auto leaks = statement({"WMLEAK"});
  char pool_head[96];
  snprintf(pool_head, sizeof pool_head, "Possible pool leak! Pool #%d (0x%08lx), Task: TEST",
           static_cast<int>(b->serial), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(b)));
  EXPECT_TRUE(has(leaks, pool_head));
  EXPECT_EQ(std::string(51, '-'), leaks.at(0));
  EXPECT_TRUE(has(leaks, "   Pool created by:"));
  char leak[96];
  // alloc_serial is read after the statement has run, so this match also requires that WMLEAK
  // itself takes no numbered allocation.
  snprintf(leak, sizeof leak, "Possible leak: Allocation #%d, address %08lx, length 24",
           static_cast<int>(g()->alloc_serial), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(new_block)));
  EXPECT_TRUE(has(leaks, leak));
  // The comma closes the number; without it the prefix for #1 would also match #12. The blank in
  // the next check does the same for the pool serial.
  EXPECT_FALSE(has_prefix(leaks, "Possible leak: Allocation #" + std::to_string(g()->alloc_serial - 1) + ","));
  EXPECT_FALSE(has_prefix(leaks, "Possible pool leak! Pool #" + std::to_string(a->serial) + " "));
  char in_pool[96];
  snprintf(in_pool, sizeof in_pool, "   In pool #%d (0x%08lx), Task: TEST", static_cast<int>(a->serial),
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(a)));
  EXPECT_TRUE(has(leaks, in_pool));

  a->free(a, new_block, 24, 0);
  // A second WMLEAK still measures from the same mark: the freed block is gone from the list and
  // the later pool is still on it.
  leaks = statement({"WMLEAK"});
  EXPECT_FALSE(has_prefix(leaks, "Possible leak:")) << "a freed allocation is no leak";
  EXPECT_TRUE(has(leaks, pool_head));
  a->free(a, old_block, 40, 0);
}

TEST_F(Snapshots, PoolAndAllocationDetails) {
  settings("CHECK");
  MemoryPool *a = make(WM_KEEPL, 0);
  // The percent sign is there to catch the tag being used as a format: "% o" is a valid conversion
  // for printf and would replace part of the text.
  vmtpool(a, "tag 100% of it");
  void *x = a->allocate(a, 40, 0);
  auto lines = statement({"WMSNAP", "POOL", quoted(a)});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Pool: " + hex_of(a) + "   Owner: Task TEST       Flags: WM_KEEPL", lines[0]);
  EXPECT_EQ("    Tag Line: tag 100% of it", lines.at(1));
  EXPECT_TRUE(has_prefix(lines, "    Sizes: " + std::to_string(a->initial_size / 1024) + "K ISA, "));
  const std::string free_line = line_with(lines, "    Free:  ");
  EXPECT_NE(std::string::npos, free_line.find("%) in ")) << free_line;
  // The opposite mistake, a percent sign doubled for a formatter that the text does not pass
  // through, would show up as two.
  EXPECT_EQ(std::string::npos, free_line.find("%%")) << free_line;
  const std::string alloc = line_with(lines, "    Alloc: 40 bytes (");
  // A single live block makes the average equal to its size, 40 / 1 = 40.
  EXPECT_TRUE(alloc.ends_with("%) in 1 drop (average size 40)")) << alloc;
  EXPECT_TRUE(has_prefix(lines, "    Overhead: "));
  EXPECT_TRUE(has(lines, "Current allocations:"));
  const std::string record = line_with(lines, hex_of(x) + ":  Length:     40   Overhead: ");
  EXPECT_NE(std::string::npos, record.find(" WM_KEEPL")) << record;

  lines = statement({"WMSNAP", "ALLOC", quoted(x)});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("0x" + hex_of(x) + ": Allocation #" + std::to_string(g()->alloc_serial) + ", length 40, flags: WM_KEEPL",
            lines[0]);

  MemoryPool *f = make(0, 48);
  // The same operand is accepted with 0x inside the quotes as well as without it.
  lines = statement({"WMSNAP", "POOL", "\"0x" + hex_of(f) + "\""});
  EXPECT_TRUE(has_prefix(lines, "    Fixed Pool: Req 48, Got "));
  a->free(a, x, 40, 0);
}

TEST_F(Snapshots, OceansImagesAndMap) {
  MemoryPool *p = make(0, 0);
  for (int i = 0; i < 3; ++i) p->allocate(p, 900, 0);
  auto lines = statement({"WMSNAP", "OCEANS"});
  ASSERT_GE(lines.size(), 3u);
  // The separator line holds one blank and is not empty.
  EXPECT_EQ(" ", lines[1]);
  EXPECT_TRUE(has_prefix(lines, "Ocean HOST(0) Size "));
  EXPECT_TRUE(has_prefix(lines, "Ocean THRDSAFE(3) Size "));
  EXPECT_TRUE(has_prefix(lines, "   ")) << "a lake line";

  lines = statement({"WMSNAP", "MAP"});
  int mine = 0;
  char head[40];
  snprintf(head, sizeof head, "PID %08lX  PUDDLE ADDR ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  for (const std::string &l : lines)
    if (l.rfind(head, 0) == 0) {
      ++mine;
      // A zero lake address would mean that no lake was found around the puddle.
      EXPECT_EQ(std::string::npos, l.find("LAKE ADDR 00000000")) << "every puddle lies in a lake: " << l;
    }
  // MAP gives one line per puddle, so the count must equal the pool's own.
  EXPECT_EQ(static_cast<int>(p->puddle_count), mine);

  struct Image {
    const char *name;
    uint64_t code[2], data[2];
  };
  // The second image has a blank name and no data range, so its line starts with eight blanks and
  // ends in zeros.
  static const Image kImages[] = {{"zyncorva", {0x1000, 0x2000}, {0x3000, 0x3400}}, {"        ", {0x5000, 0x6000}, {0, 0}}};
  VmSnapshotServices s{};
  // The walk starts with null, is handed the previous image each time and ends when null comes
  // back. Here that gives the first image, the second, then null.
  s.next_image = [](const void *image) -> const void * {
    if (!image) return &kImages[0];
    return image == &kImages[0] ? &kImages[1] : nullptr;
  };
  s.image_facts = [](const void *image, VmImageFacts *out) {
    auto *i = static_cast<const Image *>(image);
    memcpy(out->name, i->name, 8);
    out->code_start = i->code[0];
    out->code_end = i->code[1];
    out->data_start = i->data[0];
    out->data_end = i->data[1];
  };
  // This replaces the fixture's services for the rest of the test. The log lines still arrive,
  // because they go through the message vector.
  vm_set_snapshot_services(&s);
  lines = statement({"WMSNAP", "IMAGES"});
  const std::vector<std::string> expected = {"Image memory use:",
                                             "zyncorva T: 00001000:00002000  D: 00003000:00003400",
                                             "         T: 00005000:00006000  D: 00000000:00000000"};
  EXPECT_EQ(expected, lines);
}

TEST_F(Snapshots, DumpWritesEveryRecordKindToItsFile) {
  // Static, because the service functions below capture nothing and can reach only objects of
  // static lifetime. Its address serves both as the one task and as the one image.
  static struct {
    char stack[64];
  } task;
  VmSnapshotServices s{};
  s.next_task = [](void *t) -> void * { return t ? nullptr : &task; };
  s.task_facts = [](void *, VmTaskFacts *out) {
    out->stack_start = 0x10000;
    out->stack_end = 0x20000;
    memcpy(out->short_name, "MAIN    ", 8);
    out->pool = nullptr;
  };
  s.next_image = [](const void *i) -> const void * { return i ? nullptr : &task; };
  s.image_facts = [](const void *, VmImageFacts *out) {
    memcpy(out->name, "        ", 8);
    out->code_start = 0x400000;
    out->code_end = 0x401000;
  };
  s.open_output = [](void **file, const char name[8]) {
    files.push_back({std::string(name, 8), {}, false});
    *file = reinterpret_cast<void *>(files.size());
    return int32_t{0};
  };
  s.write_record = [](void *file, const char *bytes, int64_t length, int32_t) {
    files.at(reinterpret_cast<uintptr_t>(file) - 1).records.emplace_back(bytes, static_cast<size_t>(length));
    return int32_t{0};
  };
  // The odd close code makes it possible to tell that dumptable passes on the answer of the close.
  s.close_file = [](void *file) {
    files.at(reinterpret_cast<uintptr_t>(file) - 1).closed = true;
    return int32_t{0x1234};
  };
  vm_set_snapshot_services(&s);
  MemoryPool *p = make(WM_ZERO, 0);
  for (int i = 0; i < 3; ++i) p->allocate(p, 900, 0);

  EXPECT_EQ(0x1234, dumptable("SNAP"));
  ASSERT_EQ(1u, files.size());
  // The four-letter name reaches the open service padded with blanks to eight.
  EXPECT_EQ("SNAP    ", files[0].name);
  EXPECT_TRUE(files[0].closed);
  const auto &r = files[0].records;
  char stak[64];
  snprintf(stak, sizeof stak, "00010000 00020000 STAK %08lX MAIN     00000000",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&task)));
  // The tasks are written first and the images after them, so these two records have fixed
  // positions. The task's null pool prints as eight zeros.
  EXPECT_EQ(stak, r.at(0));
  EXPECT_EQ("00400000 00401000 TEXT O/S LOAD", r.at(1));
  char pool[24];
  snprintf(pool, sizeof pool, "%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  int puddles = 0, lakes = 0;
  std::string pool_line;
  for (const std::string &l : r) {
    auto w = words_of(l);
    // The fourth word of a PUDL record is the owning pool's address, which separates this pool's
    // puddles from those of other pools.
    if (w.size() > 3 && w[2] == "PUDL" && w[3] == pool) {
      ++puddles;
      EXPECT_EQ("--Z--T", w.at(4)) << l;
      EXPECT_EQ("TEST", w.at(5)) << l;
      // The first two words are a start and an end address, so a 1K puddle has them 1024 apart.
      EXPECT_EQ(std::strtoull(w[0].c_str(), nullptr, 16) + 1024, std::strtoull(w[1].c_str(), nullptr, 16)) << l;
    }
    if (w.size() > 2 && w[2] == "POOL" && w[0] == pool) pool_line = l;
    if (w.size() > 2 && w[2] == "LAKE") {
      ++lakes;
      EXPECT_TRUE(w.back() == "A" || w.back() == "F") << l;
    }
  }
  EXPECT_EQ(static_cast<int>(p->puddle_count), puddles);
  EXPECT_GE(lakes, 1);
  auto w = words_of(pool_line);
  ASSERT_GE(w.size(), 10u) << pool_line;
  EXPECT_EQ(std::strtoull(w[0].c_str(), nullptr, 16) + 336, std::strtoull(w[1].c_str(), nullptr, 16));
  EXPECT_EQ("--Z--T", w[3]);

  // An open that fails writes nothing; the statement answers 0 either way.
  s.open_output = [](void **, const char *) { return static_cast<int32_t>(RC_NOT_AVAILABLE); };
  // s is handed over again after the change, so the new open function counts whether the pointer
  // or a copy was kept.
  vm_set_snapshot_services(&s);
  EXPECT_EQ(0, dumptable("OTHER"));
  // Still the single file of the first dump, as the failed open added none.
  EXPECT_EQ(1u, files.size());
  EXPECT_TRUE(statement({"WMSNAP", "DUMP", "OTHER"}).empty());
}

TEST_F(Snapshots, DumpWithoutANameUsesTheWmsnapFile) {
  // With neither a name nor a WMSNAP file there is nowhere to write, and the answer is still 0.
  EXPECT_EQ(0, dumptable(nullptr));
  EXPECT_TRUE(wmsnap.records.empty());
  have_wmsnap = true;
  EXPECT_TRUE(statement({"WMSNAP", "DUMP"}).empty()) << "the records go to the file, not the log";
  EXPECT_FALSE(wmsnap.records.empty());
  EXPECT_FALSE(wmsnap.closed) << "the task manager's file stays open";
  EXPECT_TRUE(files.empty());
}

TEST_F(Snapshots, MonitorFormsWriteToTheDescriptor) {
  settings("CHECK");
  MemoryPool *a = make(0, 0);
  void *x = a->allocate(a, 40, 0);
  {
    // Each part has its own scratch file, so the output of one command cannot be taken for that of
    // another.
    DescriptorOutput out;
    EXPECT_EQ(0, vmsnap(out.fd()));
    auto lines = out.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("Flags: D - Pool has debug enabled", lines[0]);
    EXPECT_EQ("D    ", row_of(lines, a).flags);
  }
  {
    DescriptorOutput out;
    // This form takes the address without quotes, unlike the statement.
    std::string command = "pool " + hex_of(a);
    EXPECT_EQ(1, vmpoolinfo(command.c_str(), out.fd()));
    auto lines = out.lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ("---", lines[0]);
    EXPECT_EQ("---", lines.back());
    // After the loop, at is the index of the separator behind the puddle lines. With one puddle it
    // is 2: separators stand at 0, 2 and 4, the creator's label at 3 and the first allocation at
    // 5.
    size_t at = 1;
    for (const Puddle *d = a->puddles; d; d = d->next, ++at) {
      char l[64];
      snprintf(l, sizeof l, "%lx %8d", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(d->address)),
               static_cast<int>(d->length));
      EXPECT_EQ(l, lines.at(at));
    }
    EXPECT_EQ("---", lines.at(at));
    EXPECT_EQ("---", lines.at(at + 2)) << "after the creator's label";
    EXPECT_EQ(0u, lines.at(at + 3).rfind(hex_of(x) + "     40 ", 0)) << lines.at(at + 3);
  }
  {
    DescriptorOutput out;
    EXPECT_EQ(1, vmpoolinfo("pool 10", out.fd()));
    const std::vector<std::string> expected = {"---", "ERROR: Pool 0x10 not found!", "---"};
    EXPECT_EQ(expected, out.lines());
    DescriptorOutput empty;
    EXPECT_EQ(1, vmpoolinfo("poo", empty.fd())) << "a line too short to hold an address";
  }
  a->free(a, x, 40, 0);
}

// Lines of a listing kept in memory (the statement's log is one vector).
std::vector<std::string> listed;
// The text is taken by its length and not by a terminating null. The list is global because the
// line function is a plain pointer with no room for a target.
void keep(VmLineBuffer *, const char *line, int32_t length) { listed.emplace_back(line, static_cast<size_t>(length)); }

// A THRDSAFE pool's chains are counted under its own mutex while other
// threads allocate and free in it.
TEST_F(Snapshots, ListingAThrdsafePoolWhileThreadsUseIt) {
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 1024, 1024, static_cast<int32_t>(WM_THRDSAFE), &main_task_));
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      ++started;
      std::vector<std::pair<void *, uint64_t>> held;
      // Runs until told to stop, but at least 200 rounds, so a thread does real work even when the
      // listing finishes early.
      for (uint32_t i = 0; !stop || i < 200; ++i) {
        // Sizes run from 16 to 915 and differ between threads: in round 0 the three ask for 16,
        // 117 and 218 bytes.
        const uint64_t n = 16 + (i * 37 + static_cast<uint32_t>(t) * 101) % 900;
        if (void *b = vmalloc_handler(p, n, 0)) {
          memset(b, 0xA5, n);  // a chain read without the lock would follow this
          held.emplace_back(b, n);
        }
        // The oldest block is freed every third round, or whenever more than 40 are held, so
        // allocation and free stay mixed and a thread holds at most 41 blocks.
        if (held.size() > 40 || (i % 3 == 0 && !held.empty())) {
          vmfree_handler(p, held.front().first, held.front().second, 0);
          held.erase(held.begin());
        }
      }
      // Every block goes back before the thread ends, which the zero at the end of the test
      // depends on.
      for (auto &[b, n] : held) vmfree_handler(p, b, n, 0);
    });
  while (started < 3) std::this_thread::yield();
  for (int round = 0; round < 200; ++round) {
    // row_of takes the first line with the pool's address, so without this it would keep reading
    // the row of the first round.
    listed.clear();
    VmLineBuffer b;
    buffinit(&b, 0, keep);
    vmpoollist(&b);
    const PoolRow r = row_of(listed, p);
    // The sum below could not reveal a free figure larger than the total: alloc would wrap around
    // in 64 bits and the two would still add up.
    EXPECT_LE(r.free, r.total);
    EXPECT_EQ(r.total, r.free + r.alloc);
  }
  stop = true;
  for (auto &th : threads) th.join();
  listed.clear();
  VmLineBuffer b;
  buffinit(&b, 0, keep);
  vmpoollist(&b);
  EXPECT_EQ(0u, row_of(listed, p).alloc) << "everything given back";
  // The pool was created directly with wmtpc, so the test deletes it itself, after the threads
  // have ended.
  EXPECT_EQ(0, wmpoold(p));
}

TEST(SnapshotHex, AddressesAreReadLikeTheStatementWritesThem) {
  // Quotes, the x and other characters that are not hex digits are passed over, so "12-34" reads
  // as 0x1234, and text without digits gives 0. Seventeen digits still give a 64-bit value with
  // all bits set.
  const struct {
    const char *text;
    uint64_t value;
  } cases[] = {
      {"\"7f00\"", 0x7f00},  {"0x1F", 0x1f},       {"0X1f", 0x1f},   {"0x", 0},
      {"x1", 1},             {"'0xAbC'", 0xabc},   {"zz", 0},        {"12-34", 0x1234},
      {"", 0},               {"ffffffffffffffff", ~uint64_t{0}},     {"1ffffffffffffffff", ~uint64_t{0}},
  };
  for (const auto &c : cases) EXPECT_EQ(c.value, pmhex(c.text)) << c.text;
}

// Before the memory manager has its block every entry answers and writes nothing.
TEST(SnapshotsWithoutMemory, AnswerWithoutWriting) {
  GCB *saved = v_global_gcb_anchor;
  GCB gcb{};
  char snap[] = "WMSNAP";
  char *words[] = {snap};
  // Two early states are tried: no global block at all, and a zeroed one in which the memory
  // manager has not set up its part.
  for (GCB *g : {static_cast<GCB *>(nullptr), &gcb}) {
    v_global_gcb_anchor = g;
    // The loop uses EXPECT and not ASSERT, so a failure cannot skip the restore of the global
    // anchor at the end.
    EXPECT_EQ(0, vmsnap2(1, words, nullptr, 0));
    EXPECT_EQ(0, vm_mark(1, words, nullptr, 0));
    EXPECT_EQ(0, vm_leak(1, words, nullptr, 0));
    EXPECT_EQ(0, dumptable("X"));
    DescriptorOutput out;
    EXPECT_EQ(0, vmsnap(out.fd()));
    EXPECT_EQ(1, vmpoolinfo("pool 10", out.fd()));
    EXPECT_EQ("", out.text());
  }
  v_global_gcb_anchor = saved;
}

// A kernel pool laid out by hand in the kernel's chunk and block format.
class KernelPoolReports : public Snapshots {
 protected:
  // Builds two linked chunks of 4096 bytes with a 32-byte header each. The first holds a used
  // block of 1024 and a free one of 3040, the second a padding block of 480 and a free one of
  // 3584. The sizes have to fill each chunk exactly (32 + 1024 + 3040 and 32 + 480 + 3584 are both
  // 4096), because a walk finds the next block by adding the size.
  void SetUp() override {
    Snapshots::SetUp();
    memset(chunks_, 0, sizeof chunks_);
    char *a = chunks_;
    char *b = chunks_ + kChunk;
    chunk(a, b);
    chunk(b, nullptr);
    // The state flags share one word with the size, so a reader has to mask them off; the free
    // blocks carry none.
    block(a, 32, 1024 | TK_BLOCK_IN_USE);
    block(a, 32 + 1024, kChunk - 32 - 1024);
    block(b, 32, 480 | TK_BLOCK_PADDING);
    block(b, 512, kChunk - 512);
    kp_.flags = TK_POOL_NO_LOCK;
    kp_.first_chunk = a;
    kp_.total_bytes = 2 * kChunk;
    // The free blocks laid out above come to 3040 + 3584 = 6624, so a report that shows 6000 took
    // the figure from the pool record and not from a walk.
    kp_.free_bytes = 6000;
    kp_.peak_bytes = 3 * 1024;
    kp_.chunk_count = 2;
    pool_.type = WM_TYPE_TKM;
    pool_.kernel_pool = &kp_;
    pool_.owner = pool_.owner_task = &main_task_;
    pool_.initial_size = 4096;
    pool_.flags = WM_NOFRE;
    // The hand-made pool goes to the head of the global chain, where the listing finds it like any
    // other.
    pool_.next_pool = g()->all_pools;
    g()->all_pools = &pool_;
  }
  void TearDown() override {
    // Unlinked before the base class takes the pools down, since pool_ is a member and did not
    // come from the allocator. This works only while pool_ is still the head: a pool linked in
    // front of it would be lost from the chain.
    g()->all_pools = pool_.next_pool;
    Snapshots::TearDown();
  }
  static void chunk(char *at, char *next) {
    TKChunk c{};
    c.next = reinterpret_cast<TKChunk *>(next);
    c.size = kChunk;
    memcpy(at, &c, sizeof c);
  }
  // The offset counts from the start of the chunk, and the header points back to that chunk. The
  // headers are copied in as bytes because the storage is a plain char array.
  static void block(char *chunk_at, uint64_t offset, uint64_t size_word) {
    TKBlockHeader h{reinterpret_cast<TKChunk *>(chunk_at), size_word};
    memcpy(chunk_at + offset, &h, sizeof h);
  }
  static constexpr uint64_t kChunk = 4096;
  alignas(4096) char chunks_[2 * kChunk];
  TKPool kp_{};
  MemoryPool pool_{};
};

TEST_F(KernelPoolReports, ListAndDumpReadTheKernelsFigures) {
  auto lines = statement({"WMSNAP"});
  PoolRow r = row_of(lines, &pool_);
  EXPECT_EQ("    N", r.flags);
  EXPECT_EQ(8192u, r.total);
  EXPECT_EQ(6000u, r.free);
  // The allocated figure is the total less the free bytes, 8192 - 6000 = 2192.
  EXPECT_EQ(2192u, r.alloc);
  EXPECT_EQ(3u, r.peak);
  EXPECT_EQ(2u, r.puddles);
  EXPECT_EQ("<4>", r.ocean);
  EXPECT_EQ(0u, kp_.lock_count) << "the lock is given back";

  have_wmsnap = true;
  dump_tkm_pool(&wmsnap, &pool_);
  // One record for each of the two chunks, then one for the pool.
  ASSERT_EQ(3u, wmsnap.records.size());
  auto w = words_of(wmsnap.records[0]);
  ASSERT_EQ(10u, w.size()) << wmsnap.records[0];
  EXPECT_EQ("----NR", w[4]);
  EXPECT_EQ("TKM", w[5]);
  // 4096 - 32 - 1024 = 3040 for the block, less its 16-byte header, gives 3024.
  EXPECT_EQ(std::to_string(kChunk - 32 - 1024 - 16), w[8]) << "the usable bytes of the free block";
  EXPECT_EQ("4", w[9]);
  EXPECT_EQ(std::strtoull(w[0].c_str(), nullptr, 16) + kChunk, std::strtoull(w[1].c_str(), nullptr, 16));
  w = words_of(wmsnap.records[1]);
  // 4096 - 512 - 16 = 3568. The 480 bytes of padding ahead of the free block are left out.
  EXPECT_EQ(std::to_string(kChunk - 512 - 16), w.at(8)) << "a padding block is not free";
  w = words_of(wmsnap.records[2]);
  ASSERT_EQ(10u, w.size()) << wmsnap.records[2];
  EXPECT_EQ("POOL", w[2]);
  // 1024 + 480 + 64 = 1568. This comes from walking the blocks, while the free figure next to it
  // is the pool record's 6000.
  EXPECT_EQ(std::to_string(1024 + 480 + 2 * 32), w[7]) << "blocks in use, padding and the chunk headers";
  EXPECT_EQ("6000", w[8]);
  EXPECT_EQ(0u, kp_.lock_count);

  // A pool of cells: its figures come from the cell count.
  kp_.flags = TK_POOL_FIXED | TK_POOL_NO_LOCK;
  // Ten cells of 64 bytes make 640 in use and 8192 - 640 = 7552 free; the 6000 still in free_bytes
  // no longer matters.
  kp_.cell_size = 64;
  kp_.cells_in_use = 10;
  pool_.flags = 0;
  r = row_of(statement({"WMSNAP"}), &pool_);
  EXPECT_EQ("    -", r.flags);
  EXPECT_EQ(640u, r.alloc);
  EXPECT_EQ(8192u - 640, r.free);
  wmsnap.records.clear();
  dump_tkm_pool(&wmsnap, &pool_);
  ASSERT_EQ(3u, wmsnap.records.size());
  w = words_of(wmsnap.records[0]);
  // For a pool of cells the range is 32 bytes shorter than the chunk, 4064 instead of 4096, and
  // the free figure is 0.
  EXPECT_EQ(std::strtoull(w[0].c_str(), nullptr, 16) + kChunk - 32, std::strtoull(w[1].c_str(), nullptr, 16));
  EXPECT_EQ("0", w.at(8));
}

// A debug pool over a kernel pool: the kernel's bytes, the debug records' allocations.
TEST_F(KernelPoolReports, DebugPoolOverAKernelPool) {
  VmAllocRecord record{};
  // The one live record sets the allocated figure to 100, where the kernel's own numbers would
  // give 2192.
  record.real_size = 100;
  VmDebugBlock block{};
  block.live = &record;
  pool_.type = WM_TYPE_DEBUG;
  pool_.base_type = WM_TYPE_TKM;
  pool_.debug = &block;
  const PoolRow r = row_of(statement({"WMSNAP"}), &pool_);
  EXPECT_EQ("D   N", r.flags);
  EXPECT_EQ(8192u, r.total);
  EXPECT_EQ(100u, r.alloc);
  EXPECT_EQ("<4>", r.ocean);
  // record and block are locals while pool_ stays on the global chain until TearDown, so the pool
  // must let go of them before the test returns.
  pool_.type = WM_TYPE_TKM;
  pool_.debug = nullptr;
}

TEST_F(KernelPoolReports, KernelAreasBecomeLakeLines) {
  // The dump follows a chain from the handle to its statistics, to the first area and to that
  // area's first chunk. The area points at the two chunks built in SetUp.
  TKArea area{};
  area.name = "TKM Low ";
  area.first_chunk = chunks_;
  TKMemStats stats{};
  stats.first_area = &area;
  TKHandle handle{};
  handle.mem_stats = &stats;
  TKHandle *saved = gcb_.tk_handle;
  gcb_.tk_handle = &handle;
  have_wmsnap = true;
  dump_tkm_lakes(&wmsnap);
  // handle is a local, so the old pointer goes back before any check can end the test.
  gcb_.tk_handle = saved;
  // The area has two chunks linked together, and each gives a lake line.
  ASSERT_EQ(2u, wmsnap.records.size());
  auto w = words_of(wmsnap.records[0]);
  ASSERT_EQ(11u, w.size());
  EXPECT_EQ("LAKE", w[2]);
  // The first chunk has a single free block, 3040 less the 16-byte header, so the same 3024
  // appears in all three free figures, followed by a count of 1.
  const std::string free = std::to_string(kChunk - 32 - 1024 - 16);
  const std::vector<std::string> figures = {"4", "65536", "65536", free, free, free, "1", "F"};
  EXPECT_EQ(figures, std::vector<std::string>(w.begin() + 3, w.end()));
}

}  // namespace
}  // namespace memtest
