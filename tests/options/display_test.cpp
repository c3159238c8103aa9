// The display layer's start: the device choice and the driver modules bound
// for it, the X options' argument vector, the double-byte and input-method
// values, and the shutdown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "display_state.h"
#include "general_storage.h"
#include "option_fixture.h"
#include "options_display.h"

namespace zyntest {
namespace {

// Checks vuinit, vuterm and vu_parse_xt through the DisplayBlock they fill. The fixture attaches a
// test-owned block to gcb and replaces the module binder with a lambda that only records each
// request in the globals below. Most tests hand an option string to start, which parses it and
// calls vuinit, and then compare the block, the recorded bindings and the queued lines. The X
// option tests go through vu_parse_xt instead, by way of the parser or with a record built by
// hand. Two tests also swap the storage hooks to measure what the display layer takes.
struct Bound {
  int64_t destination;
  std::string module;
  bool operator==(const Bound &) const = default;
};
std::ostream &operator<<(std::ostream &o, const Bound &b) { return o << b.destination << ":" << b.module; }

// The recording lambda captures nothing, so what it sees and what it answers live at namespace
// scope. Each call adds one entry to both vectors, and SetUp empties them.
std::vector<Bound> g_bound;
std::vector<int32_t> g_modes;
// No expected binding has destination -1, so each one succeeds until a test names a destination to
// refuse.
int64_t g_refuse_destination = -1;
int g_ended = 0;

class Display : public OptionFixture {
 protected:
  DisplayBlock block{};
  void SetUp() override {
    OptionFixture::SetUp();
    gcb.display_block = &block;
    g_bound.clear();
    g_modes.clear();
    g_refuse_destination = -1;
    g_ended = 0;
    VuNeighbours up{};
    up.install = [](int64_t destination, const char *name, int32_t mode) {
      // Exactly eight bytes are taken, trailing blanks included, which is why expected names are
      // written like "QUBLAR  ". The request is recorded before it can be refused, so a failing
      // one still appears as the last entry.
      g_bound.push_back({destination, std::string(name, 8)});
      g_modes.push_back(mode);
      return destination == g_refuse_destination ? static_cast<int32_t>(RC_NOT_AVAILABLE) : 0;
    };
    vu_set_neighbours(&up);
  }
  void TearDown() override {
    zyn::options::display_release_all();  // what the block points to
    vu_set_neighbours(nullptr);
    OptionFixture::TearDown();
  }
  // Parses the options, then starts the display layer with the lines it
  // writes to the log collected.
  int32_t start(const std::string &options, std::vector<std::string> *lines = nullptr) {
    // ASSERT needs a function returning void, so a failed parse is only reported here and the
    // start still runs.
    EXPECT_EQ(parse(options), 0) << options;
    // Lines left by the parse are dropped, so those collected below come from vuinit alone.
    drop_queued();
    int32_t rc = vuinit();
    if (lines) *lines = queued();
    return rc;
  }
  // A new option store and display block for the next case of a table.
  void fresh() {
    // TearDown must release what the block points to before the block is overwritten below; the
    // other order would lose those pointers.
    TearDown();
    SetUp();
    ob.flags &= ~OPT_LOG_READY;
    block = DisplayBlock{};
  }
  std::vector<std::string> words() const {
    std::vector<std::string> out;
    for (DisplayWord *w = block.fsimmopt; w; w = w->next) out.emplace_back(w->word);
    return out;
  }
  std::vector<std::string> xt_arguments() const {
    std::vector<std::string> out;
    // Entry 0 is counted in xt_argc but holds a null pointer, from which no string may be built,
    // so the walk starts at 1.
    for (int32_t k = 1; k < block.xt_argc; ++k) out.emplace_back(block.xt_argv[k]);
    return out;
  }
  void take_x_options() {
    for (const char *name : {"BACKGROUND", "DISPLAY", "GEOMETRY", "ICONIC", "RV", "SYNCHRONOUS", "TITLE", "XRM"})
      register_routines(name, nullptr, nullptr, vu_parse_xt);
  }
};

// The name must be given in upper case, as the message shows it: "-FSDEVICE dummy" is reported as
// "DUMMY." with the full stop inside the quotes.
const std::vector<std::string> kUnknownLines(const std::string &name) {
  return {"Unknown device type \"" + name + ".\"", "Legal devices are x11 and x11.motif",
          "Using the default value x11.motif."};
}

// The batch modules need both -DMSBATCH and -SYSIN, and then win over -FSDEVICE kestrel; with one
// of the two missing, the usual device choice applies. An unknown device binds the motif modules,
// yet the block keeps the name that was asked for.
TEST_F(Display, DeviceFamiliesBindTheirModulesInDestinationOrder) {
  const std::vector<Bound> motif = {{8, "ZYNMOTIF"}, {5, "ZYNMOTIF"}};
  const std::vector<Bound> batch = {{8, "QUBLAR  "}, {7, "ZYNTEMBA"}, {5, "ZYNTOL  "}};
  const std::vector<Bound> kestrel = {{8, "ZYNTAM  "}, {7, "QUBEN   "}, {5, "ZYNTIK  "}, {3, "QUBENF  "}};
  struct Case {
    const char *options;
    std::vector<Bound> bound;
    std::string device;  // the first name of the list, upper case
    std::vector<std::string> lines;
  } cases[] = {
      {"", motif, "X11", {}},
      {"-FSDEVICE x11.motif", motif, "X11.MOTIF", {}},
      {"-FSDEVICE x11.Athen", {{8, "ZYNATHEN"}, {5, "ZYNATHEN"}}, "X11.ATHEN", {}},
      // A toolkit name shorter than five characters is padded to the module name.
      {"-FSDEVICE x11.xaw", {{8, "ZYNXAW  "}, {5, "ZYNXAW  "}}, "X11.XAW", {}},
      // No module name holds a longer one, nor an empty one.
      {"-FSDEVICE x11.toolong", motif, "X11.TOOLONG", kUnknownLines("X11.TOOLONG")},
      {"-FSDEVICE x11.", motif, "X11.", kUnknownLines("X11.")},
      {"-FSDEVICE dummy", motif, "DUMMY", kUnknownLines("DUMMY")},
      {"-FSDEVICE kestrel", kestrel, "KESTREL", {}},
      {"-FSDEVICE KESTREL77", kestrel, "KESTREL77", {}},
      {"-DMSBATCH -SYSIN in.txt -FSDEVICE kestrel", batch, "ZYNTEMBA", {}},
      {"-DMSBATCH -FSDEVICE kestrel", kestrel, "KESTREL", {}},
      {"-SYSIN in.txt", motif, "X11", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    fresh();
    std::vector<std::string> lines;
    ASSERT_EQ(start(c.options, &lines), 0);
    EXPECT_EQ(g_bound, c.bound);
    for (int32_t mode : g_modes) EXPECT_EQ(mode, 2) << "bound without the file check";
    ASSERT_EQ(block.device_count, 1);
    EXPECT_EQ(block.devices[0], c.device);
    EXPECT_EQ(block.device, block.devices[0]);
    EXPECT_EQ(lines, c.lines);
    EXPECT_STREQ(block.choice_prompt, "Select one?");
    EXPECT_STREQ(block.retry_prompt, "Invalid response, please try again.");
    EXPECT_EQ(block.menu_indent, 6);
  }
}

TEST_F(Display, ABindingThatFailsStopsTheStartWithItsCode) {
  // Destination 7 comes second for kestrel, so 8 is bound, 7 is tried and refused, and 5 and 3 are
  // not requested.
  g_refuse_destination = 7;
  std::vector<std::string> lines;
  EXPECT_EQ(start("-FSDEVICE kestrel", &lines), RC_NOT_AVAILABLE);
  EXPECT_EQ(g_bound, (std::vector<Bound>{{8, "ZYNTAM  "}, {7, "QUBEN   "}}));
  EXPECT_EQ(lines, (std::vector<std::string>{"Unable to load QUBEN   "}));
  EXPECT_EQ(block.choice_prompt, nullptr) << "the prompts are not set up";
}

TEST_F(Display, DoubleByteAndInputMethodValuesAreKept) {
  ASSERT_EQ(start("-DBCS -DBCSTYPE pcms -DBCSLANG japanese -FSDBTYPE sjis -FSIMM xim"), 0);
  // These three are compared with the option store's own values, so the test does not depend on
  // the letter case in which the store keeps them.
  EXPECT_STREQ(block.dbcstype, get("DBCSTYPE").c_str());
  EXPECT_STREQ(block.dbcslang, get("DBCSLANG").c_str());
  EXPECT_STREQ(block.fsdbtype, get("FSDBTYPE").c_str());
  EXPECT_STREQ(block.fsimm, "xim");
  EXPECT_EQ(block.fsimmopt, nullptr);
}

// Storage of the display layer counted block by block: the end gives back
// all that the start and the X options took.
int64_t g_outstanding = 0;
// Blocks are counted, not bytes: a balance of zero means as many blocks came back as were taken,
// whatever their sizes.
void *counted_alloc(size_t bytes) {
  ++g_outstanding;
  return malloc(bytes);
}
void counted_free(void *block, size_t) {
  --g_outstanding;
  free(block);
}

TEST_F(Display, TheEndGivesBackEverythingTheBlockPointsTo) {
  // The option store's own values are taken before counting starts.
  ASSERT_EQ(parse("-FSDEVICE x11.motif -FSIMMOPT '(a b c)' -DBCS -DBCSTYPE pcms -FSIMM xim"), 0);
  drop_queued();
  const zyn::options::StorageHooks saved = zyn::options::set_storage_hooks({counted_alloc, counted_free});
  g_outstanding = 0;
  ASSERT_EQ(0, vuinit());
  // Without this check the final zero would also hold if the start had taken nothing through the
  // hooks.
  EXPECT_GT(g_outstanding, 0);
  EXPECT_NE(block.fsimmopt, nullptr);
  gcb.display_block = &block;
  EXPECT_EQ(0, vuterm());
  EXPECT_EQ(0, g_outstanding) << "blocks still held after the end";
  EXPECT_EQ(block.devices, nullptr);
  EXPECT_EQ(block.fsimmopt, nullptr);
  EXPECT_EQ(block.choice_prompt, nullptr);
  // The saved hooks return only after vuterm, so blocks from counted_alloc go back through
  // counted_free.
  zyn::options::set_storage_hooks(saved);
}

// Storage taken block by block, in bytes: a vector copied whole for every
// X option would take storage quadratic in their count.
size_t g_taken_bytes = 0;
// The sum is not reduced when a block is freed, so copies that are made and soon given back still
// count.
void *measured_alloc(size_t bytes) {
  g_taken_bytes += bytes;
  return malloc(bytes);
}
void measured_free(void *block, size_t) { free(block); }

TEST_F(Display, ManyXOptionsKeepTheirOrderInLinearStorage) {
  char title[] = "TITLE", rv[] = "RV";
  for (const int count : {1, 7, 8, 9, 5000}) {
    std::vector<std::string> values, expected;
    // All values exist before a record points into them. Growing the vector later could move the
    // strings and leave value.text dangling.
    for (int k = 0; k < count; ++k) values.push_back("t" + std::to_string(k));
    // Every block from here on is the display layer's, counted and given
    // back under the same routines.
    const zyn::options::StorageHooks saved = zyn::options::set_storage_hooks({measured_alloc, measured_free});
    g_taken_bytes = 0;
    for (int k = 0; k < count; ++k) {
      WYR_CALLBACK record{};
      // Every third record is RV, which adds one word and has no value. Nine options thus give six
      // titles and three "-rv", 15 words in all.
      if (k % 3 == 2) {
        record.name = rv;
        record.name_length = 2;
        expected.emplace_back("-rv");
      } else {
        record.name = title;
        record.name_length = 5;
        record.value.text = values[k].data();
        record.value_length = static_cast<int32_t>(values[k].size());
        expected.emplace_back("-title");
        expected.emplace_back(values[k]);
      }
      EXPECT_EQ(vu_parse_xt(&record), 0);
    }
    const size_t taken = g_taken_bytes;
    EXPECT_EQ(xt_arguments(), expected) << count;
    ASSERT_NE(block.xt_argv, nullptr);
    EXPECT_EQ(block.xt_argv[0], nullptr);
    // With 5000 options, 3334 titles and 1666 "-rv" make 8334 words, so the limit is 1,067,776
    // bytes. Copying a vector of 8-byte pointers for each option would take over 160 million.
    EXPECT_LT(taken, 1024 + 128 * expected.size()) << count << " X options";
    // The release comes before the saved hooks return, so measured_free gets the blocks of
    // measured_alloc. The vector fields are then cleared so that the next count starts from an
    // empty vector.
    zyn::options::display_release_all();
    zyn::options::set_storage_hooks(saved);
    block.xt_argv = nullptr;
    block.xt_argc = 0;
  }
}

// The type given is replaced because -DBCS is absent; with -DBCS the block keeps the option's
// value.
TEST_F(Display, WithoutDbcsTheTypeIsNone) {
  ASSERT_EQ(start("-DBCSTYPE pcms"), 0);
  EXPECT_STREQ(block.dbcstype, "none");
}

// A run of blanks separates words without producing empty ones, and "( )" gives an empty list with
// a count of 0. The count in ob has to agree with the length of the chain in the block.
TEST_F(Display, FsimmoptSplitsAtParenthesesAndBlanks) {
  struct Case {
    const char *value;
    std::vector<std::string> words;
  } cases[] = {
      {"( a b )", {"a", "b"}},
      {"(  one   two  )", {"one", "two"}},
      {"( )", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    fresh();
    ASSERT_EQ(start(std::string("-FSIMMOPT ") + c.value), 0);
    EXPECT_EQ(words(), c.words);
    EXPECT_EQ(ob.fsimmopt_count, static_cast<int32_t>(c.words.size()));
  }
}

TEST_F(Display, FsimmoptKeepsTheFirst512WordsAndSaysSo) {
  std::string value;
  // Words are numbered from 0, so the 512th is w511 and the 88 from w512 to w599 are dropped. The
  // excess costs a message, not the start, which still returns 0.
  for (int k = 0; k < 600; ++k) value += "w" + std::to_string(k) + " ";
  std::vector<std::string> lines;
  ASSERT_EQ(start("-FSIMMOPT (" + value + ")", &lines), 0);
  std::vector<std::string> kept = words();
  ASSERT_EQ(kept.size(), 512u);
  EXPECT_EQ(kept.front(), "w0");
  EXPECT_EQ(kept.back(), "w511");
  EXPECT_EQ(ob.fsimmopt_count, 512);
  EXPECT_EQ(lines, (std::vector<std::string>{"FSIMMOPT holds more than 512 words; the rest are ignored."}));
}

TEST_F(Display, XOptionsBuildTheToolkitArgumentVector) {
  take_x_options();
  // RV and ICONIC add one word each, options with a value add two, and -NOSYNCHRONOUS adds none.
  // Quotes around a value do not reach the vector.
  ASSERT_EQ(parse("-RV +RV -GEOMETRY 80x24 -XRM \"*font: fixed\" -ICONIC -NOSYNCHRONOUS -TITLE \"My title\""), 0);
  EXPECT_EQ(xt_arguments(),
            (std::vector<std::string>{"-rv", "+rv", "-geometry", "80x24", "-xrm", "*font: fixed", "-iconic", "-title",
                                      "My title"}));
  ASSERT_NE(block.xt_argv, nullptr);
  EXPECT_EQ(block.xt_argv[0], nullptr) << "entry 0 is left free";
  EXPECT_EQ(block.display, nullptr);
}

TEST_F(Display, DisplayIsAlsoKeptAndABlankStandsForNoValue) {
  take_x_options();
  ASSERT_EQ(parse("-DISPLAY host:0"), 0);
  EXPECT_STREQ(block.display, "host:0");
  // The record has a name but no value. The blank keeps a word after "-display", so the toolkit
  // would not take a following option as the display name.
  WYR_CALLBACK record{};
  char name[] = "DISPLAY";
  record.name = name;
  record.name_length = 7;
  EXPECT_EQ(vu_parse_xt(&record), 0);
  EXPECT_EQ(xt_arguments(), (std::vector<std::string>{"-display", "host:0", "-display", " "}));
  EXPECT_STREQ(block.display, " ");
}

TEST_F(Display, ShutdownEndsTheDriverAndDetachesTheBlock) {
  block.end = [] {
    ++g_ended;
    return 0;
  };
  EXPECT_EQ(vuterm(), 0);
  EXPECT_EQ(g_ended, 1);
  // With the block detached, the second vuterm has no end routine to reach, so the driver is ended
  // once.
  EXPECT_EQ(gcb.display_block, nullptr);
  EXPECT_EQ(vuterm(), 0) << "a second end finds no block";
  EXPECT_EQ(g_ended, 1);
}

}  // namespace
}  // namespace zyntest
