// The security stand-in's authentication providers: the domain each keeps,
// the providers file in the installation root, and the test switch that
// makes a provider refuse its domain.
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "rc_kernel.h"
#include "rc_security.h"
#include "scratch_dir.h"
#include "wardex_fixture.h"

namespace wardextest {
namespace {

using WardexProviders = WardexFixture;

// Builds the text from pointer and length, so the kept domain needs no terminating zero. A null
// pointer becomes "(none)", which keeps an unset domain apart from any text in failure output.
std::u32string domain_of(const WardexProvider &p) {
  return p.domain ? std::u32string(p.domain, static_cast<size_t>(p.domain_length)) : U"(none)";
}

TEST_F(WardexProviders, EachProviderKeepsTheDomainItWasGivenLast) {
  WardexProvider &local = wx_->providers[0];
  EXPECT_EQ(domain_of(local), U"(none)");
  // Provider numbers start at 1 in set_domain, while the table is indexed from 0: number 1 is
  // providers[0].
  EXPECT_EQ(wx_->set_domain(wx_, 1, U"CORP", 4, nullptr), TK_OK);
  EXPECT_EQ(domain_of(local), U"CORP");
  // Going from 4 to 1024 characters shows that the kept copy can grow; comparing the whole text
  // also catches a cut or stale tail.
  const std::u32string longer(1024, U'd');
  EXPECT_EQ(wx_->set_domain(wx_, 1, longer.data(), 1024, nullptr), TK_OK);
  EXPECT_EQ(domain_of(local), longer);
  // Null with length 0 clears the domain, back to a null pointer. Null with a length of 3 is a bad
  // request in the next test.
  EXPECT_EQ(wx_->set_domain(wx_, 1, nullptr, 0, nullptr), TK_OK) << "an empty domain";
  EXPECT_EQ(local.domain, nullptr);
  EXPECT_EQ(local.domain_length, 0);
}

TEST_F(WardexProviders, IndexesAndLengthsOutsideTheTableAreRefused) {
  // One provider is loaded here, so 1 is the only good index, with 0 and 2 on either side of it.
  // INT32_MIN is the value from which subtracting 1 would overflow. The last two rows have a good
  // index and a bad length or pointer.
  struct Case {
    int32_t index;
    const char32_t *domain;
    int32_t length;
    TKStatus expected;
  } cases[] = {
      {0, U"d", 1, SEC_E_NO_PROVIDER},  {2, U"d", 1, SEC_E_NO_PROVIDER},        {-1, U"d", 1, SEC_E_NO_PROVIDER},
      {INT32_MIN, U"d", 1, SEC_E_NO_PROVIDER}, {1, U"d", -1, SEC_E_BAD_REQUEST}, {1, nullptr, 3, SEC_E_BAD_REQUEST},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(wx_->set_domain(wx_, c.index, c.domain, c.length, nullptr), c.expected) << c.index << " " << c.length;
    EXPECT_EQ(wx_->providers[0].domain, nullptr) << "nothing was kept";
  }
}

TEST_F(WardexProviders, DomainsSetFromSeveralThreadsStayWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      // Length and letter both come from t: thread 2 writes twelve 'c's. Text from one writer
      // paired with another's length therefore shows up below.
      const std::u32string d(static_cast<size_t>(10 + t), static_cast<char32_t>(U'a' + t));
      for (int k = 0; k < 500; ++k) EXPECT_EQ(wx_->set_domain(wx_, 1, d.data(), static_cast<int32_t>(d.size()), nullptr), 0);
    });
  // The provider's fields are read directly below, so all writers must have finished first.
  for (std::thread &t : threads) t.join();
  const std::u32string last = domain_of(wx_->providers[0]);
  // Ten is the shortest domain written. This also rules out the six characters of "(none)" and
  // makes last[0] valid.
  ASSERT_GE(last.size(), 10u);
  EXPECT_EQ(last, std::u32string(last.size(), last[0])) << "one writer's domain, whole";
  EXPECT_EQ(last.size(), static_cast<size_t>(10 + (last[0] - U'a')));
}

// A copy of the stand-in in a folder of its own, beside a providers file.
class ProvidersFile : public ::testing::Test {
 protected:
  // The providers file, the copied library and the environment must all be in place before
  // load_extension runs. An empty file argument writes no providers file, and the refusal variable
  // gets a value only when refused is not empty.
  WardexExtension *load(const std::string &file, const std::string &refused = "") {
    if (!file.empty()) dir_.write(WARDEX_PROVIDER_FILE, file);
    EXPECT_TRUE(zyntest::copy_file(zyntest::root_dir() + "/wardex.so", dir_ / "wardex.so"));
    zyntest::ScopedEnv::Vars env = {{"TKPATH", dir_.path()}, {WARDEX_REFUSE_DOMAIN_ENV, std::nullopt}};
    if (!refused.empty()) env[WARDEX_REFUSE_DOMAIN_ENV] = refused;
    zyntest::ScopedEnv scoped(env);
    TKHandle *h = kernel_.get();
    wx_ = h ? reinterpret_cast<WardexExtension *>(h->load_extension(h, U"wardex", 6, nullptr)) : nullptr;
    return wx_;
  }
  // Needs a successful load, since wx_ is used without a check; the tests assert on load first.
  std::vector<std::u32string> names() const {
    std::vector<std::u32string> out;
    for (int32_t k = 0; k < wx_->provider_count; ++k)
      out.emplace_back(wx_->providers[k].name, static_cast<size_t>(wx_->providers[k].name_length));
    return out;
  }
  void TearDown() override {
    if (wx_) wx_->header.release(&wx_->header);
  }
  // Members are destroyed in reverse order, so the folder holding the loaded copy outlives the
  // kernel.
  zyntest::ScratchDir dir_;
  zyntest::BootedKernel kernel_;
  WardexExtension *wx_ = nullptr;
};

TEST_F(ProvidersFile, NamesOneALineAfterTheHostsOwn) {
  // One file covers a comment line, blanks around a name, an empty line, a comment after a name, a
  // CRLF ending, a name commented out and a 65-character name. Only LDAP1 and AD remain.
  ASSERT_NE(load("# providers\n  LDAP1  \n\nAD # the directory\r\n#KERBEROS\n" + std::string(65, 'x') + "\n"),
            nullptr);
  EXPECT_EQ(names(), (std::vector<std::u32string>{U"LOCAL", U"LDAP1", U"AD"})) << "a name over 64 characters is left out";
  EXPECT_EQ(wx_->set_domain(wx_, 3, U"EAST", 4, nullptr), TK_OK);
  EXPECT_EQ(std::u32string(wx_->providers[2].domain, 4), U"EAST");
  EXPECT_EQ(wx_->providers[1].domain, nullptr) << "the others keep theirs";
}

TEST_F(ProvidersFile, TheTableHoldsEightAndIgnoresTheRest) {
  std::string file;
  // LOCAL takes the first of the eight slots, which leaves seven for the twelve names: P1 to P7.
  for (int k = 1; k <= 12; ++k) file += "P" + std::to_string(k) + "\n";
  ASSERT_NE(load(file), nullptr);
  EXPECT_EQ(wx_->provider_count, WARDEX_PROVIDER_SLOTS);
  EXPECT_EQ(names().back(), U"P7");
  EXPECT_EQ(wx_->set_domain(wx_, WARDEX_PROVIDER_SLOTS + 1, U"d", 1, nullptr), SEC_E_NO_PROVIDER);
}

TEST_F(ProvidersFile, TheTestSwitchMakesTheNamedProviderRefuse) {
  ASSERT_NE(load("LDAP1\nAD\n", "AD"), nullptr);
  // Numbers follow file order after LOCAL, so AD is 3. The status differs from SEC_E_NO_PROVIDER
  // because the provider exists and refuses.
  EXPECT_EQ(wx_->set_domain(wx_, 3, U"EAST", 4, nullptr), SEC_E_DOMAIN);
  EXPECT_EQ(wx_->providers[2].domain, nullptr);
  EXPECT_EQ(wx_->set_domain(wx_, 2, U"EAST", 4, nullptr), TK_OK) << "only the named one";
}

TEST_F(ProvidersFile, WithoutAFileOnlyTheHostsOwnProviderExists) {
  ASSERT_NE(load(""), nullptr);
  EXPECT_EQ(names(), std::vector<std::u32string>{U"LOCAL"});
}

}  // namespace
}  // namespace wardextest
