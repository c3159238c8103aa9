// The option service's end releases the security provider it kept, through
// the release operation in the extension instance's third word.
#include "output_fixture.h"
#include "qkrn.h"

namespace {

int g_releases = 0;
TKStatus count_release(TKInstance *) {
  ++g_releases;
  return 0;
}

using SecurityProviderRelease = zyntest::OutputFixture;

TEST_F(SecurityProviderRelease, TheEndReleasesTheProviderOnce) {
  TKInstance provider{};
  provider.tag = TK_TAG;
  provider.release = count_release;
  ob.security_provider = &provider;
  g_releases = 0;
  EXPECT_EQ(vyrterm(), 0);
  EXPECT_EQ(g_releases, 1);
  EXPECT_EQ(ob.security_provider, nullptr);
  EXPECT_EQ(vyrterm(), 0);  // nothing kept any more
  EXPECT_EQ(g_releases, 1);
}

}  // namespace
