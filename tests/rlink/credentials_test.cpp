// The user's credentials of a link in a booted supervisor: the log-on check
// against the shared shadow fixture (the suite's ZYN_SHADOW_FILE), the
// credential text from a remote definition and TCPSEC, prompting through a
// display request routine of the test's own, and the password decoder
// ZYNBRAE behind destination 507.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "credentials.h"
#include "hello_record.h"
#include "macro_fixture.h"
#include "options_display.h"
#include "rc_common.h"
#include "records.h"
#include "remote_definition.h"
#include "scoped_env.h"
#include "start_settings.h"
#include "supervisor_harness.h"

namespace rlinkcredentialstest {
namespace {

using namespace zyn::rlink;

// Sixteen characters follow the six-character prefix: four whole quads, the last with one '=',
// which give 12 - 1 = 11 bytes.
constexpr char kEncodedDaemonPass[] = "{zb64}ZGFlbW9uLXBhc3M=";  // "daemon-pass"

// A counted field of a remote definition: 16-bit length, then the text.
std::vector<uint8_t> counted(const std::string &text) {
  // Sized for the two length bytes and the text without a terminator, so empty text still gives a
  // valid two-byte field holding 0.
  std::vector<uint8_t> field(2 + text.size());
  // The length is signed: text must stay within 32767 bytes, or the stored length would turn
  // negative.
  const auto n = static_cast<int16_t>(text.size());
  memcpy(field.data(), &n, 2);
  memcpy(field.data() + 2, text.data(), text.size());
  return field;
}

// Starts each test with neither source of TCPSEC set and a zeroed link_. TearDown releases the
// identity of link_ alone, so a test that verifies a link of its own must call forget_user on it.
class Credentials : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    // Nothing left by the session: no TCPSEC anywhere unless a test sets it.
    env_.set("TCPSEC", std::nullopt);
    // An empty value counts as not set. The macro variable is read before the environment, so a
    // value left here would hide what a test puts in env_.
    rlinktest::set_macro("TCPSEC", "");
  }
  // Also runs for tests that did not verify link_, so forget_user has to accept a link without an
  // identity.
  void TearDown() override { forget_user(&link_); }

  zyntest::ScopedEnv env_;
  QLNK link_{};
};

// ---- The log-on check ----

TEST_F(Credentials, ReceivedTextsAgainstTheHostsUsers) {
  // A null short_name means the name is not checked. The padded rows add 18 bytes to the 18 of
  // "daemon.daemon-pass", which makes 36, the size of the hello's credential field.
  const struct Case {
    std::string text;
    bool verified;
    const char *short_name;
  } cases[] = {
      {"daemon.daemon-pass", true, "daemon  "},
      {std::string("daemon.daemon-pass") + std::string(18, '\0'), true, "daemon  "},  // a zero-padded field
      {"daemon.daemon-pass" + std::string(18, ' '), true, "daemon  "},               // a blank-padded field
      {"daemon.daemon-pass and more", true, "daemon  "},  // the password ends at its blank
      {"dom\\daemon.daemon-pass", true, "daemon  "},      // the domain is not kept
      {"daemon.wrong", false, nullptr},
      {"daemon.daemon-pas", false, nullptr},
      {"sys.sys-pass", false, nullptr},   // locked
      {"man.man-pass", false, nullptr},   // expired
      {"sync.", false, nullptr},          // no password
      {"daemon. daemon-pass", false, nullptr},
      {"daemondaemon-pass", false, nullptr},  // no dot
      {" daemon.daemon-pass", false, nullptr},
      {".daemon-pass", false, nullptr},
      {"nosuchuser.x", false, nullptr},
      {"", false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    QLNK link{};
    // The length comes from the string object, not from strlen, so the zero padding of the second
    // row is part of what is checked.
    vqtzsec(nullptr, &link, c.text.data(), static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(c.verified, (link.user_flags & kUserVerified) != 0);
    // Flag and identity must agree: a verified link holds an identity, a refused one holds none.
    EXPECT_EQ(c.verified, link.user_identity != nullptr);
    if (c.short_name) {
      // The name fills its field with blanks and has no terminator, so the comparison takes the
      // whole field by its size.
      EXPECT_EQ(c.short_name, std::string(link.user_name, sizeof link.user_name));
    }
    // Called after refusals too. The link is local to the loop, so TearDown would not release its
    // identity.
    forget_user(&link);
    EXPECT_EQ(0, link.user_flags & kUserVerified);
  }
}

TEST_F(Credentials, TheLengthGivenBoundsTheCheck) {
  // The password's last byte lies past the length given: it is not read.
  const char text[] = "daemon.daemon-pass";
  // 18 - 1 = 17 bytes leave "daemon.daemon-pas", a wrong password, so the link must stay
  // unverified although the full text follows in memory.
  vqtzsec(nullptr, &link_, text, static_cast<int32_t>(strlen(text)) - 1);
  EXPECT_EQ(0, link_.user_flags & kUserVerified);
  // A negative length, and a null text with a positive length, must both be refused; the check
  // after the two calls covers both.
  vqtzsec(nullptr, &link_, text, -5);
  vqtzsec(nullptr, &link_, nullptr, 10);
  EXPECT_EQ(0, link_.user_flags & kUserVerified);
  // A second verification of the same link releases the first identity.
  vqtzsec(nullptr, &link_, text, static_cast<int32_t>(strlen(text)));
  void *first = link_.user_identity;
  // The first identity must exist, or the next call would not be a second verification. The two
  // pointers are not compared, since released storage may be handed out again at the same address.
  ASSERT_NE(nullptr, first);
  vqtzsec(nullptr, &link_, text, static_cast<int32_t>(strlen(text)));
  EXPECT_NE(nullptr, link_.user_identity);
  EXPECT_TRUE(link_.user_flags & kUserVerified);
}

// ---- Password decoding ----

TEST_F(Credentials, DecodingRoundTripAndRefusals) {
  // zzyndec works in place. A refused text keeps its bytes and its length, so in those rows the
  // result equals the input.
  const struct Case {
    std::string text;
    int32_t rc;
    std::string result;
  } cases[] = {
      {kEncodedDaemonPass, 0, "daemon-pass"},
      {"{zb64}ZGFlbW9u", 0, "daemon"},
      {"{zb64}Ymlu", 0, "bin"},
      {"daemon-pass", RC_NOT_AVAILABLE, "daemon-pass"},  // not encoded: unchanged
      {"{zb64}", RC_NOT_AVAILABLE, "{zb64}"},
      {"{zb64}Yml", RC_NOT_AVAILABLE, "{zb64}Yml"},      // not whole quads
      {"{zb64}Ym$u", RC_NOT_AVAILABLE, "{zb64}Ym$u"},    // outside the alphabet
      {"{zb64}Y=lu", RC_NOT_AVAILABLE, "{zb64}Y=lu"},    // padding inside
      {"{zb64}Yg==Ymlu", RC_NOT_AVAILABLE, "{zb64}Yg==Ymlu"},
      {"{ZB64}Ymlu", RC_NOT_AVAILABLE, "{ZB64}Ymlu"},
      {"", RC_NOT_AVAILABLE, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The 'Z' filling makes a write past the text visible, and it leaves the text without a
    // terminator, so the length alone tells zzyndec where to stop.
    char buffer[64];
    memset(buffer, 'Z', sizeof buffer);
    memcpy(buffer, c.text.data(), c.text.size());
    int32_t length = static_cast<int32_t>(c.text.size());
    EXPECT_EQ(c.rc, zzyndec(buffer, &length));
    // Fatal on purpose: the next line builds a string from this length, and a wrong one could
    // reach outside the buffer.
    ASSERT_EQ(static_cast<int32_t>(c.result.size()), length);
    EXPECT_EQ(c.result, std::string(buffer, static_cast<size_t>(length)));
    // The encoded text's old bytes are cleared, nothing past it is touched.
    for (size_t i = c.result.size(); i < c.text.size(); i++) EXPECT_EQ('\0', buffer[i]) << i;
    // Example: the encoded "daemon-pass" takes 22 bytes and decodes to 11, so bytes 11 to 21 must
    // be zero and 22 to 63 still 'Z'.
    for (size_t i = c.text.size(); i < sizeof buffer; i++) EXPECT_EQ('Z', buffer[i]) << i;
  }
  // Null arguments return 0, unlike a text that is not encoded, which returns RC_NOT_AVAILABLE.
  EXPECT_EQ(0, zzyndec(nullptr, nullptr));
}

// ---- The credential text ----

TEST_F(Credentials, TextFromTheRemoteDefinition) {
  const std::string thirty(30, 'x');
  // A password that does not fit is dropped whole: 7 + 11 = 18 exceeds a room of 12 and leaves
  // "daemon.". One that fits without its terminator is copied, then loses its last character: 7 +
  // 4 = 11 fills a room of 11 and leaves "daemon.pas". A user that is too long loses the dot as
  // well.
  const struct Case {
    const char *what;
    std::string user;
    bool has_password;
    std::string password;
    int32_t room;
    std::string expected;
  } cases[] = {
      {"user and password", "daemon", true, "daemon-pass", 256, "daemon.daemon-pass"},
      {"no password field", "daemon", false, "", 256, "daemon."},
      {"encoded password", "daemon", true, kEncodedDaemonPass, 256, "daemon.daemon-pass"},
      {"encoded user", "{zb64}ZGFlbW9u", true, "p", 256, "daemon.p"},
      {"password does not fit", "daemon", true, "daemon-pass", 12, "daemon."},
      {"exactly full: the terminator takes the last byte", "daemon", true, "pass", 11, "daemon.pas"},
      {"user cut to the room", thirty, true, "p", 10, std::string(9, 'x')},
      {"negative length", "", true, "", 256, "."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> user = counted(c.user), password = counted(c.password);
    if (std::string(c.what) == "negative length") {
      // Overwrites both length prefixes. A negative length is taken as empty text, so the dot
      // alone remains.
      const int16_t minus = -40;
      memcpy(user.data(), &minus, 2);
      memcpy(password.data(), &minus, 2);
    }
    RemoteDefinition d{};
    // The definition points into the two vectors, and the link points to the definition, so they
    // have to outlive the call to vqtzgts.
    d.user = user.data();
    d.password = c.has_password ? password.data() : nullptr;
    QLNK link{};
    link.remote_definition = &d;
    // Eight guard bytes follow the room. The first byte is then zeroed because vqtzgts fills a
    // buffer only when it is empty.
    std::vector<char> buffer(static_cast<size_t>(c.room) + 8, '\x7f');
    buffer[0] = '\0';
    // The result counts the text without its terminator, which is why the terminator is looked for
    // at index n.
    const int32_t n = vqtzgts(buffer.data(), c.room, &link);
    EXPECT_EQ(c.expected, std::string(buffer.data(), static_cast<size_t>(n > 0 ? n : 0)));
    EXPECT_EQ('\0', buffer[static_cast<size_t>(n)]);
    EXPECT_EQ('\x7f', buffer[static_cast<size_t>(c.room)]) << "nothing written past the room";
    EXPECT_TRUE(link.user_flags & kUserFromDefinition);
  }
}

// Sources are added from the weaker to the stronger, so each new one must win over what is already
// set. The buffer is emptied before each of these calls, since a filled one makes vqtzgts return
// 0.
TEST_F(Credentials, TextFromTcpsecMacroVariableBeforeEnvironment) {
  char buffer[kCredentialRoom];
  QLNK link{};
  buffer[0] = '\0';
  EXPECT_EQ(0, vqtzgts(buffer, sizeof buffer, &link)) << "nothing set anywhere";

  env_.set("TCPSEC", "envuser.envpass");
  buffer[0] = '\0';
  ASSERT_EQ(15, vqtzgts(buffer, sizeof buffer, &link));
  EXPECT_STREQ("envuser.envpass", buffer);

  rlinktest::set_macro("TCPSEC", "macrouser.macropass");
  buffer[0] = '\0';
  ASSERT_EQ(19, vqtzgts(buffer, sizeof buffer, &link));
  EXPECT_STREQ("macrouser.macropass", buffer);
  // The text came from TCPSEC and the link has no definition, so the flag that marks a definition
  // as the source stays clear.
  EXPECT_EQ(0, link.user_flags & kUserFromDefinition);

  // A buffer that is not empty is left alone.
  strcpy(buffer, "kept");
  EXPECT_EQ(0, vqtzgts(buffer, sizeof buffer, &link));
  EXPECT_STREQ("kept", buffer);
}

// TCPSEC as an option comes last, after the macro variable and the
// environment; AUTHENCR is read the same way by the target's start. The
// step that failed, or 0.
int tcpsec_and_authencr_as_options() {
  // Runs in the child of a death test, so the options, the macro variable and the environment it
  // changes do not reach later tests. The return value becomes the exit code and names the step
  // that failed.
  char buffer[kCredentialRoom];
  QLNK link{};
  if (wyrcset("TCPSEC", 6, 0, 0, 0, "optuser.optpass", 15, nullptr) != 0) return 1;
  buffer[0] = '\0';
  if (vqtzgts(buffer, sizeof buffer, &link) != 15 || strcmp(buffer, "optuser.optpass") != 0) return 2;
  // Both texts are 15 bytes long, so the comparison of the text, not the length, shows that the
  // environment won over the option.
  setenv("TCPSEC", "envuser.envpass", 1);
  buffer[0] = '\0';
  if (vqtzgts(buffer, sizeof buffer, &link) != 15 || strcmp(buffer, "envuser.envpass") != 0) return 3;
  // Either of these would be read before the option and hide it.
  unsetenv("AUTHENCR");
  rlinktest::set_macro("AUTHENCR", "");
  // A failed set returns 4, 6 or 8 for the three values in turn, and a wrong flag returns 5, 7 or
  // 9.
  int step = 4;
  for (const char *value : {"REQUIRED", "required", "optional"}) {
    if (wyrcset("AUTHENCR", 8, 0, 0, 0, value, static_cast<int32_t>(strlen(value)), nullptr) != 0) return step;
    AMCB amcb{};
    read_authencr(&amcb, nullptr);
    // The first letter tells "optional", which must leave the flag clear, from the two spellings
    // of "required", which must set it. The AMCB is new in each pass, so no flag carries over from
    // the one before.
    if ((value[0] != 'o') != ((amcb.security_flags & kSecurityScrambled) != 0)) return step + 1;
    step += 2;
  }
  return 0;
}

// An option set at run time cannot be taken back: the sets run in a child.
TEST_F(Credentials, TcpsecAndAuthencrAreOptionsReadLast) {
  // _exit: the child leaves without the leak check of a whole run.
  EXPECT_EXIT(_exit(tcpsec_and_authencr_as_options()), testing::ExitedWithCode(0), "");
}

TEST_F(Credentials, LongSettingsAreCutToTheRoom) {
  const std::string huge(1000, 'u');
  // Two limits apply to the macro variable. With a room of 300, its 256 bytes and the NUL fit, so
  // 256 is returned; with kCredentialRoom the room is the tighter limit and one byte goes to the
  // NUL.
  const struct Case {
    bool macro;
    int32_t room;
    int32_t expected;
  } cases[] = {
      {true, kCredentialRoom, 255},  // the room less its NUL
      {true, 300, 256},             // the variable's first 256 bytes
      {false, kCredentialRoom, 255},
      {false, 16, 15},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.macro) + "/" + std::to_string(c.room));
    rlinktest::set_macro("TCPSEC", c.macro ? huge : "");
    // One source is set per row and the other removed, so the result shows the limit of the source
    // under test.
    env_.set("TCPSEC", c.macro ? std::optional<std::string>() : std::optional<std::string>(huge));
    std::vector<char> buffer(static_cast<size_t>(c.room) + 1, '\x7f');
    buffer[0] = '\0';
    QLNK link{};
    EXPECT_EQ(c.expected, vqtzgts(buffer.data(), c.room, &link));
    EXPECT_EQ('\x7f', buffer[static_cast<size_t>(c.room)]);
  }
}

// ---- Prompting ----

// The display request routine of the test: scripted answers, and a record
// of what was asked.
struct Asked {
  // The tests expect 3 for the user name and 4 for the password.
  int32_t kind;
  std::string text;
  std::string title;
  // The room offered for the reply, which the routine must not write past.
  int32_t size;
};
// Tests start over by assigning a new Script to the same object, which clears the record and the
// position while g_script stays valid.
struct Script {
  std::vector<std::string> replies;
  // Counted from 0, so -1 matches no request.
  int32_t refuse_at = -1;    // this request answers an error
  int32_t claimed = -1;      // >= 0: the length claimed instead of the reply's
  size_t next = 0;
  std::vector<Asked> asked;
};
// The request routine has no parameter for a context, so the script reaches it through this
// pointer. It is set while a Prompting test runs.
Script *g_script = nullptr;

// Records the request before deciding on the answer, so refused requests count in asked too. A
// refusal leaves reply and result untouched.
int32_t scripted(int32_t kind, const char *text, const char *second, char *reply, int32_t *result, int32_t size) {
  Script &s = *g_script;
  s.asked.push_back({kind, text ? text : "", second ? second : "", size});
  const size_t at = s.next++;
  // Running out of replies is answered like a refusal, so an unexpected extra request fails
  // instead of reading past the vector.
  if (static_cast<int32_t>(at) == s.refuse_at || at >= s.replies.size()) return RC_NOT_AVAILABLE;
  const std::string &r = s.replies[at];
  // Copies at most the room offered and adds no terminator; claimed can then report a false length
  // without an actual overrun here.
  const size_t n = r.size() < static_cast<size_t>(size) ? r.size() : static_cast<size_t>(size);
  memcpy(reply, r.data(), n);
  *result = s.claimed >= 0 ? s.claimed : static_cast<int32_t>(n);
  return 0;
}

// Replaces the request routine in the supervisor's own display block for the length of a test.
// TearDown must put the old one back, because the block outlives the script.
class Prompting : public Credentials {
 protected:
  void SetUp() override {
    Credentials::SetUp();
    // A failed ASSERT in the base class leaves only that function, so this one has to stop by
    // itself.
    if (HasFatalFailure()) return;
    block_ = v_global_gcb_anchor->display_block;
    ASSERT_NE(nullptr, block_) << "the booted supervisor has a display block";
    saved_ = block_->request;
    block_->request = &scripted;
    g_script = &script_;
  }
  void TearDown() override {
    // block_ is still null when SetUp stopped early, and then nothing was replaced.
    if (block_) block_->request = saved_;
    g_script = nullptr;
    Credentials::TearDown();
  }
  // The hello's credential field after vqtzhlo, starting from `field`.
  std::string hello_after(const std::string &field, QLNK *link = nullptr) {
    // Zeroed, so a short field ends in zero bytes: "_NONE_" is followed by 30 of them.
    LinkHello hello{};
    memcpy(hello.credentials, field.data(), field.size() < 36 ? field.size() : 36);
    vqtzhlo(nullptr, &hello, link ? link : &link_);
    return std::string(reinterpret_cast<char *>(hello.credentials), sizeof hello.credentials);
  }
  // The text must not exceed 36 bytes, or the unsigned subtraction would wrap.
  static std::string padded(const std::string &text) { return text + std::string(36 - text.size(), ' '); }

  DisplayBlock *block_ = nullptr;
  DisplayRequestFn saved_ = nullptr;
  Script script_;
};

TEST_F(Prompting, RepliesFillTheFieldWithTheMessageTitle) {
  // The blanks after the user name must be dropped and the encoded password decoded before the two
  // are joined.
  script_.replies = {"daemon   ", kEncodedDaemonPass};
  EXPECT_EQ(padded("daemon.daemon-pass"), hello_after("_PROMPT_"));
  ASSERT_EQ(2u, script_.asked.size());
  EXPECT_EQ(3, script_.asked[0].kind);
  EXPECT_EQ("Remote Username? ", script_.asked[0].text);
  EXPECT_EQ(4, script_.asked[1].kind) << "the password is read without echo";
  EXPECT_EQ("Remote Password? ", script_.asked[1].text);
  for (const Asked &a : script_.asked) {
    EXPECT_EQ("Sign-on to the remote session", a.title);
    EXPECT_EQ(kCredentialRoom, a.size);
  }
}

// Tells when vqtzhlo prompts: the mark in the field, or an empty or blank field with the mark in
// TCPSEC. A prompt makes two requests, the other rows none. Prompted text is padded with blanks,
// while an untouched field keeps its zeros.
TEST_F(Prompting, WhereThePromptIsAskedFor) {
  const struct Case {
    const char *what;
    std::string field;      // of the hello
    const char *tcpsec;     // environment; null: unset
    bool zynmerl;
    std::string expected;
    size_t asked;
  } cases[] = {
      {"empty field, TCPSEC asks", "", "_prompt_", false, padded("bin.pw"), 2},
      {"blank field, TCPSEC asks", std::string(36, ' '), "_PROMPT_", false, padded("bin.pw"), 2},
      {"lower-case mark in the field", "_prompt_", nullptr, false, padded("bin.pw"), 2},
      {"empty field, TCPSEC gives the text", "", "daemon.daemon-pass", false, padded("daemon.daemon-pass"), 0},
      {"TCPSEC says none", "", "_NONE_", false, std::string(36, '\0'), 0},
      {"TCPSEC says none, lower case", "", "_none_ and more", false, std::string(36, '\0'), 0},
      {"nothing set", "", nullptr, false, std::string(36, '\0'), 0},
      {"_NONE_ in the field is sent unchanged", "_NONE_", "_PROMPT_", false, "_NONE_" + std::string(30, '\0'), 0},
      {"a filled field is kept", "bin.x", "_PROMPT_", false, "bin.x" + std::string(31, '\0'), 0},
      {"a sign-on link is left alone", "_PROMPT_", nullptr, true, "_PROMPT_" + std::string(28, '\0'), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Without the reset, the requests of earlier rows would add to the count checked below.
    script_ = Script{};
    script_.replies = {"bin", "pw"};
    env_.set("TCPSEC", c.tcpsec ? std::optional<std::string>(c.tcpsec) : std::nullopt);
    QLNK link{};
    if (c.zynmerl) link.link_flags |= kLinkZynmerl;
    EXPECT_EQ(c.expected, hello_after(c.field, &link));
    EXPECT_EQ(c.asked, script_.asked.size());
  }
}

TEST_F(Prompting, TitleFromCstitle) {
  rlinktest::set_macro("CSTITLE", "Payroll host");
  script_.replies = {"bin", "pw"};
  // The rest of the array is zero. vqtzgup is called directly here, with the field and its length
  // instead of a hello.
  char field[36] = "_PROMPT_";
  vqtzgup(nullptr, field, sizeof field, &link_);
  ASSERT_EQ(2u, script_.asked.size());
  EXPECT_EQ("Payroll host", script_.asked[0].title);
  EXPECT_EQ("Payroll host", script_.asked[1].title);
  // An empty title is none: the message stands in for it.
  rlinktest::set_macro("CSTITLE", "");
  script_ = Script{};
  script_.replies = {"bin", "pw"};
  // Overwrites the start of the previous answer; the blanks that padded it now follow the mark,
  // which must still be recognised.
  memcpy(field, "_PROMPT_", 8);
  vqtzgup(nullptr, field, sizeof field, &link_);
  ASSERT_EQ(2u, script_.asked.size());
  EXPECT_EQ("Sign-on to the remote session", script_.asked[0].title);
}

TEST_F(Prompting, RefusedRequestsLeaveTheField) {
  // Refusing request 0 stops at the user name, request 1 at the password. Even in the second case,
  // with a user name already given, the field must keep its old text, including what follows the
  // mark.
  for (int32_t refused : {0, 1}) {
    SCOPED_TRACE(refused);
    script_ = Script{};
    script_.replies = {"bin", "pw"};
    script_.refuse_at = refused;
    EXPECT_EQ("_PROMPT_ kept" + std::string(23, '\0'), hello_after("_PROMPT_ kept"));
  }
  // Asked for by TCPSEC: the field was cleared before the prompt and stays so.
  env_.set("TCPSEC", "_PROMPT_");
  script_ = Script{};
  script_.refuse_at = 0;
  EXPECT_EQ(std::string(36, '\0'), hello_after(""));
}

TEST_F(Prompting, OverlongRepliesAreCut) {
  const std::string users(600, 'u'), passwords(600, 'p');
  // The 600-byte user is cut to the room by the routine and then to the field's 36 bytes, which
  // leaves no place for the dot. A claimed length of 100000 is refused and the field stays as it
  // was. Two empty replies still give the dot, then blanks.
  const struct Case {
    const char *what;
    std::string user, password;
    int32_t claimed;
    int32_t field_length;
    std::string expected;
  } cases[] = {
      {"long replies: the field's 36 bytes", users, passwords, -1, 36, std::string(36, 'u')},
      {"a driver claiming more than the room", "bin", "pw", 100000, 36, "_PROMPT_" + std::string(28, '\x7f')},
      {"a short field", "daemon", "daemon-pass", -1, 9, "daemon.da"},
      {"a one-byte field", "bin", "pw", -1, 1, "b"},
      {"empty replies", "", "", -1, 4, ".   "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    script_ = Script{};
    script_.replies = {c.user, c.password};
    script_.claimed = c.claimed;
    // Four guard bytes follow the field; the last loop checks that they are unchanged.
    std::vector<char> field(static_cast<size_t>(c.field_length) + 4, '\x7f');
    memcpy(field.data(), "_PROMPT_", static_cast<size_t>(c.field_length < 8 ? c.field_length : 8));
    if (c.field_length < 8) {
      // Too short to hold the mark: TCPSEC asks instead.
      env_.set("TCPSEC", "_PROMPT_");
    }
    vqtzgup(nullptr, field.data(), c.field_length, &link_);
    // Unset again, so that the next row depends on its own field and setting.
    env_.set("TCPSEC", std::nullopt);
    EXPECT_EQ(c.expected, std::string(field.data(), static_cast<size_t>(c.field_length)));
    for (size_t i = static_cast<size_t>(c.field_length); i < field.size(); i++) EXPECT_EQ('\x7f', field[i]);
  }
}

}  // namespace
}  // namespace rlinkcredentialstest
