// The sort request from the options to the interface module and back: the
// stand-in modules opened with the dynamic loader behind the image-manager
// hooks, a counting pool behind the request, the options set as a user would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "boot_images.h"
#include "memory_pool.h"
#include "option_fixture.h"
#include "process.h"
#include "rc_common.h"
#include "rc_image.h"
#include "util_sort.h"
#include "rc_util.h"

namespace {

// A pool that counts what is taken and given back.
struct CountingPool {
  // SetUp puts this member's address into gcb.initial_pool. The two hooks ignore the pool they are
  // passed and reach the counters through g_pool.
  MemoryPool pool{};
  // Blocks taken less blocks given back, so 0 means balanced.
  int64_t blocks = 0;
  int64_t bytes = 0;
  int fail_after = -1;  // >= 0: that many allocations succeed, then none
};
// Points at the running test's fixture member; SetUp must set it before anything allocates.
CountingPool *g_pool;

void *pool_allocate(MemoryPool *, uint64_t length, int32_t) {
  // Tested before the countdown, so that 0 stays 0 and each later call fails too. With 2, two
  // calls succeed and the third gets null; -1 passes both tests and never runs out.
  if (g_pool->fail_after == 0) return nullptr;
  if (g_pool->fail_after > 0) --g_pool->fail_after;
  ++g_pool->blocks;
  g_pool->bytes += static_cast<int64_t>(length);
  return calloc(1, length);
}
void pool_free(MemoryPool *, void *block, uint64_t length, int32_t) {
  --g_pool->blocks;
  g_pool->bytes -= static_cast<int64_t>(length);
  free(block);
}

// The image manager as far as the sort interface uses it: modules opened
// by name from the installation root, entered through their descriptor.
struct Loaded {
  // Owned by this record until release_module closes it.
  void *handle;
  // Upper case without the padding, as the descriptor's symbol needs it; the file name is the same
  // in lower case.
  std::string name;
};
// The names as asked for, padded to eight, including those whose load then fails.
std::vector<std::string> g_loads;
int g_live_uses = 0;

// Turns a padded module name into a file under the installation root: "ZYNBRISK" opens zynbrisk.
// The record made here is the `use` that module_entry and release_module take back.
int32_t load_module(void **use, const char *name, int32_t type) {
  // Exactly eight characters are read, so the name needs no terminator.
  std::string module(name, 8);
  g_loads.push_back(module);
  EXPECT_EQ(type, 1);
  // For a name of blanks alone, npos + 1 wraps to 0 and the whole text goes.
  module.erase(module.find_last_not_of(' ') + 1);
  std::string file = module;
  // The unsigned char parameter matters: tolower is undefined for negative values other than EOF.
  std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
  // RTLD_NOW makes an unresolved symbol fail here and not in a later call. RTLD_LOCAL keeps one
  // module's symbols from resolving those of the next.
  void *handle = dlopen((zyntest::root_dir() + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return RC_IMAGE_NOT_FOUND;
  *use = new Loaded{handle, module};
  // Counted only after a successful open, so a failed load leaves nothing to release.
  ++g_live_uses;
  return 0;
}
// A module without the descriptor symbol still answers 0; the null entry is the only sign of it.
int32_t module_entry(void *use, int32_t (**entry)(void *, void *)) {
  auto *loaded = static_cast<Loaded *>(use);
  auto *descriptor = static_cast<const ComponentDescriptor *>(dlsym(loaded->handle, ("pcn_" + loaded->name).c_str()));
  *entry = descriptor ? descriptor->entry : nullptr;
  return 0;
}
// Ends one successful load_module; `use` is gone afterwards and must not be passed again.
int32_t release_module(void *use) {
  auto *loaded = static_cast<Loaded *>(use);
  dlclose(loaded->handle);
  delete loaded;
  --g_live_uses;
  return 0;
}

class SortRequests : public zyntest::OptionFixture {
 protected:
  CountingPool counting;
  void SetUp() override {
    // The base is set up first and torn down last, so the pool and the hooks are in place only
    // within its life.
    OptionFixture::SetUp();
    counting.pool.allocate = pool_allocate;
    counting.pool.free = pool_free;
    g_pool = &counting;
    gcb.initial_pool = &counting.pool;
    g_loads.clear();
    g_live_uses = 0;
    VsNeighbours images{load_module, module_entry, release_module};
    vs_set_neighbours(&images);
  }
  // Sets options as a command line would, with a SORTDEV (there is no WORK
  // library in these tests).
  int32_t set(const std::string &options) { return parse(options + " -SORTDEV /tmp/sortwork"); }
  void TearDown() override {
    EXPECT_EQ(counting.blocks, 0) << "every block given back";
    EXPECT_EQ(g_live_uses, 0) << "every module released";
    vs_set_neighbours(nullptr);
    OptionFixture::TearDown();
  }
};

// The whole record is the key, compared as unsigned bytes. Records that tie are identical, so the
// order among them cannot show and the comparison with std::sort is exact.
TEST_F(SortRequests, TenThousandRecordsComeBackInStdSortsOrder) {
  ASSERT_EQ(set("-SORTPGM HOST"), 0);
  constexpr int64_t kRecords = 10000, kLength = 12;
  // A fixed seed gives the same records on each run.
  std::mt19937_64 random(20261214);
  std::vector<std::array<uint8_t, kLength>> records(kRecords);
  for (auto &r : records)
    for (auto &b : r) b = static_cast<uint8_t>(random() % 7 == 0 ? random() % 3 : random());  // ties and zero bytes
  records[17][0] = '\n';  // bytes the sort program treats specially travel safely
  // Starts as an address that is no request, so wzsrini has to replace it; the reads of sortpgm
  // and sortdev below would show it if it did not.
  SortRequest *request = reinterpret_cast<SortRequest *>(&records);
  ASSERT_EQ(wzsrini(&request, nullptr, nullptr, kRecords, kLength), 0);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(g_loads, std::vector<std::string>{"ZYNVOLKA"});
  EXPECT_STREQ(request->sortpgm, "HOST");
  EXPECT_STREQ(request->sortdev, "/tmp/sortwork");
  EXPECT_NE(request->message, nullptr);

  // Copied before the call, because wzsrsor sorts the records in place.
  std::vector<std::array<uint8_t, kLength>> want = records;
  std::sort(want.begin(), want.end());
  // The arrays lie back to back, so the vector passes as one buffer of 10000 x 12 = 120,000 bytes.
  ASSERT_EQ(wzsrsor(request, records.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(records == want);
  EXPECT_EQ(wzsrter(request), 0);
}

// With a cut of 1000, 500 records answer 0x2014 and 1000 records 0x2015. Either way the caller
// gets a code and no request.
TEST_F(SortRequests, ChoiceWithoutAModule) {
  struct Row {
    const char *options;
    int64_t records, length;
    int32_t want;
  };
  const Row rows[] = {{"-SORTPGM BEST -SORTCUT 1000", 500, 10, 0x2014},
                      {"-SORTPGM ZYN -SORTCUT 1000", 1000, 10, 0x2015},
                      {"-SORTPGM ZYN", 5, 10, 0x2014},
                      {"-SORTPGM BEST -SORTCUT 0 -SORTCUTP 0", 5, 10, 0x2014}};
  for (const Row &r : rows) {
    ASSERT_EQ(set(r.options), 0) << r.options;
    // Not null beforehand, so that the check for null proves the call cleared it.
    SortRequest *request = reinterpret_cast<SortRequest *>(1);
    EXPECT_EQ(wzsrini(&request, nullptr, nullptr, r.records, r.length), r.want) << r.options;
    EXPECT_EQ(request, nullptr);
  }
  EXPECT_TRUE(g_loads.empty()) << "no module is loaded for the internal sort";
}

// A non-zero answer does not always mean no request: 0x2016 comes with a live one, which the
// caller must end.
TEST_F(SortRequests, HostSortBelowTheCutAndByBytes) {
  ASSERT_EQ(set("-SORTPGM HOST -SORTCUT 1000"), 0);
  SortRequest *request = nullptr;
  EXPECT_EQ(wzsrini(&request, nullptr, nullptr, 500, 10), 0x2016);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->sortcut, 1000);
  wzsrter(request);
  ASSERT_EQ(set("-SORTPGM BEST -SORTCUT 0 -SORTCUTP 1048576"), 0);
  EXPECT_EQ(wzsrini(&request, nullptr, nullptr, 10000, 200), 0) << "2,000,000 bytes reach the cut";
  ASSERT_NE(request, nullptr);
  wzsrter(request);
}

TEST_F(SortRequests, ModuleNamedBySortName) {
  ASSERT_EQ(set("-SORTPGM HOST -SORTNAME cosort"), 0);
  SortRequest *request = nullptr;
  ASSERT_EQ(wzsrini(&request, nullptr, nullptr, 10, 4), 0);
  EXPECT_EQ(g_loads.back(), "ZYNBRISK");
  EXPECT_NE(strstr(request->message, "ZYNBRISK"), nullptr);
  wzsrter(request);
  // SORTPGM is not given again, yet the host sort must still be chosen, or no module would be
  // loaded.
  ASSERT_EQ(set("-SORTNAME smartsort"), 0);
  ASSERT_EQ(wzsrini(&request, nullptr, nullptr, 10, 4), 0);
  EXPECT_EQ(g_loads.back(), "ZYNQUADE");
  wzsrter(request);
}

// With HOST a failed load is the caller's error; with BEST it turns into the internal sort's code.
TEST_F(SortRequests, AModuleThatCannotLoadEndsTheRequest) {
  ASSERT_EQ(set("-SORTPGM HOST -SORTNAME mysort"), 0);
  SortRequest *request = nullptr;
  EXPECT_EQ(wzsrini(&request, nullptr, nullptr, 10, 4), 0x2002);
  EXPECT_EQ(g_loads.back(), "MYSORT  ");
  EXPECT_EQ(request, nullptr);
  // 10 records reach the cut of 5, so BEST goes for the module. Below the cut 0x2014 would come
  // without a load and prove nothing about falling back.
  ASSERT_EQ(set("-SORTPGM BEST -SORTCUT 5"), 0);
  EXPECT_EQ(wzsrini(&request, nullptr, nullptr, 10, 4), 0x2014) << "BEST falls back to the internal sort";
  EXPECT_EQ(request, nullptr);
}

TEST_F(SortRequests, FailingModuleStepsEndTheRequest) {
  struct Row {
    const char *options;
    int32_t want;
  };
  const Row rows[] = {{"-SORTPGM HOST -SORTPARM \"FAIL=ENTRY\"", WZ_SORT_FAILED},
                      {"-SORTPGM HOST -SORTPARM \"FAIL=INIT\"", WZ_SORT_FAILED},
                      {"-SORTPGM BEST -SORTCUT 1 -SORTPARM \"FAIL=ENTRY\"", 0x2014},
                      {"-SORTPGM BEST -SORTCUT 1 -SORTPARM \"FAIL=INIT\"", 0x2014}};
  for (const Row &r : rows) {
    ASSERT_EQ(set(r.options), 0);
    SortRequest *request = nullptr;
    EXPECT_EQ(wzsrini(&request, nullptr, nullptr, 10, 4), r.want) << r.options;
    EXPECT_EQ(request, nullptr);
    // Checked for each row as well as in TearDown, so that a leak is reported with the options
    // that caused it.
    EXPECT_EQ(g_live_uses, 0) << r.options;
    EXPECT_EQ(counting.blocks, 0) << r.options << ": texts and request freed";
  }
  // A sort step that fails reports the module's code; the request stays the caller's to end.
  ASSERT_EQ(set("-SORTPGM HOST -SORTPARM \"FAIL=SORT\""), 0);
  SortRequest *request = nullptr;
  ASSERT_EQ(wzsrini(&request, nullptr, nullptr, 10, 4), 0);
  // 10 records of 4 bytes, as announced to wzsrini.
  char records[40] = {};
  EXPECT_EQ(wzsrsor(request, records, nullptr, nullptr, nullptr), WZ_SORT_FAILED);
  wzsrter(request);
}

TEST_F(SortRequests, NoStorageAndNoRequest) {
  ASSERT_EQ(set("-SORTPGM HOST"), 0);
  counting.fail_after = 0;
  SortRequest *request = reinterpret_cast<SortRequest *>(1);
  EXPECT_EQ(wzsrini(&request, nullptr, nullptr, 10, 4), RC_NOMEM);
  EXPECT_EQ(request, nullptr);
  // Storage that runs out after the request, and after the first text.
  for (int n = 1; n <= 2; ++n) {
    // Set anew each round, since the countdown has used it up. With 1 the second allocation fails,
    // with 2 the third, and what was taken before must be given back.
    counting.fail_after = n;
    EXPECT_EQ(wzsrini(&request, nullptr, nullptr, 10, 4), RC_NOMEM);
    EXPECT_EQ(counting.blocks, 0);
  }
  // Lifts the limit again.
  counting.fail_after = -1;
  // Sorting without a request is an error, ending one is not, so clean-up code may call wzsrter
  // unconditionally.
  EXPECT_EQ(wzsrsor(nullptr, nullptr, nullptr, nullptr, nullptr), WZ_SORT_NO_REQUEST);
  EXPECT_EQ(wzsrter(nullptr), 0);
}

TEST_F(SortRequests, WithoutSortDevTheWorkLibraryIsAsked) {
  // Calls parse directly, because set() would add a SORTDEV.
  ASSERT_EQ(parse("-SORTPGM HOST"), 0);
  SortRequest *request = reinterpret_cast<SortRequest *>(1);
  EXPECT_EQ(wzsrini(&request, nullptr, nullptr, 10, 4), RC_NO_WORK_PATH) << "no WORK library yet";
  EXPECT_EQ(request, nullptr);
}

}  // namespace
