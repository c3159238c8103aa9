// Loading real modules (the test modules of tests/boot/modules/): the load
// codes, what mcn_main leaves in the module, the module path and library
// searches, and the questions callers ask of a loaded image.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "image_fixture.h"
#include "images_internal.h"
#include "modules/module_counters.h"
#include "rc_common.h"
#include "rc_image.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace imagetest {

// Loads `name` for the running task; the use, or null with the code in *rc.
ImageUse *load(const char *name, int32_t type = 1, int32_t *rc = nullptr) {
  // The last argument, 1, stands for the running task as owner; a test that needs a different
  // owner passes a TCB's address to wiloadv itself.
  void *out = nullptr;
  int32_t code = wiloadv(&out, name, 256, type, 0, reinterpret_cast<void *>(1));
  if (rc) *rc = code;
  // Any nonzero code gives null, whatever wiloadv left in out, so a null result always means a
  // refused load.
  return code == 0 ? static_cast<ImageUse *>(out) : nullptr;
}

// The counters of the module serving a destination (slot 2 of its vector).
ModuleCounters *counters_of(GCB *g, int32_t destination) {
  // Valid only after the module's entry has run, because the entry is what installs the vector at
  // the destination. Calling slot 2 copies the module's current anchors into the counters, so gcb,
  // pidb and tk_handle are as of this call.
  auto **slot0 = static_cast<void **>(g->dest_table[destination]);
  return reinterpret_cast<ReadCounters>(slot0[2])();
}


class Loading : public ImageTest {
 protected:
  // The base SetUp starts the image manager, so the module path can only be replaced after it.
  void SetUp() override {
    ImageTest::SetUp();
    set_module_paths({ZYN_TEST_MODULE_DIR});
  }
  std::string module_path(const char *file) { return std::string(ZYN_TEST_MODULE_DIR) + "/" + file; }
  // Counts from the newest image back through older. The supervisor's own image is on the list
  // too, so with no module loaded the answer is 1, not 0.
  int loaded_list_length() {
    int n = 0;
    for (PIDB *p = images()->loaded; p; p = p->older) ++n;
    return n;
  }
};

namespace {

TEST_F(Loading, AModuleLoadsAndItsEntryReachesTheSupervisor) {
  // Only the address matters: it is compared with the handle the module reports.
  static TKHandle fake_handle;
  gcb()->tk_handle = &fake_handle;
  ImageUse *use = load("TMGOOD  ");
  ASSERT_NE(use, nullptr);
  PIDB *image = use->image;
  // Image names are eight characters padded with blanks, so the length is given instead of relying
  // on a closing zero.
  EXPECT_EQ(std::string(image->name, 8), "tmgood  ") << "the name is lower-cased";
  EXPECT_EQ(std::string(image->path), module_path("tmgood"));
  EXPECT_EQ(images()->loaded, image) << "new images go to the head of the loaded list";
  EXPECT_EQ(use->kind, USE_LOADED);
  EXPECT_TRUE(mapped(module_path("tmgood")));
  auto *c = static_cast<const ComponentDescriptor *>(image->component);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(c->entry_name, 8), "tmgood  ");
  EXPECT_EQ(c->stack_size, -65536);
  EXPECT_EQ(c->interrupt_wait, 15);

  ComponentEntry entry = nullptr;
  ASSERT_EQ(0, viidb2g(use, &entry));
  ASSERT_NE(entry, nullptr);
  // Loading does not run the component. The test calls the entry itself, which counts one run and
  // binds its vector to destination 470; the count of exactly 1 below would fail if the load had
  // entered it too.
  ASSERT_EQ(0, entry(nullptr, nullptr));
  EXPECT_FALSE(zyn::boot::destination_unserved(470));
  ModuleCounters *mc = counters_of(gcb(), 470);
  EXPECT_EQ(mc->entries, 1);
  EXPECT_EQ(mc->gcb, gcb());
  EXPECT_EQ(mc->pidb, image);
  EXPECT_EQ(mc->tk_handle, &fake_handle);
  EXPECT_EQ(reinterpret_cast<PIDB **>(gcb()->pidb_table)[470], image);

  // Task creation's questions.
  TaskAttributes a;
  ASSERT_EQ(0, wiinfo(use, &a));
  EXPECT_EQ(a.component_type, 1u);
  EXPECT_EQ(a.attribute_c, 9683u);
  EXPECT_EQ(a.attribute_a, 1024);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(a.build_id), 13), "9.4M0P2026121");
  EXPECT_EQ(a.task_flags, wigtprd(use));
  // The same 15 as the descriptor's interrupt_wait above, now reached through the use.
  EXPECT_EQ(vigcntlc(use), 15);
  void *handle = nullptr;
  EXPECT_EQ(0, hiidb2h(use, &handle));
  EXPECT_EQ(handle, image->handle);
  void *address = nullptr;
  EXPECT_EQ(0, hiidb2f(use, "mcn_main", &address));
  EXPECT_EQ(address, image->entry_symbol);
  EXPECT_TRUE(vi_pidb_sane(image));
}

TEST_F(Loading, ASecondLoadOnlyAddsAUseWithoutTouchingTheFileSystem) {
  ImageUse *first = load("tmgood  ");
  ASSERT_NE(first, nullptr);
  int32_t count = images()->loaded_count;
  // With no path list a search must fail, so the second load can succeed only through the image
  // already loaded.
  images()->paths = nullptr;  // nothing could be found any more
  ImageUse *second = load("tmgood  ");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->image, first->image);
  EXPECT_EQ(images()->loaded_count, count);
  // The newest use heads the image's chain.
  EXPECT_EQ(first->image->uses, second);
}

// One refused load. The name must have at least eight characters, blanks included, because the
// test copies exactly eight.
struct LoadFailure {
  const char *name;
  int32_t type;
  rc_t code;
  const char *console;  // the console line the failure writes, or null
};

TEST_F(Loading, FailedFirstLoadsLeaveNothingBehind) {
  const LoadFailure cases[] = {
      {"tmgood  ", 4, RC_IMAGE_WRONG_TYPE, nullptr},
      {"tmtype3 ", 2, RC_IMAGE_WRONG_TYPE, nullptr},
      {"tmbadmag", 1, RC_IMAGE_INCOMPATIBLE, "ERROR:  LOAD MODULE tmbadmag NOT COMPATIBLE WITH ZYN SYSTEM REVISION."},
      {"tmflag0 ", 1, RC_IMAGE_INCOMPATIBLE, "ERROR:  LOAD MODULE tmflag0  NOT COMPATIBLE WITH ZYN SYSTEM REVISION."},
      {"tmnoown ", 1, RC_IMAGE_NO_OWN_COMPONENT, nullptr},
      {"_tmgood ", 1, RC_IMAGE_NOT_FOUND, nullptr},
      {" tmgood ", 1, RC_IMAGE_NOT_FOUND, nullptr},
      {"nothere ", 1, RC_IMAGE_NOT_FOUND, nullptr},
      {"tmplain ", 1, RC_IMAGE_NOT_FOUND, nullptr},  // not on the module path
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must see only its own console lines, since the size is compared with 1.
    console.clear();
    int32_t count = images()->loaded_count;
    int32_t rc = 0;
    EXPECT_EQ(load(c.name, c.type, &rc), nullptr);
    EXPECT_EQ(rc, c.code);
    char lowered[8];
    memcpy(lowered, c.name, 8);
    for (char &ch : lowered) ch = static_cast<char>(tolower(ch));
    EXPECT_EQ(vvilkup(lowered), nullptr) << "the descriptor is discarded";
    EXPECT_EQ(loaded_list_length(), 1) << "only the supervisor's own image";
    EXPECT_EQ(images()->loaded_count, count) << "the shared object is closed again";
    if (c.console) {
      ASSERT_EQ(console.size(), 1u);
      EXPECT_EQ(console[0], c.console);
    } else {
      EXPECT_TRUE(console.empty());
    }
    // Nothing is left mapped (the names of refused modules).
    if (c.code != RC_IMAGE_NOT_FOUND) {
      // The file name ends at the first blank: "tmflag0 " gives 7 characters, "tmbadmag" all 8.
      // Names that were not found are left out; " tmgood " would give 0 characters and so name the
      // folder itself.
      EXPECT_FALSE(mapped(module_path(std::string(c.name, 0, strcspn(c.name, " ")).c_str())));
    }
  }
  // And the names load later when they can.
  EXPECT_NE(load("tmgood  "), nullptr);
}

TEST_F(Loading, TheIncompatibleLineIsLeftOutWhileTheMainImageWritesMessages) {
  // The flag silences only the console line; the return code stays the same as without it.
  gcb()->option_block->flags |= OPT_MAIN_VECTOR;
  int32_t rc = 0;
  EXPECT_EQ(load("tmbadmag", 1, &rc), nullptr);
  EXPECT_EQ(rc, RC_IMAGE_INCOMPATIBLE);
  EXPECT_TRUE(console.empty());
}

TEST_F(Loading, ATypeCheckAgainstALoadedImageKeepsItForOthers) {
  ImageUse *use = load("tmgood  ");
  ASSERT_NE(use, nullptr);
  int32_t rc = 0;
  EXPECT_EQ(load("tmgood  ", 4, &rc), nullptr);
  EXPECT_EQ(rc, RC_IMAGE_WRONG_TYPE);
  // Unlike a failed first load, which discards the descriptor, a refusal here must leave the image
  // in place because the first use still points to it.
  EXPECT_EQ(vvilkup("tmgood  "), use->image);
  EXPECT_NE(load("tmtype3 ", 3), nullptr) << "the matching type loads";
  // The image is already loaded by the line above, so this checks type 1 against a loaded image.
  EXPECT_NE(load("tmtype3 ", 1), nullptr) << "type 1 takes any component type";
}

TEST_F(Loading, ASingleOwnerImageServesOneOwnerAtATime) {
  static TCB other{};
  ImageUse *mine = load("tmsingle");
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->image->flags & PIDB_SINGLE_OWNER);
  EXPECT_NE(load("tmsingle"), nullptr) << "the same owner again";
  void *out = nullptr;
  // Called directly because load() always names the running task as owner. The refusal depends on
  // who asks, not on the number of uses: the second load above passed.
  EXPECT_EQ(RC_IMAGE_SINGLE_OWNER, wiloadv(&out, "tmsingle", 256, 1, 0, &other));
  // A refused owner must not be left with a use on its list.
  EXPECT_EQ(other.image_uses, nullptr);
}

TEST_F(Loading, TheFirstModuleDirectoryWhereTheOpenSucceedsWins) {
  zyntest::ScratchDir one, two, three;
  std::string source = module_path("tmgood");
  ASSERT_EQ(0, symlink(source.c_str(), (two.path() + "/tmgood").c_str()));
  ASSERT_EQ(0, symlink(source.c_str(), (three.path() + "/tmgood").c_str()));
  // The first directory is empty and the other two both hold the name, so the result shows that a
  // miss moves on and that the earlier hit wins.
  set_module_paths({one.path(), two.path(), three.path()});
  int32_t length = 0;
  int32_t code = -1;
  char *path = hipath("tmgood  ", &length, nullptr, 1, &code);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), two.path() + "/tmgood");
  // The length counts the directory, the slash, the six letters and the closing zero: a directory
  // of 10 characters gives 10 + 1 + 6 + 1 = 18.
  EXPECT_EQ(length, static_cast<int32_t>(two.path().size() + 1 + 6 + 1));
  EXPECT_EQ(code, 0);
  ImageUse *use = load("tmgood  ");
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(std::string(use->image->path), two.path() + "/tmgood");

  // A descriptor asked for stays open.
  int32_t fd = -1;
  ASSERT_NE(hipath("tmgood  ", &length, &fd, 1, &code), nullptr);
  EXPECT_GT(fd, 2);
  // The caller owns the descriptor; a close that succeeds also proves it was still open.
  EXPECT_EQ(0, close(fd));
}

TEST_F(Loading, PlainLibrariesAreSearchedInTheSystemFolderThenLdLibraryPathThenThePath) {
  zyntest::ScratchDir empty;
  std::string plain = std::string(ZYN_TEST_PLAIN_DIR);
  std::string long_element(1100, 'x');
  // Before the right folder come an element that does not exist, an empty element and an empty
  // folder; the search must pass over all three.
  zyntest::ScopedEnv env({{"LD_LIBRARY_PATH", "/" + long_element + "::" + empty.path() + "::" + plain}});
  int32_t length = 0;
  int32_t code = -1;
  char *path = hipath("tmplain ", &length, nullptr, 5, &code);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), plain + "/tmplain");
  EXPECT_EQ(length, static_cast<int32_t>(plain.size() + 7 + 2));
  EXPECT_EQ(wisfind("tmplain "), 0);
  EXPECT_EQ(wisfind("TMPLAIN "), RC_IMAGE_NOT_FOUND_NOTE) << "plain names keep their case";

  // The system's own folder comes first: the C library is found there.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&fopen), &info), 0);
  std::string libc = info.dli_fname;
  std::string base = libc.substr(libc.rfind('/') + 1);
  // An image name holds eight characters, so the check runs only where the C library's file name
  // fits.
  if (base.size() <= 8) {
    char name[9] = "        ";
    memcpy(name, base.data(), base.size());
    path = hipath(name, &length, nullptr, 6, &code);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), libc);
  }

  // Types 1 to 4 never look in the library folders.
  EXPECT_EQ(hipath("tmplain ", &length, nullptr, 1, &code), nullptr);
  EXPECT_EQ(code, RC_IMAGE_NOT_FOUND);

  // A plain library loads without an entry: no component, no entry routine.
  ImageUse *use = load("tmplain ", 5);
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use->image->info_block, nullptr);
  ComponentEntry entry = nullptr;
  // With no component there is no entry to hand out, yet symbols can still be looked up through
  // the use.
  EXPECT_EQ(viidb2g(use, &entry), RC_IMAGE_WRONG_TYPE);
  void *answer = nullptr;
  ASSERT_EQ(0, hiidb2f(use, "tm_plain_answer", &answer));
  EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 42);
  EXPECT_EQ(hiidb2f(use, "no_such_symbol", &answer), RC_IMAGE_NO_SYMBOL);
  // The failed lookup must clear the address left by the successful one before it.
  EXPECT_EQ(answer, nullptr);
}

TEST_F(Loading, WifindFindsLoadedOrFindableModules) {
  // Upper case is accepted here, whereas wisfind above keeps the case of plain names.
  EXPECT_EQ(wifind("TMGOOD  "), 0);
  EXPECT_EQ(wifind("nothere "), RC_IMAGE_NOT_FOUND_NOTE);
  ASSERT_NE(load("tmgood  "), nullptr);
  images()->paths = nullptr;
  EXPECT_EQ(wifind("tmgood  "), 0) << "loaded";
  // This module's file exists, but it is not loaded and there is no path to search.
  EXPECT_EQ(wifind("tmbadmag"), RC_IMAGE_NOT_FOUND_NOTE);
  // Binding a destination in mode 1 asks the same question.
  EXPECT_EQ(wiinstl(479, "NOTHERE ", 1), RC_IMAGE_NOT_FOUND);
  // The path list is still null, so this succeeds only because tmgood is loaded.
  EXPECT_EQ(wiinstl(479, "TMGOOD  ", 1), 0);
}

// Descriptor exhaustion stops the search with its own code and log line.
TEST_F(Loading, RunningOutOfDescriptorsStopsTheSearch) {
  // The body runs in a child process, so the limit of 0 descriptors cannot harm later tests. The
  // child exits with 0 only if the path is null, the code is right and the first log line starts
  // as expected.
  EXPECT_EXIT(
      {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 0;
        setrlimit(RLIMIT_NOFILE, &limit);
        int32_t length = 0;
        int32_t code = 0;
        char *path = hipath("tmgood  ", &length, nullptr, 1, &code);
        bool logged = !log.empty() && log[0].rfind("14/62 ", 0) == 0;
        _exit(path == nullptr && code == RC_IMAGE_NO_DESCRIPTOR && logged ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Loading, HvSysopenMarksDescriptorsCloseOnExec) {
  int fd = hv_sysopen(ZYN_TEST_MODULE_DIR "/tmgood", O_RDONLY, 0);
  // Descriptors 0 to 2 belong to the standard streams, so a file opened here must lie above them.
  ASSERT_GT(fd, 2);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  close(fd);
  EXPECT_EQ(hv_sysopen(ZYN_TEST_MODULE_DIR "/nothere", O_RDONLY, 0), -1);
}

}  // namespace
}  // namespace imagetest
