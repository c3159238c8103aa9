// The host layer in a booted supervisor: the predefined names, binding a
// descriptor to a name, the host options, the start-up steps, the kernel
// services file I/O goes through, each task's own scratch blocks, wildcards
// on the work task, and the double-byte character classes of the string
// services.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "extio_host.h"
#include "extio_kernel.h"
#include "fileext_lkmgr.h"
#include "host/host_internal.h"
#include "host/host_setup.h"
#include "host/unescape.h"
#include "log_lines.h"
#include "name_fixture.h"
#include "process.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "rc_options.h"
#include "util_services.h"
#include "util_transcoding.h"
#include "task_waits.h"

extern "C" {
int32_t wzsxchr_DEST_4_10(const char *text, int64_t position);
int32_t wzsxinf_DEST_4_19(void **context, int32_t request, DoubleByteSession *session, ExtensionBlock *extension);
int32_t wzsxcei_DEST_4_79(void *context, int32_t family);
int32_t wzsxce2_DEST_4_80(int32_t encoding, int32_t *first, int32_t *second);
}

namespace xiotest {
namespace {

REB *main_reb() { return v_global_gcb_anchor->task_block->main_task->current_reb; }

int names_in(REB *reb, const char *name) {
  const auto *a = static_cast<const XioAnchor *>(reb->builtin_slots[kRebSlotExternal]);
  int n = 0;
  for (const LogicalName *e = a ? a->names : nullptr; e; e = e->next) n += memcmp(e->name, name, 8) == 0;
  return n;
}

class HostLayer : public NameTest {};

TEST_F(HostLayer, PredefinedNamesAndBindingADescriptor) {
  struct Standard {
    const char *name, *phys;
    int fd;
    uint32_t bflags;
  } standard[] = {{"STDIN   ", "<STANDARD INPUT>", 0, 0x8000101},
                  {"STDOUT  ", "<STANDARD OUTPUT>", 1, 0x8000102},
                  {"STDERR  ", "<STANDARD ERROR>", 2, 0x8000102}};
  for (const Standard &s : standard) {
    LogicalName *e = vx_find_lname(s.name, main_reb(), kFindOwnReb);
    ASSERT_NE(e, nullptr) << s.name;
    struct stat st;
    ASSERT_EQ(0, fstat(s.fd, &st));
    EXPECT_EQ(e->device, S_ISFIFO(st.st_mode) ? kXioDevicePipe : kXioDeviceDisk) << s.name;
    EXPECT_EQ(e->lflags, kNamePredefined) << s.name;
    EXPECT_EQ(std::string(e->phys), s.phys);
    EXPECT_EQ(paths_of(e), std::vector<std::string>{s.phys});
    auto *bag = static_cast<HostBag *>(e->hostbag);
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(bag->descriptor, s.fd);
    EXPECT_EQ(bag->bflags, s.bflags) << s.name;
    EXPECT_EQ(bag->pool, reb_pool(main_reb()));
  }
  // Every inherited descriptor's name has the pattern's form.
  for (int fd = 3; fd <= 9; ++fd) {
    char name[24];
    snprintf(name, sizeof name, "FILDES%02d", fd);
    if (LogicalName *e = vx_find_lname(name, main_reb(), kFindOwnReb)) {
      char phys[32];
      snprintf(phys, sizeof phys, "<FILE DESCRIPTOR %02d>", fd);
      EXPECT_EQ(std::string(e->phys), phys);
      EXPECT_EQ(static_cast<HostBag *>(e->hostbag)->descriptor, fd);
    }
  }
  // A name is held once however often the start-up step runs.
  ASSERT_EQ(0, hxinit2());
  EXPECT_EQ(names_in(main_reb(), "STDIN   "), 1);
  EXPECT_EQ(names_in(main_reb(), "STDERR  "), 1);

  // Binding descriptors: a pipe is a PIPE name, a file a DISK name.
  int p[2];
  ASSERT_EQ(0, pipe(p));
  const std::string file = dir.write("bound", "x");
  const int f = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(f, 0);
  MemoryPool *pool = reb_pool(reb);
  auto bag = [&](int fd) {
    auto *b = static_cast<HostBag *>(vmalloc_handler(pool, sizeof(HostBag), WM_ZERO));
    b->descriptor = fd;
    b->pool = pool;
    b->kind = 1;
    b->bflags = kBagPredefined;
    return b;
  };
  EXPECT_EQ(RC_XIO_BAD_NAME, hxpasgn("9PIPE   ", reb, bag(p[0]), "<P>", 3));
  ASSERT_EQ(0, hxpasgn("piped   ", reb, bag(p[0]), "<PIPE>", 6));
  LogicalName *e = entry("PIPED");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->device, kXioDevicePipe);
  EXPECT_EQ(e->lflags, kNamePredefined);
  ASSERT_EQ(0, hxpasgn("PIPED   ", reb, bag(f), "<FILE>", 6));
  e = entry("PIPED");
  EXPECT_EQ(e->device, kXioDeviceDisk);
  EXPECT_EQ(std::string(e->phys), "<FILE>") << "binding again replaces the name";
  EXPECT_EQ(names_in(reb, "PIPED   "), 1);
  EXPECT_EQ(0, wxdasgn("PIPED   ", reb));
  close(p[0]);
  close(p[1]);
  close(f);
}

struct OptionCase {
  const char *value;
  int32_t rc;
  int32_t state;         // the field's value afterwards
  const char *logged;    // a text the log shows, or null for no line
};

int32_t run_option(int32_t (*routine)(WYR_CALLBACK *), const char *value) {
  char text[64];
  snprintf(text, sizeof text, "%s", value);
  WYR_CALLBACK record{};
  record.value.text = text;
  record.value_length = static_cast<int32_t>(strlen(text));
  return routine(&record);
}

TEST_F(HostLayer, HostOptionsTable) {
  hx_state *s = hx_host_state();
  const hx_state saved = *s;
  zyntest::LogLineCapture capture(v_global_gcb_anchor->message_vector);
  struct Table {
    int32_t (*routine)(WYR_CALLBACK *);
    int32_t *field;
    int32_t before;
    std::vector<OptionCase> cases;
  } tables[] = {
      {hxopt_wxdebug,
       &s->debug_flags,
       kHxDebugAsyncio,
       {{"NOASYNCIO", 0, 0, nullptr},
        {"ASYNCIO NOASYNCIO", 0, 0, nullptr},
        {"NOASYNCIO,ASYNCIO", 0, kHxDebugAsyncio, nullptr},
        {"", 0, kHxDebugAsyncio, nullptr},
        {"ASYNC", RC_OPTION_INVALID, kHxDebugAsyncio, "ERROR:  INVALID WXDEBUG OPTION VALUE: ASYNC"},
        {"NOASYNC", RC_OPTION_INVALID, kHxDebugAsyncio, "VALUE: ASYNC"},
        {"NOASYNCIO BAD", RC_OPTION_INVALID, 0, "VALUE: BAD"}}},
      {hxopt_lptype,
       &s->lptype,
       kHxLptypeSysv,
       {{"BSD SYSV", 0, kHxLptypeSysv, nullptr},
        {"BSD", 0, kHxLptypeBsd, nullptr},
        {"SYSV BSD", 0, kHxLptypeBsd, nullptr},
        {"", 0, kHxLptypeSysv, nullptr},
        {"LPR", RC_OPTION_INVALID, kHxLptypeSysv, "ERROR:  -LPTYPE EXPECTS BSD OR SYSV."},
        {"LPR", RC_OPTION_INVALID, kHxLptypeSysv, "ERROR:  INVALID LPTYPE OPTION VALUE: LPR"}}},
      {hxopt_workperms,
       &s->workperms,
       0,
       {{"0750", 0, 0750, nullptr},
        {"777", 0, 0777, nullptr},
        {"0800", RC_OPTION_INVALID, 0, nullptr},
        {"12345", RC_OPTION_INVALID, 0, nullptr},
        {"UMASK", 0, 0, nullptr},
        {"UMASKED", 0, 0, nullptr},
        {"", 0, 0, nullptr},
        {"-1", RC_OPTION_INVALID, 0, nullptr}}},
  };
  for (const Table &t : tables) {
    for (const OptionCase &c : t.cases) {
      *t.field = t.before;
      zyntest::log_lines().clear();
      EXPECT_EQ(run_option(t.routine, c.value), c.rc) << c.value;
      EXPECT_EQ(*t.field, c.state) << c.value;
      if (!c.logged) {
        EXPECT_TRUE(zyntest::log_lines().empty()) << c.value;
        continue;
      }
      bool found = false;
      for (const std::string &line : zyntest::log_lines()) found |= line.find(c.logged) != std::string::npos;
      EXPECT_TRUE(found) << c.value << " should log " << c.logged;
    }
  }
  *s = saved;
}

TEST_F(HostLayer, StartupSteps) {
  const hx_state *s = hx_host_state();
  ASSERT_NE(s->lock_manager, nullptr) << "the lock manager is loaded at start-up";
  EXPECT_NE(s->lptype, 0) << "hxinit chose a printer style";
  ASSERT_NE(s->terminal_name, nullptr);
  const std::string terminal = s->terminal_name;
  EXPECT_TRUE(terminal == "/dev/tty" || terminal == "STDIN/STDOUT") << terminal;
  EXPECT_EQ(s->terminal_name_len, static_cast<int32_t>(terminal.size()));
  if (s->terminal_fd >= 0) { EXPECT_TRUE(fcntl(s->terminal_fd, F_GETFD) & FD_CLOEXEC); }

  // The probe marks an open descriptor of 3 to 9, a pipe among them, and
  // not a closed one. Descriptor 9 is made open and closed in turn and left
  // as it was found.
  constexpr int kFd = 9;
  const int flags = fcntl(kFd, F_GETFD);
  const int saved = flags >= 0 ? fcntl(kFd, F_DUPFD_CLOEXEC, 10) : -1;
  int p[2];
  ASSERT_EQ(0, pipe(p));
  ASSERT_EQ(kFd, dup2(p[0], kFd));
  zyn::extio::probe_inherited_descriptors();
  EXPECT_TRUE(zyn::extio::preopened(kFd));
  EXPECT_EQ(zyn::extio::last_preopened(), kFd);
  close(kFd);
  zyn::extio::probe_inherited_descriptors();
  EXPECT_FALSE(zyn::extio::preopened(kFd));
  EXPECT_FALSE(zyn::extio::preopened(2)) << "only 3 to 9 are probed";
  close(p[0]);
  close(p[1]);
  if (saved >= 0) {
    ASSERT_EQ(kFd, dup2(saved, kFd));
    fcntl(kFd, F_SETFD, flags);
    close(saved);
  }
}

TEST_F(HostLayer, KernelServicesForFileIo) {
  hx_state *s = hx_host_state();
  const std::string file = dir.write("locked", "x");
  const int32_t n = static_cast<int32_t>(file.size());
  // Disk files are opened and locked through the lock manager.
  HostFileHandle *first = nullptr, *second = nullptr;
  uint32_t exclusive = kHxLockExclusive;
  ASSERT_EQ(0, hx_disk_open(&first, file.data(), n, kHxModeUpdate, &exclusive));
  EXPECT_NE(first->lock, nullptr);
  exclusive = kHxLockExclusive;
  EXPECT_EQ(EAGAIN, hx_disk_open(&second, file.data(), n, kHxModeUpdate, &exclusive)) << "held by the first";
  EXPECT_EQ(second, nullptr);
  uint32_t shared = kHxLockShared;
  EXPECT_EQ(EAGAIN, hx_disk_open(&second, file.data(), n, kHxModeInput, &shared));
  EXPECT_EQ(0, hx_disk_close(first));
  shared = kHxLockShared;
  ASSERT_EQ(0, hx_disk_open(&first, file.data(), n, kHxModeInput, &shared));
  shared = kHxLockShared;
  ASSERT_EQ(0, hx_disk_open(&second, file.data(), n, kHxModeInput, &shared)) << "readers share";
  char byte = 0;
  int64_t count = 0;
  EXPECT_EQ(0, hx_disk_read(second, &byte, 1, &count));
  EXPECT_EQ(byte, 'x');
  EXPECT_EQ(0, hx_disk_close(first));
  EXPECT_EQ(0, hx_disk_close(second));
  // FILELOCKS NONE: no lock is taken, the bits asked for are kept.
  const int32_t filelocks = s->filelocks;
  s->filelocks = 1;
  exclusive = kHxLockExclusive;
  ASSERT_EQ(0, hx_disk_open(&first, file.data(), n, kHxModeUpdate, &exclusive));
  exclusive = kHxLockExclusive;
  ASSERT_EQ(0, hx_disk_open(&second, file.data(), n, kHxModeUpdate, &exclusive));
  EXPECT_TRUE(second->lock_flags & kHxLockExclusive);
  EXPECT_EQ(0, hx_disk_close(first));
  EXPECT_EQ(0, hx_disk_close(second));
  s->filelocks = filelocks;

  // Without a national-language instance paths cannot become kernel text.
  TKHandle *h = zyn::extio::kernel_handle();
  ASSERT_NE(h, nullptr);
  void *nls = h->nls;
  h->nls = nullptr;
  EXPECT_EQ(-1, hx_disk_open(&first, file.data(), n, kHxModeInput, nullptr));
  h->nls = nls;
  EXPECT_NE(zyn::extio::kernel_default_pool(), nullptr);
  EXPECT_EQ(zyn::extio::kernel_load_extension(U"nosuchext", 9), nullptr);
  zyn::extio::kernel_release_extension(nullptr);
}

TEST_F(HostLayer, TheEndClosesStandaloneDiskFilesAndReleasesTheLockManager) {
  // The end runs on a host state of the test's own, with its own lock
  // manager instance: the process's state keeps the files the supervisor's
  // services hold open (message files among them) until the supervisor ends.
  GCB *g = v_global_gcb_anchor;
  hx_state *process_state = g->host_extio_block;
  hx_state own{};
  g->host_extio_block = &own;
  ASSERT_EQ(0, hxinitbc());
  ASSERT_NE(own.lock_manager, nullptr);
  const std::string file = dir.write("open", "x");
  HostFileHandle *h = nullptr;
  uint32_t shared = kHxLockShared;
  const int32_t opened = hx_disk_open(&h, file.data(), static_cast<int32_t>(file.size()), kHxModeInput, &shared);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(own.handle_list, h);
  EXPECT_NE(h ? h->lock : nullptr, nullptr) << "locked through the state's lock manager";
  hxterm();
  for (HostFileHandle *left = own.handle_list; left; left = left->next)
    EXPECT_NE(left->host_device, kHxDeviceDisk) << "a disk file left open";
  EXPECT_EQ(own.lock_manager, nullptr);
  EXPECT_EQ(own.terminal_fd, -1);
  hxterm();  // nothing left to end
  g->host_extio_block = process_state;
  // The file's lock went with the end: the process's lock manager takes it.
  uint32_t exclusive = kHxLockExclusive;
  ASSERT_EQ(0, hx_disk_open(&h, file.data(), static_cast<int32_t>(file.size()), kHxModeUpdate, &exclusive));
  EXPECT_EQ(0, hx_disk_close(h));
}

TEST_F(HostLayer, KernelTextAndTheUsersNameAgainstHostTools) {
  // Paths in kernel text: each byte one character of its value, whatever
  // the session's encoding (against iconv from Latin-1 to UTF-32 in this
  // host's byte order), so UTF-8 bytes and bytes no encoding holds alike
  // come back as they were given.
  EXPECT_EQ(kEncodingLatin1, zyn::extio::kernel_path_encoding());
  const std::string path = "/tmp/caf\xe9/\xc3\xa9t\xc3\xa9 \x80\xff.txt";
  const std::string source = dir.write("path.txt", path);
  zyntest::ProcessOptions o;
  o.emulate = false;
  const char *utf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";
  zyntest::ProcessResult r = zyntest::run_program("iconv", {"-f", "ISO-8859-1", "-t", utf32, source}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  char32_t text[64];
  int64_t characters = 0;
  ASSERT_EQ(0, zyn::extio::kernel_path(path.data(), static_cast<int32_t>(path.size()), text, sizeof text, &characters));
  EXPECT_EQ(static_cast<int64_t>(path.size()), characters);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(text), static_cast<size_t>(characters) * 4), r.out);
  EXPECT_EQ(-1, zyn::extio::kernel_path(path.data(), static_cast<int32_t>(path.size()), text, 8, &characters))
      << "no room";

  // The current user's name, against id -un.
  r = zyntest::run_program("id", {"-un"}, o);
  ASSERT_EQ(r.exit_code, 0);
  char name[256];
  int32_t length = 0;
  ASSERT_EQ(0, zyn::extio::kernel_user_name(name, sizeof name, &length));
  EXPECT_EQ(std::string(name, static_cast<size_t>(length)) + "\n", r.out);
  EXPECT_EQ(-1, zyn::extio::kernel_user_name(name, 0, &length)) << "no room";
}

// Two tasks expanding paths at once: the first waits between its expansion
// and the look at its scratch, while the second expands.
struct Expansion {
  const char *text;
  std::string result;
  HostTaskBlock *block = nullptr;
  std::string scratch_after;  // the first's scratch once the second has run
  ECB done{};
};
Expansion first_run{"/first/task/path"}, second_run{"/second/task/path/longer"};
ECB second_done_for_first{};

void expand_into(Expansion &run) {
  char *out = nullptr;
  int32_t n = 0;
  if (hx_expand_path(run.text, -1, &out, &n, nullptr) == 0) run.result.assign(out, static_cast<size_t>(n));
  hx_expand_path_free(out, n, nullptr);
  run.block = hx_task_block(reinterpret_cast<void *>(1));
}

int32_t first_body(int32_t, void **) {
  expand_into(first_run);
  ECB *wait[1] = {&second_done_for_first};
  int32_t which = 0;
  wtgwait(&which, 1, 1, wait);
  if (first_run.block) first_run.scratch_after = first_run.block->buffers[1];
  wtgpost(&first_run.done, 0);
  return 0;
}

int32_t second_body(int32_t, void **) {
  expand_into(second_run);
  wtgpost(&second_done_for_first, 0);
  wtgpost(&second_run.done, 0);
  return 0;
}

using zyntest::wait_for;

TEST_F(HostLayer, TasksExpandPathsEachInItsOwnScratch) {
  wtgclr(&first_run.done);
  wtgclr(&second_run.done);
  wtgclr(&second_done_for_first);
  TCB *a = nullptr, *b = nullptr;
  ASSERT_EQ(0, vtcrtsk(self(), "XIOTASKA", first_body, 5, 0, &a));
  ASSERT_EQ(0, vtcrtsk(self(), "XIOTASKB", second_body, 5, 0, &b));
  ASSERT_TRUE(wait_for(&first_run.done));
  ASSERT_TRUE(wait_for(&second_run.done));
  EXPECT_EQ(first_run.result, first_run.text);
  EXPECT_EQ(second_run.result, second_run.text);
  ASSERT_NE(first_run.block, nullptr);
  ASSERT_NE(second_run.block, nullptr);
  EXPECT_NE(first_run.block, second_run.block);
  EXPECT_NE(first_run.block, hx_task_block(self()));
  EXPECT_EQ(first_run.scratch_after, first_run.text) << "the second task wrote into its own scratch";
}

TEST_F(HostLayer, WildcardsOnTheWorkTask) {
  for (const char *f : {"w/b.txt", "w/a.txt", "w/c.dat"}) dir.write(f, "x");
  const std::string pattern = dir / "w/*.txt";
  char **paths = nullptr;
  int32_t *lengths = nullptr;
  int32_t count = 0;
  void *record = nullptr;
  ASSERT_EQ(0, hx_match_wildpath(pattern.c_str(), static_cast<int32_t>(pattern.size()), &paths, &lengths, &count,
                                 &record));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::string(paths[0], static_cast<size_t>(lengths[0])), dir / "w/a.txt");
  EXPECT_EQ(std::string(paths[1], static_cast<size_t>(lengths[1])), dir / "w/b.txt");
  hx_match_wildpath_free(paths, lengths, count, record);
  const std::string none = dir / "w/*.none";
  EXPECT_EQ(2, hx_match_wildpath(none.c_str(), static_cast<int32_t>(none.size()), &paths, &lengths, &count, &record));
  EXPECT_EQ(substitution(), none);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(record, nullptr);
  // The matcher's semaphore is free again.
  ASSERT_EQ(0, vtsgt(&hx_host_state()->glob_lock, 1));
  vtsfr(&hx_host_state()->glob_lock);
}

// Which bytes the fake string services class as parts of double-byte
// characters.
std::vector<int64_t> double_byte_positions;
int32_t fake_class(const char *, int64_t position) {
  for (int64_t p : double_byte_positions)
    if (p == position) return kDoubleByteClass;
  return 0;
}

TEST_F(HostLayer, DoubleByteCharacters) {
  GCB *g = v_global_gcb_anchor;
  void *saved_vector = g->dest_table[4];
  void *saved_state = g->extension_block->word[kExtensionWordDoubleByte];
  DoubleByteSession session{1, kEncodingShiftJis, 0, 0};
  void *vector[3 + 90] = {};
  vector[3 + kDest4SlotWzsxchr] = reinterpret_cast<void *>(&fake_class);
  g->extension_block->word[kExtensionWordDoubleByte] = &session;
  g->dest_table[4] = vector + 3;

  auto split_dir = [](const std::string &p) {
    char d[64];
    int32_t dl = sizeof d;
    EXPECT_EQ(0, hx_split_path(p.data(), static_cast<int32_t>(p.size()), d, &dl, nullptr, nullptr, nullptr, nullptr));
    return std::string(d, static_cast<size_t>(dl));
  };
  double_byte_positions = {};
  EXPECT_EQ(split_dir("~ab"), "~ab");
  double_byte_positions = {0, 1};
  EXPECT_EQ(split_dir("~ab"), ".") << "a double-byte character's first byte is no home folder";
  // A byte of a double-byte character (0x5C as the second byte of a
  // Shift_JIS character) is no backslash: kept, and no escape of what
  // follows; a backslash before such a character is still an escape.
  struct Unescaped {
    std::string path;
    std::vector<int64_t> double_byte;
    std::string expected;
  } unescaped[] = {
      {"a\x95\x5C" "b", {1, 2}, "a\x95\x5C" "b"},
      {"a\x95\x5C" "b", {}, "a\x95" "b"},
      {"\x95\x5C\\x", {0, 1}, "\x95\x5Cx"},
      {"\\\x95\x5C", {1, 2}, "\x95\x5C"},
      {"\x95\x5C\\\\", {0, 1}, "\x95\x5C\\"},
  };
  for (const Unescaped &u : unescaped) {
    double_byte_positions = u.double_byte;
    char out[16];
    const int32_t n = zyn::extio::unescape_path(u.path.data(), static_cast<int32_t>(u.path.size()), out);
    EXPECT_EQ(u.expected, std::string(out, static_cast<size_t>(n))) << u.path;
  }
  double_byte_positions = {1};
  EXPECT_EQ(hxfvalid("a*b", 3), 0) << "a double-byte character's byte is no wildcard";
  EXPECT_EQ(hxfvalid("a*b*", 4), -1);
  double_byte_positions = {0, 1};
  setenv("XIODBCS", "\x81\x7e/dir", 1);
  Field name("XIODBCS");
  EXPECT_EQ(0, wxexstl(name.bytes, reb)) << "a value that begins with a double-byte character names a path";
  double_byte_positions = {};
  g->dest_table[4] = saved_vector;
  g->extension_block->word[kExtensionWordDoubleByte] = saved_state;
  wxdasgn("XIODBCS ", g->task_block->kernel_reb);

  // The supervisor's own string services (Shift_JIS unless the session is
  // EUC-JP): every byte of a double-byte character is of class 5.
  const char sjis[] = "a\x95\x5C" "b";
  const int32_t classes[] = {0, kDoubleByteClass, kDoubleByteClass, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(wzsxchr_DEST_4_10(sjis, i), classes[i]) << i;
  void *context = nullptr;
  EXPECT_EQ(0, wzsxinf_DEST_4_19(&context, 7, &session, g->extension_block));
  EXPECT_EQ(context, &session);
  EXPECT_NE(0, wzsxinf_DEST_4_19(&context, 3, &session, g->extension_block));
  DoubleByteSession euc{1, kEncodingEucJp, 0, 0};
  EXPECT_EQ(wzsxcei_DEST_4_79(&session, 6), kEncodingShiftJis);
  EXPECT_EQ(wzsxcei_DEST_4_79(&session, 10), 0) << "EUC does not fit a Shift_JIS session";
  EXPECT_EQ(wzsxcei_DEST_4_79(&euc, 10), kEncodingEucJp);
  EXPECT_EQ(wzsxcei_DEST_4_79(&euc, 19), 19);
  int32_t first = 0, second = 0;
  EXPECT_EQ(0, wzsxce2_DEST_4_80(kEncodingShiftJis, &first, &second));
  EXPECT_NE(second, 1) << "no EBCDIC new line for Shift_JIS";
  EXPECT_NE(0, wzsxce2_DEST_4_80(kEncodingLatin1, &first, &second));
}

}  // namespace
}  // namespace xiotest
