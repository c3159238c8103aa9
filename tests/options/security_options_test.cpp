// The security options: SSL values in kernel registry keys (set, replaced,
// deleted, the password overwritten first), the grammar of provider-domain
// lists against a provider that records what it is given, and
// AUTHPROVIDERDOMAIN and AUTHSERVER against the `wardex` stand-in.
#include <gtest/gtest.h>

#include <vector>

#include "nls_fixture.h"
#include "options_security.h"
#include "outside_wardex.h"
#include "rc_common.h"
#include "rc_security.h"
#include "recording_journal.h"

namespace zyntest {
namespace {

using SecurityOptions = NlsFixture;

// Pairs an option routine with the registry key it writes, so that one loop can put the five
// routines through the same steps.
struct Ssl {
  OptionRoutine routine;
  std::u32string key;
};
const Ssl kSsl[] = {{hx_sslcertloc, U"SSLCERTLOC"},     {hx_sslpvtkeyloc, U"SSLPVTKEYLOC"},
                    {hx_sslpvtkeypass, U"SSLPVTKEYPASS"}, {hx_sslcalistloc, U"SSLCALISTLOC"},
                    {hx_sslcrlloc, U"SSLCRLLOC"}};

TEST_F(SecurityOptions, SslValuesAreSetReplacedAndDeleted) {
  for (const Ssl &s : kSsl) {
    SCOPED_TRACE(std::string(s.key.begin(), s.key.end()));
    EXPECT_EQ(call_routine(s.routine, "").rc, 0) << "deleting an absent key";
    EXPECT_EQ(registry_text(s.key), U"<absent>");
    // The hex escape ends at the dot, which is no hex digit, so the value holds the single byte
    // E9. The registry must hold the one character U+00E9 in its place.
    EXPECT_EQ(call_routine(s.routine, "/etc/ssl/caf\xe9.pem").rc, 0);
    EXPECT_EQ(registry_text(s.key), U"/etc/ssl/caf\u00e9.pem") << "Latin-1 to kernel text";
    const std::string longest(1024, 'p');
    EXPECT_EQ(call_routine(s.routine, longest).rc, 0);
    EXPECT_EQ(registry_text(s.key).size(), 1024u);
    EXPECT_EQ(call_routine(s.routine, "").rc, 0);
    EXPECT_EQ(registry_text(s.key), U"<absent>");
  }
}

TEST_F(SecurityOptions, SslFailuresLeaveTheKeyAsItWas) {
  ASSERT_EQ(call_routine(hx_sslcertloc, "/kept").rc, 0);
  // Built by hand because a string passed to call_routine() cannot have a negative length. The
  // text itself is good, so the length alone causes the refusal.
  WYR_CALLBACK negative{};
  char text[] = "/other";
  negative.value.text = text;
  negative.value_length = -5;
  EXPECT_EQ(hx_sslcertloc(&negative), RC_NO_TEXT_CONVERSION);
  negative.value_length = INT32_MIN;
  EXPECT_EQ(hx_sslcertloc(&negative), RC_NO_TEXT_CONVERSION);
  EXPECT_EQ(registry_text(U"SSLCERTLOC"), U"/kept");

  // Without a kernel handle a value cannot be converted, but an empty value needs no conversion
  // and succeeds. The handle is put back before the key is read, and the value stored at the start
  // must still be there.
  gcb.tk_handle = nullptr;
  EXPECT_EQ(call_routine(hx_sslcertloc, "/other").rc, RC_NO_TEXT_CONVERSION);
  EXPECT_EQ(call_routine(hx_sslcertloc, "").rc, 0) << "nothing to delete without a kernel";
  gcb.tk_handle = kernel.get();
  EXPECT_EQ(registry_text(U"SSLCERTLOC"), U"/kept");
}

// Records the registry sets of the live kernel, forwarding each.
struct SetRecorder {
  // Static because the registry operation is a plain function pointer with no room for a context
  // of its own. Tests clear the list before the calls they want to count.
  static inline std::vector<std::pair<std::u32string, std::u32string>> sets;
  static inline TKRegistrySetOp forward = nullptr;
  static TKStatus set(TKHandle *h, const char32_t *key, uint64_t keylen, uint32_t scope, uint32_t type,
                      const void *value, uint64_t len, uint64_t r1, uint64_t r2) {
    // `len` is in bytes, so dividing by 4 gives the number of char32_t units. Trailing zero units
    // are then dropped, which makes the recorded text comparable whether or not the caller counted
    // a terminator.
    std::u32string text = type == TK_REG_TEXT && value ? std::u32string(static_cast<const char32_t *>(value), len / 4)
                                                       : U"";
    while (!text.empty() && text.back() == 0) text.pop_back();
    sets.emplace_back(std::u32string(key, keylen), text);
    return forward(h, key, keylen, scope, type, value, len, r1, r2);
  }
};

TEST_F(SecurityOptions, EmptyPasswordOverwritesTheWholeStoredValueFirst) {
  TKHandle *h = kernel.get();
  // The original operation is saved before the recorder goes in, because set() calls through
  // `forward`. It is put back at the end of the test.
  SetRecorder::forward = h->registry_set;
  h->registry_set = SetRecorder::set;
  // The lengths lie below, at and above 256, so an overwrite done through a buffer of a fixed size
  // near that would show up as a record of the wrong length.
  for (size_t length : {size_t{12}, size_t{255}, size_t{256}, size_t{300}}) {
    SetRecorder::sets.clear();
    ASSERT_EQ(call_routine(hx_sslpvtkeypass, std::string(length, 's')).rc, 0);
    ASSERT_EQ(call_routine(hx_sslpvtkeypass, "").rc, 0);
    // The first record is the store and the second the overwrite with blanks. The delete that
    // follows goes through another operation and is not recorded.
    ASSERT_EQ(SetRecorder::sets.size(), 2u) << length;
    EXPECT_EQ(SetRecorder::sets[1].first, U"SSLPVTKEYPASS");
    EXPECT_EQ(SetRecorder::sets[1].second, std::u32string(length, U' ')) << "every character is covered";
    EXPECT_EQ(registry_text(U"SSLPVTKEYPASS"), U"<absent>");
  }
  SetRecorder::sets.clear();
  EXPECT_EQ(call_routine(hx_sslpvtkeypass, "").rc, 0);
  EXPECT_TRUE(SetRecorder::sets.empty()) << "no stored password: only the delete";
  EXPECT_EQ(call_routine(hx_sslcertloc, "/x").rc, 0);
  SetRecorder::sets.clear();
  EXPECT_EQ(call_routine(hx_sslcertloc, "").rc, 0);
  EXPECT_TRUE(SetRecorder::sets.empty()) << "only the password is overwritten";
  h->registry_set = SetRecorder::forward;
}

// A provider object of the expected layout whose set-domain records its
// calls and answers what the test chooses.
struct FakeProvider {
  WardexExtension wx{};
  std::vector<std::pair<int32_t, std::u32string>> calls;
  TKStatus answer = 0;
  std::u32string names[3] = {U"LOCAL", U"LDAP", U"AD"};
  uint64_t version[3] = {1, 1, 0};

  // The cast works because `wx` sits at offset 0 of FakeProvider, which the static_assert below
  // checks, and relies on `header` being at the start of `wx`.
  static FakeProvider *of(TKInstance *i) { return reinterpret_cast<FakeProvider *>(i); }
  FakeProvider() {
    // The lambdas capture nothing, so they convert to the plain function pointers the layout
    // needs. They find their object again through of().
    wx.header.version = [](TKInstance *i, uint64_t *a, uint64_t *b, uint64_t *c) {
      *a = of(i)->version[0], *b = of(i)->version[1], *c = of(i)->version[2];
      return TK_OK;
    };
    wx.set_domain = [](WardexExtension *w, int32_t index, const char32_t *d, int32_t n, TKJournal *) {
      FakeProvider *p = of(&w->header);
      p->calls.emplace_back(index, std::u32string(d, static_cast<size_t>(n)));
      return p->answer;
    };
    wx.description_a = WARDEX_DESCRIPTION_A;
    wx.description_b = WARDEX_DESCRIPTION_B;
    wx.provider_count = 3;
    for (int k = 0; k < 3; ++k) {
      // These pointers lead into the strings of this same object, so a FakeProvider must not be
      // copied or moved once it is built.
      wx.providers[k].name = names[k].data();
      wx.providers[k].name_length = static_cast<int64_t>(names[k].size());
    }
  }
};
static_assert(offsetof(FakeProvider, wx) == 0);

TEST(ProviderDomains, Grammar) {
  using Calls = std::vector<std::pair<int32_t, std::u32string>>;
  // `calls` lists what the provider received before the parse ended. Entries are handed over as
  // they are read, and providers are numbered from 1: "LDAP:a,NOPE:b,AD:c" sets "a" on provider 2,
  // then fails at NOPE and does not reach AD. Calls already made are not taken back.
  struct Case {
    const char32_t *text;
    TKStatus status;
    Calls calls;
  } cases[] = {
      {U"", 0, {}},
      {U"    ", 0, {}},
      {U"( )", 0, {}},
      {U"()", 0, {}},
      {U"LDAP:corp", 0, {{2, U"corp"}}},
      {U"ldap:corp", 0, {{2, U"corp"}}},
      {U"  LDAP :  corp  ", 0, {{2, U"corp"}}},
      {U"LDAP junk:corp", 0, {{2, U"corp"}}},
      {U"LDAP:corp, AD:east", 0, {{2, U"corp"}, {3, U"east"}}},
      {U"(LDAP:corp,AD:east )", 0, {{2, U"corp"}, {3, U"east"}}},
      {U"LDAP:\"a b, c\",AD:'x\"y'", 0, {{2, U"a b, c"}, {3, U"x\"y"}}},
      {U"LDAP:,AD:x", 0, {{2, U""}, {3, U"x"}}},
      {U"LDAP:\"\"", 0, {{2, U""}}},
      {U"LDAP:a)", 0, {{2, U"a)"}}},
      {U"LDAP:corp,", SEC_E_EMPTY_COMMA, {{2, U"corp"}}},
      {U"LDAP:corp ,  ", SEC_E_EMPTY_COMMA, {{2, U"corp"}}},
      {U"(LDAP:corp", SEC_E_OPEN_PAREN, {}},
      {U"(", SEC_E_OPEN_PAREN, {}},
      {U"LDAP corp", SEC_E_NO_COLON, {}},
      {U"LDAP:a,AD", SEC_E_NO_COLON, {{2, U"a"}}},
      {U":corp", SEC_E_EMPTY_NAME, {}},
      {U"LDAP:", SEC_E_EMPTY_COLON, {}},
      {U"LDAP:   ", SEC_E_EMPTY_COLON, {}},
      {U"LDAP:a b", SEC_E_AFTER_DOMAIN, {{2, U"a"}}},
      {U"LDAP:\"open", SEC_E_OPEN_QUOTE, {}},
      {U"LDAP:'open\"", SEC_E_OPEN_QUOTE, {}},
      {U"(LDAP:a ))", SEC_E_CLOSE_PAREN, {{2, U"a"}}},
      {U"LDAP:a )", SEC_E_CLOSE_PAREN, {{2, U"a"}}},
      {U"KERBEROS:x", SEC_E_NO_PROVIDER, {}},
      {U"LDAPX:x", SEC_E_NO_PROVIDER, {}},
      {U"LDAP:a,NOPE:b,AD:c", SEC_E_NO_PROVIDER, {{2, U"a"}}},
  };
  // Some neighbouring rows differ by one blank: in "LDAP:a)" the parenthesis belongs to the
  // domain, while in "LDAP:a )" it stands alone and is an error. An empty domain is accepted
  // before a comma or as a pair of quotes, but not at the end of the text.
  for (const Case &c : cases) {
    FakeProvider p;
    RecordingJournal journal;
    const std::u32string text = c.text;
    const std::string shown(text.begin(), text.end());
    EXPECT_EQ(authpdParse(text.data(), static_cast<int64_t>(text.size()), &p.wx, 0, journal.journal()), c.status)
        << shown;
    EXPECT_EQ(p.calls, c.calls) << shown;
    if (c.status != 0) {
      // A failed parse reports exactly once, with the status it returns; a good one reports
      // nothing.
      ASSERT_EQ(journal.reports.size(), 1u) << shown;
      EXPECT_EQ(journal.reports[0].status, c.status);
      EXPECT_EQ(journal.reports[0].level, 4);
    } else {
      EXPECT_TRUE(journal.reports.empty()) << shown;
    }
  }
}

TEST(ProviderDomains, ProviderAnswersAndLayout) {
  const std::u32string two = U"LDAP:a,AD:b";
  FakeProvider refusing;
  refusing.answer = SEC_E_DOMAIN;
  // 11 is the length of "LDAP:a,AD:b".
  EXPECT_EQ(authpdParse(two.data(), 11, &refusing.wx, 0, nullptr), SEC_E_DOMAIN);
  EXPECT_EQ(refusing.calls.size(), 1u) << "the parse ends at the first refusal";
  refusing.calls.clear();
  // 0x101 has the low byte 1, so the refusal is passed over and both entries are handed on. 0x100
  // has the low byte 0 and acts like 0.
  EXPECT_EQ(authpdParse(two.data(), 11, &refusing.wx, 0x101, nullptr), 0) << "a low byte lets it pass";
  EXPECT_EQ(refusing.calls.size(), 2u);
  EXPECT_EQ(authpdParse(two.data(), 11, &refusing.wx, 0x100, nullptr), SEC_E_DOMAIN) << "only the low byte counts";
  FakeProvider failing;
  failing.answer = TK_E_NOMEM;
  EXPECT_EQ(authpdParse(two.data(), 11, &failing.wx, 1, nullptr), TK_E_NOMEM) << "other answers always end it";

  // The layout is accepted when the version begins 1.1 and both description numbers match exactly;
  // being off by one in either, or in the version, is refused before the list is parsed. A count
  // of zero or less means there is no provider to find.
  struct Layout {
    uint64_t major, minor;
    int32_t a, b, count;
    TKStatus status;
  } layouts[] = {
      {1, 1, 232, 8648, 3, 0},
      {1, 2, 232, 8648, 3, SEC_E_PROVIDER_LAYOUT},
      {2, 1, 232, 8648, 3, SEC_E_PROVIDER_LAYOUT},
      {1, 1, 231, 8648, 3, SEC_E_PROVIDER_LAYOUT},
      {1, 1, 232, 8647, 3, SEC_E_PROVIDER_LAYOUT},
      {1, 1, 232, 8648, 0, SEC_E_NO_PROVIDER},
      {1, 1, 232, 8648, -4, SEC_E_NO_PROVIDER},
      {1, 1, 232, 8648, 1000, 0},  // a count past the table stops at its slots
  };
  for (const Layout &l : layouts) {
    FakeProvider p;
    p.version[0] = l.major, p.version[1] = l.minor;
    p.wx.description_a = l.a, p.wx.description_b = l.b, p.wx.provider_count = l.count;
    RecordingJournal journal;
    EXPECT_EQ(authpdParse(two.data(), 11, &p.wx, 0, journal.journal()), l.status) << l.major << "." << l.minor;
    EXPECT_EQ(journal.has_status(l.status), l.status != 0);
  }
  EXPECT_EQ(authpdParse(two.data(), 11, nullptr, 0, nullptr), SEC_E_PROVIDER_LAYOUT);
}

TEST_F(SecurityOptions, ProviderDomainsReachTheSecurityExtension) {
  // The last argument is the option name, and the routine acts on it: under AUTHPROVIDERDOMAIN the
  // value is a provider list, under AUTHSERVER it is one domain.
  EXPECT_EQ(call_routine(authprov_v, "LOCAL:corp", kSourceCommandLine, "AUTHPROVIDERDOMAIN").rc, 0);
  auto *wx = static_cast<WardexExtension *>(ob.security_provider);
  ASSERT_NE(wx, nullptr) << "the provider is kept";
  ASSERT_NE(wx->providers[0].domain, nullptr);
  EXPECT_EQ(std::u32string(wx->providers[0].domain, 4), U"corp");

  EXPECT_EQ(call_routine(authprov_v, "local : \"East Side\"", kSourceCommandLine, "AUTHPROVIDERDOMAIN").rc, 0);
  EXPECT_EQ(ob.security_provider, wx) << "loaded once";
  EXPECT_EQ(std::u32string(wx->providers[0].domain, 9), U"East Side");

  EXPECT_EQ(call_routine(authprov_v, "MYDOMAIN (x)", kSourceCommandLine, "AUTHSERVER").rc, 0);
  EXPECT_EQ(std::u32string(wx->providers[0].domain, static_cast<size_t>(wx->providers[0].domain_length)),
            U"MYDOMAIN (x)") << "AUTHSERVER hands the whole text to provider 1";

  // The first bad value releases the provider, so `wx` must not be used from here on. The later
  // ones load it afresh and release it again.
  for (const char *bad : {"NOPE:x", "LOCAL:a,", "(LOCAL:a"}) {
    EXPECT_EQ(call_routine(authprov_v, bad, kSourceCommandLine, "AUTHPROVIDERDOMAIN").rc, RC_OPTION_INVALID) << bad;
    EXPECT_EQ(ob.security_provider, nullptr) << "released and forgotten after " << bad;
  }
  // A blank value is a valid empty list, so the provider is loaded and kept, which gives vyrterm()
  // something to release.
  EXPECT_EQ(call_routine(authprov_v, "   ", kSourceCommandLine, "AUTHPROVIDERDOMAIN").rc, 0);
  EXPECT_NE(ob.security_provider, nullptr);
  vyrterm();
  EXPECT_EQ(ob.security_provider, nullptr);
}

TEST_F(SecurityOptions, WithoutTheSecurityExtensionTheValueIsRefused) {
  gcb.tk_handle = nullptr;
  EXPECT_EQ(call_routine(authprov_v, "LOCAL:corp", kSourceCommandLine, "AUTHPROVIDERDOMAIN").rc, RC_OPTION_INVALID);
  EXPECT_EQ(ob.security_provider, nullptr);
  // The handle is back before the second half, so that the refusal comes from the negative length
  // and not from the absent kernel.
  gcb.tk_handle = kernel.get();
  WYR_CALLBACK negative{};
  char text[] = "LOCAL:x";
  negative.value.text = text;
  negative.value_length = -1;
  EXPECT_EQ(authprov_v(&negative), RC_NO_TEXT_CONVERSION);
  EXPECT_EQ(ob.security_provider, nullptr) << "a failed conversion releases the provider";
}

}  // namespace
}  // namespace zyntest
