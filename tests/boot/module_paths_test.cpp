// The module path list built at image-manager start from the PATH option:
// option order, one "/" after each directory, at most 256 directories, and
// the fatal stop when the option cannot be read. hyr_get_paths is wrapped
// at link time to hand out the paths a test chooses.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "rc_options.h"

namespace {

std::vector<std::string> wanted_paths;
int32_t path_result = 0;

std::vector<char *> blocks;  // freed at the end of each test

// A copy the option service would not recognise as its own block, so its
// wyrfree leaves it alone; the test frees it.
char *copy(const std::string &s) {
  char *block = static_cast<char *>(calloc(1, 64 + s.size() + 1));
  blocks.push_back(block);
  memcpy(block + 64, s.data(), s.size());
  return block + 64;
}

}  // namespace

extern "C" int32_t __wrap_hyr_get_paths(const char *name, int32_t length, int32_t *count, char ***paths,
                                        int32_t **lengths) {
  if (std::string(name, static_cast<size_t>(length)) != "PATH") return 1;
  if (path_result != 0) return path_result;
  *count = static_cast<int32_t>(wanted_paths.size());
  if (wanted_paths.empty()) {
    *paths = nullptr;
    *lengths = nullptr;
    return 0;
  }
  *paths = reinterpret_cast<char **>(copy(std::string(8 * wanted_paths.size(), '\0')));
  *lengths = reinterpret_cast<int32_t *>(copy(std::string(4 * wanted_paths.size(), '\0')));
  for (size_t i = 0; i < wanted_paths.size(); ++i) {
    (*paths)[i] = copy(wanted_paths[i]);
    (*lengths)[i] = static_cast<int32_t>(wanted_paths[i].size());
  }
  return 0;
}

namespace imagetest {
namespace {

class ModulePaths : public ImageTest {
 protected:
  // Starts the image manager again with the given paths.
  void restart(std::vector<std::string> paths, int32_t result = 0) {
    TearDown();
    wanted_paths = std::move(paths);
    path_result = result;
    SetUp();
  }
  void TearDown() override {
    ImageTest::TearDown();
    for (char *b : blocks) free(b);
    blocks.clear();
    wanted_paths.clear();
    path_result = 0;
  }
  std::vector<std::string> list() {
    std::vector<std::string> v;
    for (ModulePath *n = images()->paths; n; n = n->next) v.emplace_back(n->text, n->length);
    return v;
  }
};

TEST_F(ModulePaths, KeepOptionOrderWithASlashAfterEach) {
  restart({"/opt/zyn/modules", "rel/dir", "", "/x"});
  EXPECT_EQ(list(), (std::vector<std::string>{"/opt/zyn/modules/", "rel/dir/", "/", "/x/"}));
  // Room behind each text for a module name and its zero.
  for (ModulePath *n = images()->paths; n; n = n->next) {
    memcpy(n->text + n->length, "zynmora", 8);
    EXPECT_STREQ(n->text + n->length, "zynmora");
  }
}

TEST_F(ModulePaths, AtMost256DirectoriesAreKept) {
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) many.push_back("/d" + std::to_string(i));
  restart(many);
  std::vector<std::string> got = list();
  ASSERT_EQ(got.size(), 256u);
  EXPECT_EQ(got.front(), "/d0/");
  EXPECT_EQ(got.back(), "/d255/");
}

TEST_F(ModulePaths, AnUnreadableOptionStopsTheProcess) {
  echo_console_to_stderr(true);
  EXPECT_EXIT(restart({}, RC_OPTION_UNKNOWN), testing::ExitedWithCode(5), "FATAL ERROR: WRCODE=80000803, MODULE=.HIINIT.: PATH OPTION UNAVAILABLE");
  echo_console_to_stderr(false);
}

}  // namespace
}  // namespace imagetest
