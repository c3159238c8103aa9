// The cipher extension loaded through the kernel handle of a booted
// supervisor: once per access method, and offering no algorithm yet.
#include <gtest/gtest.h>

#include "cipher_extension.h"
#include "supervisor_harness.h"

namespace rlinkcipherextensiontest {
namespace {

using namespace zyn::rlink;

TEST(CipherExtension, LoadedOnceAndOffersNoAlgorithm) {
  ASSERT_TRUE(zyntest::in_supervisor());
  AMCB amcb{};
  EXPECT_EQ(nullptr, cipher_extension(&amcb)) << "no kernel handle";
  EXPECT_EQ(nullptr, cipher_extension(nullptr));
  TKHandle *kernel = Exported_TKHandle;
  ASSERT_NE(nullptr, kernel);
  amcb.kernel = kernel;
  amcb.journal = kernel->journal;
  CiphkitExtension *ck = cipher_extension(&amcb);
  ASSERT_NE(nullptr, ck);
  EXPECT_EQ(ck, cipher_extension(&amcb)) << "kept, not loaded again";
  for (const char32_t *name : {U"AES256", U"", U"DES"}) {
    const CiphkitDescriptor d{name, std::char_traits<char32_t>::length(name), 0};
    EXPECT_EQ(nullptr, ck->create(ck, &d, kernel->journal));
  }
  EXPECT_EQ(TK_E_INVALID, ck->destroy(ck, nullptr));
  ASSERT_NE(nullptr, ck->header.release);
  ck->header.release(&ck->header);
}

}  // namespace
}  // namespace rlinkcipherextensiontest
