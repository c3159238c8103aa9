// The create entry and the instance: layout, what creation asks of the
// kernel, failures at each step (nothing left behind), and destruction.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_kernel.h"
#include "nls.h"
#include "nls_internal.h"

namespace {

using zyntest::FakeKernel;
using zyntest::RecordingJournal;

const std::u32string kInitFailed = U"LXLOC initialization failed";

TEST(Extension, InstanceLayout) {
  FakeKernel k;
  NLSExtension *nls = lxloc(k.handle(), nullptr);
  ASSERT_NE(nls, nullptr);
  // Word n lies at byte 8n of the instance, so word 10 is byte 80 and word 39 is byte 312. Moving
  // a field breaks the index checks below.
  const uint64_t *words = reinterpret_cast<const uint64_t *>(nls);
  uint32_t tag;
  memcpy(&tag, nls, 4);
  EXPECT_EQ(tag, 0x6F76656Eu);
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(words[2], 0u);  // the kernel's loader writes the release
  EXPECT_EQ(nls->header.handle, k.handle());
  EXPECT_EQ(nls->default_encoding, 29u);
  for (int w = 10; w <= 39; ++w) EXPECT_NE(words[w], 0u) << "operation word " << w;
  // A non-null word could still hold the wrong operation, so three of them are also compared by
  // address with the function of the same name.
  EXPECT_EQ(reinterpret_cast<void *>(nls->NLSGetCei), reinterpret_cast<void *>(&NLSGetCei));
  EXPECT_EQ(reinterpret_cast<void *>(nls->NLSTPDestroy), reinterpret_cast<void *>(&NLSTPDestroy));
  EXPECT_EQ(reinterpret_cast<void *>(nls->NLSValidLocName), reinterpret_cast<void *>(&NLSValidLocName));
  EXPECT_NE(nls->pool, nullptr);
  EXPECT_NE(nls->qelvarin, nullptr);
  EXPECT_EQ(nls->pomtrax, nullptr);  // loaded on first need
  EXPECT_EQ(nls->sumvelk, nullptr);
  for (int w : {7, 8, 41, 42, 46}) EXPECT_EQ(words[w], 0u) << "reserved word " << w;
  EXPECT_GE(nls->session_encoding, 1u);
  EXPECT_LE(nls->session_encoding, 206u);

  uint64_t major = 0, minor = 0, patch = 0;
  EXPECT_EQ(nls->header.req_version(&nls->header, &major, &minor, &patch), TK_OK);
  // The folding keeps versions distinct while minor and patch stay below 100: 3.1.1 gives 3 *
  // 10000 + 1 * 100 + 1 = 30101, and 3.0.0 gives 30000.
  EXPECT_EQ(major * 10000 + minor * 100 + patch, 30101u);
  EXPECT_EQ(nls->header.version(&nls->header, &major, &minor, &patch), TK_OK);
  EXPECT_EQ(major * 10000 + minor * 100 + patch, 30000u);
  EXPECT_EQ(nls->header.destroy(&nls->header), TK_OK);
}

TEST(Extension, AsksTheKernelForPoolListsAndLocaleDatabase) {
  FakeKernel k;
  // A real journal is passed in so that the null journals checked below show lxloc holding it
  // back, not having none to pass on.
  RecordingJournal j;
  NLSExtension *nls = lxloc(k.handle(), j.journal());
  ASSERT_NE(nls, nullptr);
  EXPECT_EQ(k.pools_created, std::vector<std::string>{"lxloc pool"});
  EXPECT_EQ(k.lists_created, (std::vector<std::string>{"Locale instances", "Pipeline instances"}));
  for (const TKAttr48 &a : k.list_attributes) {
    EXPECT_EQ(a.a0, 0u);
    EXPECT_EQ(a.a1, 0u);
    EXPECT_EQ(a.a2, 1u);
    EXPECT_EQ(a.a3, 0xA0000000u);
  }
  // The locale database first; then the single-byte transcoders for the
  // prebuilt Latin-1 pipelines (this kernel has none to give). All without
  // a journal.
  ASSERT_GE(k.loads.size(), 1u);
  EXPECT_EQ(k.loads[0].first, U"qelvarin");
  // The fake loader records a request before it looks the name up, so sumvelk appears here
  // although each load of it returns null.
  for (const auto &[name, jnl] : k.loads) {
    EXPECT_TRUE(name == U"qelvarin" || name == U"sumvelk");
    EXPECT_EQ(jnl, nullptr);
  }
  NLSDestroy(nls);
}

TEST(Extension, DestroyReleasesEverythingInOrder) {
  FakeKernel k;
  NLSExtension *nls = lxloc(k.handle(), nullptr);
  ASSERT_NE(nls, nullptr);
  EXPECT_EQ(NLSDestroy(nls), TK_OK);
  // The comparison is exact, so a missing, repeated or reordered release fails. The lists go in
  // the reverse of their creation order and the pool goes last.
  EXPECT_EQ(k.released, (std::vector<std::string>{"list Pipeline instances", "list Locale instances",
                                                  "extension qelvarin", "pool lxloc pool"}));
  EXPECT_EQ(k.live_pools(), 0);
  EXPECT_EQ(k.live_lists(), 0);
  EXPECT_EQ(k.live_instances(), 0);
}

TEST(Extension, DestroyOfNullIsHarmless) { EXPECT_EQ(NLSDestroy(nullptr), TK_OK); }

// The arrange member is a plain function pointer, so the lambdas that fill it must not capture
// anything.
struct FailureCase {
  const char *what;
  void (*arrange)(FakeKernel &);
  bool reports_nomem;  // status 0x803FC002 before the message
};

class CreationFailure : public ::testing::TestWithParam<FailureCase> {};

// Each pass needs a fresh kernel because its allocation count never restarts. The live counts must
// be read while that kernel still exists, since its destructor releases leftovers itself and would
// hide a leak. The pass without a journal checks that a failure is survivable with nowhere to
// report it.
TEST_P(CreationFailure, ReportsAndLeavesNothingBehind) {
  for (bool with_journal : {true, false}) {
    FakeKernel k;
    GetParam().arrange(k);
    RecordingJournal j;
    EXPECT_EQ(lxloc(k.handle(), with_journal ? j.journal() : nullptr), nullptr);
    EXPECT_EQ(k.live_pools(), 0);
    EXPECT_EQ(k.live_blocks(), 0);
    EXPECT_EQ(k.live_lists(), 0);
    EXPECT_EQ(k.live_instances(), 0);
    if (!with_journal) continue;
    EXPECT_TRUE(j.has_message(kInitFailed));
    EXPECT_EQ(j.has_status(TK_E_NOMEM), GetParam().reports_nomem);
    for (const auto &r : j.reports) EXPECT_EQ(r.level, 4);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CreationFailure,
    ::testing::Values(FailureCase{"pool", [](FakeKernel &k) { k.fail_pool.insert("lxloc pool"); }, true},
                      FailureCase{"instance", [](FakeKernel &k) { k.fail_allocation = 1; }, true},
                      FailureCase{"locale list", [](FakeKernel &k) { k.fail_list.insert("Locale instances"); }, false},
                      FailureCase{"pipeline list", [](FakeKernel &k) { k.fail_list.insert("Pipeline instances"); },
                                  false},
                      FailureCase{"locale database", [](FakeKernel &k) { k.fail_load.insert("qelvarin"); }, false}),
    [](const ::testing::TestParamInfo<FailureCase> &info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "locale
      // list" becomes "locale_list".
      std::string n = info.param.what;
      for (char &c : n)
        if (c == ' ') c = '_';
      return n;
    });

}  // namespace
