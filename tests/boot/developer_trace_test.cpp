// The developer trace in a booted supervisor: the class table ZYNTRACE
// fills, the destinations ZYNTRACELOC chooses (a file, the log, standard
// output, a command fed through a pipe), the suffix with its caller and
// source line, holding, over-long lines and write errors.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base_gcb.h"
#include "boot_supervisor.h"
#include "boot_trace.h"
#include "extio_host.h"
#include "log_lines.h"
#include "options_message_vector.h"
#include "process.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_options.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "tasks_services.h"
#include "text_pattern.h"
#include "trace_internal.h"

namespace {
// The return address into the routine that called probe_trace; its own
// name (a C++ name, beginning with "_") is one the suffix passes over.
uintptr_t probe_return;
__attribute__((noinline)) void probe_trace(const char *text) {
  probe_return = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  vatrace("%s %d", text, 7);
}
}  // namespace

extern "C" __attribute__((noinline)) int xyzprobe(const char *text) {
  int line = __LINE__; probe_trace(text);
  return line;
}

extern "C" __attribute__((noinline)) void xyzopen_with_a_rather_long_routine_name_that_fills_the_line(const char *t) {
  vatrace("%s", t);
}

// A routine named as a module's routine would be: the suffix names it.
// The line of its trace call is recorded on the same line as the call.
extern "C" __attribute__((noinline)) int xyzopen(const char *text) {
  int line = __LINE__; vatrace("%s %d", text, 7);
  return line;
}

namespace tracetest {
namespace {

using zyntest::read_file;
using zyntest::ScratchDir;

TraceStream *stream() { return v_global_gcb_anchor->trace_stream; }
uint8_t *classes() { return v_global_gcb_anchor->trace_classes; }
VAGC *vagc() { return v_global_gcb_anchor->vagc; }

// The option routines get their value as the option engine hands it over.
struct Value {
  std::string text;
  TokPosition position{};
  tok_source tok{};
  WYR_CALLBACK record{};
  explicit Value(std::string t) : text(std::move(t)) {
    position = {text.data(), text.data(), text.data() + text.size(), RC_OPTION_NO_TOKEN_YET, 0};
    tok = {nullptr, 0, 0, &position};
    record.tok = &tok;
    record.value.text = text.data();
    record.value_length = static_cast<int32_t>(text.size());
  }
};

int32_t set_classes(const std::string &text) {
  Value v(text);
  return vatrcls(&v.record);
}
int32_t set_location(const std::string &text, std::string *stored = nullptr) {
  Value v(text);
  const int32_t rc = vatrloc(&v.record);
  if (stored && v.record.value.text != v.text.data())
    *stored = std::string(v.record.value.text, static_cast<size_t>(v.record.value_length));
  return rc;
}
void set_suffix(bool on) {
  WYR_CALLBACK r{};
  r.value.number = on ? 1 : 0;
  vatrsuf(&r);
}
void write_text(const std::string &text) {
  Value v(text);
  vatrtxt(&v.record);
}

class DeveloperTrace : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    saved_stream_ = *stream();
    memcpy(saved_classes_, classes(), sizeof saved_classes_);
    saved_flags_b_ = vagc()->flags_b;
    MessageVector *mv = v_global_gcb_anchor->message_vector;
    log_ = std::make_unique<zyntest::LogLineCapture>(mv);
    stream()->flags &= ~(TRACE_HELD | TRACE_SUFFIX_OFF | TRACE_TEXT_LINE);
  }
  void TearDown() override {
    if (stream()->destination == TRACE_TO_FILE_OR_PIPE) zyn::boot::close_trace_destination(stream());
    char *line = stream()->line;
    *stream() = saved_stream_;
    if (!stream()->line) stream()->line = line;
    memcpy(classes(), saved_classes_, sizeof saved_classes_);
    vagc()->flags_b = saved_flags_b_;
    log_.reset();
  }
  // Sends the trace to a file of the scratch directory; its path.
  std::string to_file(const char *name = "trace.out") {
    const std::string path = dir_ / name;
    EXPECT_EQ(set_location("FILE '" + path + "'"), RC_OPTION_REPLACED);
    return path;
  }
  ScratchDir dir_;

 private:
  TraceStream saved_stream_{};
  uint8_t saved_classes_[136]{};
  uint32_t saved_flags_b_ = 0;
  std::unique_ptr<zyntest::LogLineCapture> log_;
};

std::set<std::pair<int, char>> classes_on() {
  std::set<std::pair<int, char>> on;
  for (int g = 0; g < kTraceGroups; ++g)
    for (int c = 0; c < kTraceClassesPerGroup; ++c)
      if (classes()[g * kTraceClassesPerGroup + c]) on.insert({g, static_cast<char>('a' + c)});
  return on;
}

std::set<std::pair<int, char>> whole_group(int g) {
  std::set<std::pair<int, char>> on;
  for (char c = 'a'; c <= 'z'; ++c) on.insert({g, c});
  return on;
}

TEST_F(DeveloperTrace, ClassValuesTurnOnTheirClasses) {
  struct Case {
    const char *value;
    std::set<std::pair<int, char>> on;
  };
  std::set<std::pair<int, char>> ab_star_c = whole_group(1);
  ab_star_c.insert({{0, 'a'}, {0, 'b'}, {2, 'c'}});
  std::set<std::pair<int, char>> star_first = whole_group(0);
  star_first.insert({1, 'z'});
  std::set<std::pair<int, char>> everything;
  for (int g = 0; g < kTraceGroups; ++g) {
    auto group = whole_group(g);
    everything.insert(group.begin(), group.end());
  }
  const Case cases[] = {
      {"ab,*,c", ab_star_c},
      {"A", {{0, 'a'}}},
      {"*", everything},
      // The rest of a group after "*" is skipped up to its comma.
      {"*yx,z", star_first},
      // At most five groups; digits and signs are no classes.
      {"a,b,c,d,e,f", {{0, 'a'}, {1, 'b'}, {2, 'c'}, {3, 'd'}, {4, 'e'}}},
      {"1+a,,Q", {{0, 'a'}, {2, 'q'}}},
      {",c", {{1, 'c'}}},
  };
  for (const Case &c : cases) {
    stream()->destination = TRACE_TO_NONE;
    vagc()->flags_b &= ~VAGC_B_TRACE_CLASSES;
    memset(classes(), 1, 130);
    EXPECT_EQ(set_classes(c.value), 0) << c.value;
    EXPECT_EQ(classes_on(), c.on) << c.value;
    EXPECT_TRUE(vagc()->flags_b & VAGC_B_TRACE_CLASSES) << c.value;
    EXPECT_EQ(stream()->destination, TRACE_TO_DESCRIPTOR) << c.value;
    EXPECT_EQ(stream()->descriptor, 1) << c.value;
    EXPECT_NE(stream()->line, nullptr);
  }
}

TEST_F(DeveloperTrace, AnEmptyClassValueTurnsTheTraceOff) {
  ASSERT_EQ(set_classes("abc"), 0);
  EXPECT_EQ(set_classes(""), 0);
  EXPECT_TRUE(classes_on().empty());
  EXPECT_EQ(stream()->destination, TRACE_TO_NONE);
}

TEST_F(DeveloperTrace, ClassesKeepADestinationAlreadyChosen) {
  const std::string path = to_file();
  ASSERT_EQ(set_classes("a"), 0);
  EXPECT_EQ(stream()->destination, TRACE_TO_FILE_OR_PIPE);
}

// Trace lines with their suffix, in a file named with quotes.
TEST_F(DeveloperTrace, FileLinesCarryTheCallerAndItsLine) {
  std::string stored;
  const std::string path = dir_ / "trace.out";
  ASSERT_EQ(set_location("FILE '" + path + "'", &stored), RC_OPTION_REPLACED);
  EXPECT_EQ(stored, path);
  EXPECT_FALSE(vagc()->flags_b & VAGC_B_TRACE_CLASSES);
  EXPECT_EQ(stream()->destination, TRACE_TO_FILE_OR_PIPE);

  TaskInfo info{};
  ASSERT_EQ(wtinfo(reinterpret_cast<void *>(1), &info), 0);
  std::string task(info.name, static_cast<size_t>(std::min(info.name_length, 8)));
  task.resize(8, ' ');

  const uint32_t first = stream()->sequence;
  const auto before = static_cast<unsigned>(time(nullptr));
  const int line = xyzopen("opened");
  xyzopen("again");
  const auto after = static_cast<unsigned>(time(nullptr));
  EXPECT_EQ(stream()->sequence, first + 2);

  const std::string text = read_file(path);
  const std::string form = "opened 7 (\\d+) (\\d+) xyzopen (\\d+) (.{8})\nagain 7 (\\d+) \\d+ xyzopen \\d+ .{8}\n";
  std::vector<std::string> m;
  ASSERT_TRUE(zyntest::pattern_match(text, form, &m)) << text;
  EXPECT_EQ(std::stoul(m[1]), first);
  EXPECT_GE(std::stoul(m[2]), before);
  EXPECT_LE(std::stoul(m[2]), after);
  EXPECT_EQ(std::stoi(m[3]), line);
  EXPECT_EQ(m[4], task);
  EXPECT_EQ(std::stoul(m[5]), first + 1);
}

// A trace may hold anything a routine traces: its file is the caller's
// alone whatever the umask, and a link at its name is not followed.
TEST_F(DeveloperTrace, TheTraceFileIsTheCallersAlone) {
  const mode_t saved = umask(0);
  const std::string path = to_file();
  umask(saved);
  xyzopen("private");
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  const std::string target = dir_.write("target", "kept");
  ASSERT_EQ(0, symlink(target.c_str(), (dir_ / "link.out").c_str()));
  std::string stored;
  set_location("FILE '" + dir_ / "link.out" + "'", &stored);
  EXPECT_NE(stream()->destination, TRACE_TO_FILE_OR_PIPE);
  xyzopen("not through the link");
  EXPECT_EQ("kept", read_file(target));
}

TEST_F(DeveloperTrace, WithoutSuffixTheSequenceStands) {
  const std::string path = to_file();
  set_suffix(false);
  const uint32_t first = stream()->sequence;
  xyzopen("plain");
  EXPECT_EQ(stream()->sequence, first);
  set_suffix(true);
  xyzopen("suffixed");
  EXPECT_EQ(stream()->sequence, first + 1);
  const std::string text = read_file(path);
  EXPECT_EQ(text.substr(0, 8), "plain 7\n") << text;
  EXPECT_TRUE(zyntest::pattern_match(text.substr(8), "suffixed 7 " + std::to_string(first) + " .*\n"))
      << text;
}

TEST_F(DeveloperTrace, HeldLinesAreDropped) {
  const std::string path = to_file();
  vatrhlt();
  xyzopen("dropped");
  write_text("dropped too");
  vatrres();
  write_text("kept");
  EXPECT_EQ(read_file(path), "kept\n");
}

// Free text is written as it is: never taken for a format.
TEST_F(DeveloperTrace, TextLinesAreNotFormats) {
  const std::string path = to_file();
  const uint32_t first = stream()->sequence;
  write_text("100%%%% %s %n done");
  vatrace("%s", "%%%%");
  vatrace("%%%%");
  set_suffix(false);
  EXPECT_EQ(stream()->sequence, first + 2);
  const std::string text = read_file(path);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "100%%%% %s %n done\n");
  EXPECT_NE(text.find("\n%%%% "), std::string::npos) << text;
  EXPECT_NE(text.find("\n%% "), std::string::npos) << text;
}

TEST_F(DeveloperTrace, ATextWithoutDestinationGoesToStandardOutput) {
  stream()->destination = TRACE_TO_NONE;
  stream()->descriptor = 0;
  // Standard output is a pipe of the test's own for the moment.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int saved = dup(1);
  dup2(ends[1], 1);
  write_text("to standard output");
  dup2(saved, 1);
  close(saved);
  close(ends[1]);
  char buffer[64] = {};
  const ssize_t n = read(ends[0], buffer, sizeof buffer - 1);
  close(ends[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "to standard output\n");
  EXPECT_EQ(stream()->destination, TRACE_TO_DESCRIPTOR);
}

TEST_F(DeveloperTrace, TheLogGetsTheLineWithoutALineEnd) {
  // A lone "=" before the keyword is passed over; the case does not matter.
  ASSERT_EQ(set_location("= zynlog"), RC_OPTION_REPLACED);
  EXPECT_EQ(stream()->destination, TRACE_TO_LOG);
  write_text("into the log");
  ASSERT_EQ(zyntest::log_lines().size(), 1u);
  EXPECT_EQ(zyntest::log_lines()[0], "into the log");
}

TEST_F(DeveloperTrace, ACommandGetsTheLinesThroughAPipe) {
  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader is open before the command starts, so its open never waits.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fcntl(reader, F_SETFL, 0);
  ASSERT_EQ(set_location("'cat > " + fifo + "'"), RC_OPTION_REPLACED);
  ASSERT_EQ(stream()->destination, TRACE_TO_FILE_OR_PIPE);
  EXPECT_GT(stream()->descriptor, 2);
  write_text("through the pipe");
  write_text("and more");
  // Choosing another destination closes the pipe: cat ends, the reader sees the end.
  ASSERT_EQ(set_location("STDOUT"), RC_OPTION_REPLACED);
  EXPECT_EQ(stream()->descriptor, 1);
  // The reader is told of data or of the end only once cat has opened the
  // FIFO; a read before that would find no writer and answer the end.
  std::string got;
  char buffer[256];
  for (;;) {
    pollfd p{reader, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1) << "cat never wrote";
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  close(reader);
  EXPECT_EQ(got, "through the pipe\nand more\n");
}

TEST_F(DeveloperTrace, LocationValuesThatFail) {
  struct Case {
    const char *value;
    int32_t code;
    int32_t destination;
  };
  const std::string missing = "FILE '" + (dir_ / "no/such/dir/trace.out") + "'";
  const Case cases[] = {
      {"", RC_OPTION_NO_VALUE, -1},
      {"FILE", RC_OPTION_INVALID, -1},
      {"=", RC_OPTION_INVALID, -1},
      {missing.c_str(), RC_OPTION_REFUSED_VALUE, TRACE_TO_NONE},
      // An empty value turns the trace off.
      {"''", RC_OPTION_REPLACED, TRACE_TO_NONE},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(set_classes("abc"), 0);
    stream()->destination = TRACE_TO_DESCRIPTOR;
    EXPECT_EQ(set_location(c.value), c.code) << c.value;
    if (c.destination >= 0) {
      EXPECT_EQ(stream()->destination, c.destination) << c.value;
      EXPECT_TRUE(classes_on().empty()) << c.value;
    }
  }
}

TEST_F(DeveloperTrace, OneCommandLineWordNamesTheFile) {
  const std::string path = dir_ / "word.out";
  ASSERT_EQ(set_location("'FILE \"" + path + "\"'"), RC_OPTION_REPLACED);
  write_text("one word");
  EXPECT_EQ(read_file(path), "one word\n");
}

TEST_F(DeveloperTrace, AFailedWriteEndsTheDestination) {
  ASSERT_EQ(set_location("FILE /dev/full"), RC_OPTION_REPLACED);
  write_text("lost");
  EXPECT_EQ(stream()->destination, TRACE_TO_NONE);
  EXPECT_EQ(stream()->file, nullptr);
  write_text("dropped");
}

TEST_F(DeveloperTrace, OverLongLinesAreCutAndWarned) {
  const std::string path = to_file();
  const size_t longest = kTraceLineBytes - 2;
  struct Case {
    const char *name;
    std::string text;
    bool long_caller;
    std::string expected;  // the line written, without its line end
  };
  const std::string over(kTraceTextLimit + 1, 'x');
  const std::string huge(200000, 'y');
  const std::string at_limit(kTraceTextLimit, 'z');
  const Case cases[] = {
      // Just over the limit: a warning and no suffix.
      {"OverTheLimit", over, false, over},
      // Far longer than the buffer: cut to it.
      {"LongerThanTheBuffer", huge, false, huge.substr(0, longest)},
      // At the limit, with a suffix that does not fit: cut, and warned.
      {"SuffixBeyondTheBuffer", at_limit, true, ""},
  };
  for (const Case &c : cases) {
    zyntest::log_lines().clear();
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    ASSERT_EQ(lseek(static_cast<HostFileHandle *>(stream()->file)->fd, 0, SEEK_SET), 0);
    if (c.long_caller)
      xyzopen_with_a_rather_long_routine_name_that_fills_the_line(c.text.c_str());
    else
      vatrace("%s", c.text.c_str());
    const std::string text = read_file(path);
    ASSERT_FALSE(text.empty()) << c.name;
    EXPECT_EQ(text.back(), '\n') << c.name;
    const std::string line = text.substr(0, text.size() - 1);
    if (c.expected.empty()) {
      EXPECT_EQ(line.size(), longest) << c.name;
      EXPECT_EQ(line.substr(0, c.text.size()), c.text) << c.name;
      EXPECT_EQ(line.substr(c.text.size(), 2), " " + std::to_string(stream()->sequence - 1).substr(0, 1)) << c.name;
    } else {
      EXPECT_EQ(line, c.expected) << c.name;
    }
    EXPECT_EQ(zyntest::log_lines(), std::vector<std::string>{"ZYNTRACE: stack corrupted by string overwrite"}) << c.name;
  }
}

TEST_F(DeveloperTrace, TheLineBufferIsMadeOnFirstUse) {
  const std::string path = to_file();
  char *line = stream()->line;
  stream()->line = nullptr;
  write_text("first");
  EXPECT_NE(stream()->line, nullptr);
  EXPECT_EQ(read_file(path), "first\n");
  if (line) zyn::boot::heap_free(line, kTraceLineBytes);
}

// The suffix's routine and line agree with the binary utilities' reading
// of the test program (natively, where addr2line runs on the program).
TEST_F(DeveloperTrace, TheSuffixAgreesWithAddr2line) {
  if (zyntest::emulated() || access("/usr/bin/addr2line", X_OK) != 0)
    GTEST_SKIP() << "addr2line reads the native program only";
  const std::string path = to_file();
  const int line = xyzprobe("probe");
  const std::string text = read_file(path);
  std::vector<std::string> m;
  ASSERT_TRUE(zyntest::pattern_match(text, "probe 7 \\d+ \\d+ (\\S+) (\\d+) .{8}\n", &m)) << text;
  EXPECT_EQ(m[1], "xyzprobe");
  EXPECT_EQ(std::stoi(m[2]), line);

  Dl_info info{};
  link_map *map = nullptr;
  ASSERT_NE(dladdr1(reinterpret_cast<void *>(probe_return), &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP),
            0);
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  char address[32];
  snprintf(address, sizeof address, "0x%lx",
           static_cast<unsigned long>(zyn::boot::call_site_of(probe_return) - map->l_addr));
  const std::string command = std::string("addr2line -f -e '") + exe + "' " + address;
  FILE *p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char function[512] = {}, where[4096] = {};
  const bool read_both = fgets(function, sizeof function, p) && fgets(where, sizeof where, p);
  pclose(p);
  ASSERT_TRUE(read_both) << command;
  EXPECT_EQ(std::string(function), m[1] + "\n");
  std::vector<std::string> w;
  const std::string place(where);
  ASSERT_TRUE(zyntest::pattern_search(place, ":(\\d+)", &w)) << place;
  EXPECT_EQ(w[1], m[2]) << place;
}

// The routine addr2line names for a return address in an object, and its line.
bool addr2line(const std::string &object, uintptr_t return_address, std::string *function, std::string *line) {
  Dl_info info{};
  link_map *map = nullptr;
  if (!dladdr1(reinterpret_cast<void *>(return_address), &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP))
    return false;
  char address[32];
  snprintf(address, sizeof address, "0x%lx",
           static_cast<unsigned long>(zyn::boot::call_site_of(return_address) - map->l_addr));
  const std::string command = "addr2line -f -e '" + object + "' " + address;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return false;
  char name[512] = {}, where[4096] = {};
  const bool read_both = fgets(name, sizeof name, p) && fgets(where, sizeof where, p);
  pclose(p);
  if (!read_both) return false;
  *function = std::string(name, strcspn(name, "\n"));
  std::vector<std::string> w;
  const std::string place(where);
  if (!zyntest::pattern_search(place, ":(\\d+)", &w)) return false;
  *line = w[1];
  return true;
}

// A caller in a shared object of its own is named with the line from that
// object's table, and the test program's next line with its own again.
TEST_F(DeveloperTrace, AModuleCallerIsNamedWithItsOwnLine) {
  void *module = dlopen(ZYN_TRACE_CALLER_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto *call = reinterpret_cast<int (*)(void (*)(const char *))>(dlsym(module, "xyzmodule"));
  ASSERT_NE(call, nullptr);
  const std::string path = to_file();
  const int module_line = call(&probe_trace);
  const uintptr_t module_return = probe_return;
  const int program_line = xyzopen("program");
  const std::string text = read_file(path);
  std::vector<std::string> m;
  ASSERT_TRUE(zyntest::pattern_match(
      text, "from a module 7 \\d+ \\d+ (\\S+) (\\d+) .{8}\nprogram 7 \\d+ \\d+ xyzopen (\\d+) .{8}\n", &m))
      << text;
  EXPECT_EQ(m[1], "xyzmodule");
  EXPECT_EQ(std::stoi(m[2]), module_line);
  EXPECT_EQ(std::stoi(m[3]), program_line);
  if (!zyntest::emulated() && access("/usr/bin/addr2line", X_OK) == 0) {
    std::string function, line;
    ASSERT_TRUE(addr2line(ZYN_TRACE_CALLER_MODULE, module_return, &function, &line));
    EXPECT_EQ(function, m[1]);
    EXPECT_EQ(line, m[2]);
  }
  dlclose(module);
}

}  // namespace
}  // namespace tracetest
