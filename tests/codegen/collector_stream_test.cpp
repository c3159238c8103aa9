// Bound streams and the performance collector stand-in: every bound stream
// is announced with its name and code and withdrawn at close; only with
// profiling asked for is the listing "<experiment>/ZYN/CodeStream_<n>"
// written, with its line table handed over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "code_memory.h"
#include "collector.h"
#include "collector_standin.h"
#include "shared_folder.h"
#include "host/code_pages.h"
#include "memory_pool.h"
#include "prolog.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace {

using namespace zyn::codegen;

void *take(MemoryPool *, uint64_t length, int32_t) { return calloc(1, length); }
void give(MemoryPool *, void *block, uint64_t, int32_t) { free(block); }

std::vector<CollectorCall> calls() {
  std::vector<CollectorCall> out(16);
  out.resize(static_cast<size_t>(collector_standin_calls(out.data(), 16)));
  return out;
}

class CollectedStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    forget();
    collector_standin_reset();
    pool_.allocate = &take;
    pool_.free = &give;
    bytes_ = 4 * host_page_size();
    code_ = map_code_pages(bytes_);
    ASSERT_NE(nullptr, code_);
    context_.pool = &pool_;
    context_.buffer = WgCodeBuffer{nullptr, code_, code_ + bytes_, nullptr, nullptr};
    context_.next_code = code_;
    context_.code_bytes = bytes_;
  }
  void TearDown() override {
    if (context_.buffer.start) unmap_code_pages(context_.buffer.start, bytes_);
    forget();
    collector_standin_reset();
  }
  static void forget() {
    collector_func_ptr = nullptr;
    col_expname = nullptr;
    collector_src[0] = 0;
  }
  std::string listing(int stream) { return dir_.path() + "/ZYN/CodeStream_" + std::to_string(stream); }

  zyntest::ScratchDir dir_;
  MemoryPool pool_{};
  uint64_t bytes_ = 0;
  uint8_t *code_ = nullptr;
  WgContext context_{};
};

TEST_F(CollectedStreams, WithoutProfilingTheStreamIsAnnouncedAndNoListingIsMade) {
  zyntest::ScopedEnv env({{"ZYN_PROFILE_CODESTREAMS", std::nullopt}, {"SP_COLLECTOR_EXPNAME", dir_.path()}});
  find_collector();
  const int stream = cgstream;
  ASSERT_EQ(0, vvgprolog(&context_));
  ASSERT_EQ(0, hgrlsmem(&context_));
  EXPECT_EQ(stream + 1, cgstream);
  struct stat s;
  EXPECT_NE(0, stat((dir_.path() + "/ZYN").c_str(), &s));
  EXPECT_EQ(0, hgfrmem(&context_));
  const auto made = calls();
  ASSERT_EQ(2u, made.size());
  EXPECT_EQ('L', made[0].kind);
  EXPECT_EQ("CodeStream_" + std::to_string(stream), made[0].name);
  EXPECT_EQ("", std::string(made[0].listing));
  EXPECT_EQ(code_, made[0].code);
  EXPECT_EQ(context_.next_code - code_, made[0].size);
  EXPECT_EQ(0, made[0].line_words);
  EXPECT_EQ('U', made[1].kind);
  EXPECT_EQ(code_, made[1].code);
}

TEST_F(CollectedStreams, WithProfilingTheListingAndItsLineTableGoToTheCollector) {
  zyntest::ScopedEnv env({{"ZYN_PROFILE_CODESTREAMS", "1"}, {"SP_COLLECTOR_EXPNAME", dir_.path()}});
  find_collector();
  ASSERT_NE(nullptr, collector_func_ptr);
  const int stream = cgstream;
  context_.open_flags = WGEXCP;
  ASSERT_EQ(0, vvgprolog(&context_));
  const int64_t prolog = context_.next_code - code_;
  genlineno(&context_, ADD_, 12);
  genlineno(&context_, NOP_, 0);
  ASSERT_EQ(0, hgrlsmem(&context_));
  std::ifstream file(listing(stream));
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(
      "**** Start CodeStream ****\nTerm Icode Code\nFloating Point Exception Code\nMissing Value Code\n"
      "Initialization Code\n ADD_      Icode (1)\n NOP_      Icode (2)\n",
      text.str());
  const auto made = calls();
  ASSERT_EQ(1u, made.size());
  EXPECT_EQ("CodeStream_" + std::to_string(stream), made[0].name);
  EXPECT_EQ(listing(stream), made[0].listing);
  EXPECT_EQ(prolog, made[0].size);
  // Pairs for the three prolog parts after the first, the first, and ADD_
  // (NOP_ emitted nothing): two words each.
  EXPECT_EQ(10, made[0].line_words);
}

// A listing of an earlier run in the listing directory is replaced by a
// new file, never written through; in a folder another user may write,
// their listing directory made first (with a link at the listing's name to
// root's file) leaves profiling off and root's file as it was.
TEST_F(CollectedStreams, ListingsAreNewFilesOfTheProcesssOwnDirectory) {
  zyntest::ScopedEnv env({{"ZYN_PROFILE_CODESTREAMS", "1"}, {"SP_COLLECTOR_EXPNAME", dir_.path()}});
  const std::string kept = dir_.write("kept", "root's file", 0600);
  find_collector();
  ASSERT_NE(nullptr, collector_func_ptr);
  const int stream = cgstream;
  ASSERT_EQ(0, symlink(kept.c_str(), listing(stream).c_str()));
  ASSERT_EQ(0, vvgprolog(&context_));
  ASSERT_EQ(0, hgrlsmem(&context_));
  EXPECT_EQ("root's file", zyntest::read_file(kept));
  struct stat st {};
  ASSERT_EQ(0, lstat(listing(stream).c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the listing is a file of its own";
}

TEST_F(CollectedStreams, AListingDirectoryAnotherUserMadeFirstLeavesProfilingOff) {
  zyntest::ScopedEnv env({{"ZYN_PROFILE_CODESTREAMS", "1"}, {"SP_COLLECTOR_EXPNAME", std::nullopt}});
  zyntest::SharedFolder shared;
  if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
  const std::string secret = shared.mine("secret");
  ASSERT_TRUE(zyntest::write_file(secret, "root's secret", 0600));
  ASSERT_TRUE(shared.folder("ZYN", 0777));
  for (int n = cgstream; n < cgstream + 4; ++n)
    ASSERT_TRUE(shared.link("ZYN/CodeStream_" + std::to_string(n), secret));
  env.set("SP_COLLECTOR_EXPNAME", shared.path());
  find_collector();
  EXPECT_EQ(nullptr, collector_func_ptr);
  ASSERT_EQ(0, vvgprolog(&context_));
  ASSERT_EQ(0, hgrlsmem(&context_));
  EXPECT_EQ("root's secret", zyntest::read_file(secret));
}

}  // namespace
