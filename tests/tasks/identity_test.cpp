// User identities of tasks and REBs and the path checks under them, with
// the security stand-in loaded by the task manager's initialiser (reading
// the test shadow file) and the national-language transcoders. AUTHSERVER
// is served by a link-time wrapper of the option read.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kernel_loader.h"
#include "nls.h"
#include "outside_wardex.h"
#include "process.h"
#include "rc_common.h"
#include "rc_security.h"
#include "rc_tasks.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "task_fixture.h"
#include "tasks_identity.h"
#include "tasks_reb.h"
#include "tasks_sem.h"

namespace {
// The wrapped option read takes its answer from here, and the wrapped free uses it to recognise
// the copies made there, so a test must leave a value set until the code under test has freed what
// it read. Unset and empty differ: unset answers RC_INTERNAL, while empty succeeds with length 0.
std::optional<std::string> g_authserver;  // the option's value; none: not set
int g_option_reads = 0;
}  // namespace

extern "C" {
int32_t __real_wyrcget(const char *, int32_t, int32_t, int32_t, int32_t, char **, int32_t *, void *);
int32_t __real_wyrfree(void *, char *);

// With the linker's wrap option, calls to wyrcget land here and the __real_ name reaches the
// original, so both declarations need C linkage and matching signatures.
int32_t __wrap_wyrcget(const char *name, int32_t length, int32_t s1, int32_t s2, int32_t flags, char **value,
                       int32_t *value_length, void *context) {
  // The length is compared first, so memcmp never reads past a shorter name and the name needs no
  // terminator.
  if (length != 10 || memcmp(name, "AUTHSERVER", 10) != 0)
    return __real_wyrcget(name, length, s1, s2, flags, value, value_length, context);
  // Counted before the check for an unset option, so a read that finds nothing counts too.
  ++g_option_reads;
  if (!g_authserver) return RC_INTERNAL;
  *value = strdup(g_authserver->c_str());
  *value_length = static_cast<int32_t>(g_authserver->size());
  return 0;
}

// The copies come from strdup and must go back through free. A null value, or one freed while no
// option is set, goes to the real function.
int32_t __wrap_wyrfree(void *context, char *value) {
  if (value && g_authserver) {  // only the wrapper's copies reach here while a value is set
    free(value);
    return 0;
  }
  return __real_wyrfree(context, value);
}
}  // extern "C"

namespace tasktest {
namespace {

// An identity-shaped object whose release (third slot) counts.
struct FakeIdentity {
  // Two eight-byte words put release at byte 16, the slot through which an identity is released; a
  // field added before it would break the assertion below.
  uint64_t words[2] = {};
  TKStatus (*release)(FakeIdentity *) = count_release;
  int releases = 0;
  // Only counts and frees nothing, so a fake can live on the stack or in a global and its count
  // can still be read after the release.
  static TKStatus count_release(FakeIdentity *f) {
    ++f->releases;
    return 0;
  }
};
static_assert(offsetof(FakeIdentity, release) == 16);

class Identities : public TaskTest {
 protected:
  explicit Identities(bool thread_mode = false) : TaskTest(thread_mode, {{"TKPATH", zyntest::root_dir()}}) {}
  // Called from SetUp and not from the constructor, so an override is in effect and may use
  // members of its own class.
  virtual std::string shadow() const { return ZYN_TEST_SHADOW_FIXTURE; }
  void SetUp() override {
    g_authserver.reset();
    g_option_reads = 0;
    // The variable must be set before the base SetUp, because the initialiser run there loads the
    // extension that reads the file.
    env_.set("ZYN_SHADOW_FILE", shadow());
    TaskTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function; without this check the
    // lines below would go on with a block that was not set up.
    if (HasFatalFailure()) return;
    wx_ = static_cast<WardexExtension *>(tmb_.security_provider);
    ASSERT_NE(wx_, nullptr) << "the initialiser loads the security extension";
    if (!tmb_.to_kernel_text) GTEST_SKIP() << "no national-language extension in the installation root";
  }
  // The option is reset first, so anything freed during the base tear-down goes to the real free
  // function.
  void TearDown() override {
    g_authserver.reset();
    TaskTest::TearDown();
  }
  // Lengths are passed explicitly and the domain is left out. An empty user string arrives as a
  // valid pointer with length 0, not as null.
  int32_t sign_on(void **out, const std::string &user, const std::string &password) {
    return wtidhst(out, user.data(), static_cast<int32_t>(user.size()), password.data(),
                   static_cast<int32_t>(password.size()), nullptr, 0);
  }
  // The stand-in's current identity's uid, or -1 when none is current.
  int64_t current_uid() {
    WardexIdentity *id = nullptr;
    if (wx_->current_identity(wx_, &id) != 0) return -1;
    // The uid is read before the release, since the identity may be gone once this reference is
    // given back.
    int64_t uid = id->uid;
    id->release(id);
    return uid;
  }

  zyntest::ScopedEnv env_;
  WardexExtension *wx_ = nullptr;
};

// Each row signs on with host text and checks the result code, the name kept and the uid. With the
// option set to SRV, plain "daemon" is kept as "SRV\daemon", while a name that already holds a
// backslash or a slash stays as given.
TEST_F(Identities, SignOnTable) {
  struct Case {
    const char *user;
    const char *password;  // host text (Latin-1)
    const char *authserver;
    int32_t expected;
    const char *name;  // as the identity keeps it
    uint32_t uid;
  } cases[] = {
      {"daemon", "daemon-pass", nullptr, 0, "daemon", 1},
      {"daemon", "daemon-pass", "SRV", 0, "SRV\\daemon", 1},
      {"dom\\daemon", "daemon-pass", "SRV", 0, "dom\\daemon", 1},  // qualified: sent unchanged
      {"realm/bin", "bin pass \xE9", "SRV", 0, "realm/bin", 2},
      {"bin", "bin pass \xE9", "", 0, "bin", 2},                   // set but empty: no prefix
      {"daemon", "wrong", nullptr, RC_SIGNON_REFUSED, nullptr, 0},
      {"daemon", "wrong", "SRV", RC_SIGNON_REFUSED, nullptr, 0},
      {"sys", "sys-pass", nullptr, RC_SIGNON_REFUSED, nullptr, 0},  // locked
      {"man", "man-pass", nullptr, RC_SIGNON_REFUSED, nullptr, 0},  // expired
      {"nosuchuser", "x", nullptr, RC_SIGNON_REFUSED, nullptr, 0},
      {"", "x", nullptr, RC_IDENTITY_FAILED, nullptr, 0},           // the extension's bad request
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.user) + " / " + (c.authserver ? c.authserver : "(no AUTHSERVER)"));
    if (c.authserver)
      g_authserver = c.authserver;
    else
      g_authserver.reset();
    // The out pointer starts at a local object, so a refused sign-on that wrote anything there,
    // even null, would show.
    FakeIdentity untouched;
    void *id = &untouched;
    EXPECT_EQ(sign_on(&id, c.user, c.password), c.expected);
    EXPECT_EQ(current_uid(), -1);  // nothing was current before, nothing is after
    if (c.expected != 0) {
      EXPECT_EQ(id, &untouched);
      continue;
    }
    ASSERT_NE(id, &untouched);
    auto *w = static_cast<WardexIdentity *>(id);
    EXPECT_EQ(std::string(w->name), c.name);
    EXPECT_EQ(w->uid, c.uid);
    EXPECT_EQ(wtidfre(id), 0);
  }
}

// The qualified name must leave the count at 0. The plain name then raises it to 1, which proves
// that the counter works and that the first result means something.
TEST_F(Identities, AQualifiedNameNeverReadsTheOption) {
  g_authserver = "SRV";
  void *id = nullptr;
  ASSERT_EQ(sign_on(&id, "x\\daemon", "daemon-pass"), 0);
  EXPECT_EQ(g_option_reads, 0);
  wtidfre(id);
  ASSERT_EQ(sign_on(&id, "daemon", "daemon-pass"), 0);
  EXPECT_EQ(g_option_reads, 1);
  wtidfre(id);
}

TEST_F(Identities, TheUserNameEndsAtItsNul) {
  // The array holds "daemon", a NUL and "junk", 6 + 1 + 4 = 11 characters before the literal's own
  // terminator. The length 11 given below therefore reaches past the inner NUL.
  const char user[] = "daemon\0junk";
  void *id = nullptr;
  ASSERT_EQ(wtidhst(&id, user, 11, "daemon-pass", 11, nullptr, 0), 0);
  EXPECT_STREQ(static_cast<WardexIdentity *>(id)->name, "daemon");
  wtidfre(id);
}

// The valid lengths are 6 for the user and 11 for the password. An empty password is refused like
// a wrong one, but an empty user is a general failure.
TEST_F(Identities, HostileLengths) {
  struct Case {
    int32_t user_length, password_length, domain_length;
    int32_t expected;
  } cases[] = {
      {6, -1, 0, RC_SIGNON_REFUSED},            // a negative length counts as empty
      {6, INT32_MIN, 0, RC_SIGNON_REFUSED},
      {-6, 11, 0, RC_IDENTITY_FAILED},          // no user at all
      {0, 11, 0, RC_IDENTITY_FAILED},
      {6, 11, -3, 0},                           // a negative domain is none
      {INT32_MAX, 11, 0, 0},                    // the name still ends at its NUL
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.user_length) + " " + std::to_string(c.password_length));
    void *id = nullptr;
    EXPECT_EQ(wtidhst(&id, "daemon", c.user_length, "daemon-pass", c.password_length, "DOM", c.domain_length),
              c.expected);
    // Only a successful sign-on hands out an identity, so only then is there one to free.
    if (c.expected == 0) wtidfre(id);
  }
}

TEST_F(Identities, ThePreviousCurrentIdentityIsPutBack) {
  // User and password stand back to back in one string: 3 characters of "bin", then the 10 of its
  // password. The credential takes pointers and lengths, so no terminator separates them.
  std::u32string text = U"binbin pass \u00e9";
  WardexCredential c{text.data(), 3, text.data() + 3, 10, nullptr, 0};
  // Signing on directly through the extension leaves bin, uid 2, current. wtidhst must then bring
  // uid 2 back both after a success and after a refusal.
  ASSERT_EQ(wx_->sign_on(wx_, &c, nullptr, nullptr), 0);
  void *id = nullptr;
  ASSERT_EQ(sign_on(&id, "daemon", "daemon-pass"), 0);
  EXPECT_EQ(static_cast<WardexIdentity *>(id)->uid, 1u);
  EXPECT_EQ(current_uid(), 2);
  ASSERT_EQ(sign_on(&id, "daemon", "bad"), RC_SIGNON_REFUSED);
  EXPECT_EQ(current_uid(), 2);
}

TEST_F(Identities, NeitherUserNorPasswordGivesTheProcesssOwnIdentity) {
  void *id = nullptr;
  ASSERT_EQ(wtidhst(&id, nullptr, 0, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(static_cast<WardexIdentity *>(id)->uid, getuid());
  wtidfre(id);
}

// Without the converter the host text cannot be turned into kernel text. The call has to report
// that and leave the out pointer alone, even though user and password are right.
TEST_F(Identities, AFailedConversionIsAnErrorNotASuccess) {
  void *saved = tmb_.to_kernel_text;
  tmb_.to_kernel_text = nullptr;
  FakeIdentity untouched;
  void *id = &untouched;
  EXPECT_EQ(sign_on(&id, "daemon", "daemon-pass"), RC_IDENTITY_FAILED);
  EXPECT_EQ(id, &untouched);
  // Put back before tear-down, which works on the same block.
  tmb_.to_kernel_text = saved;
}

// With no provider, the sign-on, the REB's identity and the path check all answer RC_NO_SECURITY,
// and wtidadd does so even for a null credential.
TEST_F(Identities, WithoutTheExtension) {
  tmb_.security_provider = nullptr;
  void *id = nullptr;
  EXPECT_EQ(sign_on(&id, "daemon", "daemon-pass"), RC_NO_SECURITY);
  EXPECT_EQ(wtidadd(&reb_, nullptr), RC_NO_SECURITY);
  EXPECT_EQ(htexperm("/", 1, 1, nullptr, 0), RC_NO_SECURITY);
  tmb_.security_provider = wx_;
}

// Points the extension at a file that is never created in a fresh scratch directory. The directory
// is a member, so it exists before SetUp asks for the path.
class IdentitiesWithoutDatabase : public Identities {
 protected:
  std::string shadow() const override { return dir_ / "missing"; }
  zyntest::ScratchDir dir_;
};

// The credentials are right, so only the missing file can cause the failure. It must differ from
// RC_SIGNON_REFUSED, which would blame the user's password.
TEST_F(IdentitiesWithoutDatabase, AnUnreadableDatabaseIsAGeneralFailure) {
  void *id = nullptr;
  EXPECT_EQ(sign_on(&id, "daemon", "daemon-pass"), RC_IDENTITY_FAILED);
}

TEST_F(Identities, IdentitiesFromCredentialsGoToTheReb) {
  REB *mine = nullptr;
  ASSERT_EQ(wtrcrt(kSelf, wtrcgov(kSelf), "IDS", 3, 0, 0, 0, &mine), 0);
  FakeIdentity before;
  mine->user_identity = &before;
  std::u32string text = U"daemondaemon-pass";
  // The right credential covers "daemon" and the 11 characters of "daemon-pass"; the wrong one
  // stops at 10, giving "daemon-pas".
  WardexCredential right{text.data(), 6, text.data() + 6, 11, nullptr, 0};
  WardexCredential wrong{text.data(), 6, text.data() + 6, 10, nullptr, 0};
  // A failed wtidadd must neither replace nor release the identity the REB already has. A wrong
  // password is RC_IDENTITY_FAILED here, where wtidhst answers RC_SIGNON_REFUSED.
  EXPECT_EQ(wtidadd(mine, &wrong), RC_IDENTITY_FAILED);
  EXPECT_EQ(mine->user_identity, &before);
  EXPECT_EQ(before.releases, 0);
  ASSERT_EQ(wtidadd(mine, &right), 0);
  EXPECT_EQ(before.releases, 1);  // the replaced identity is released
  EXPECT_EQ(static_cast<WardexIdentity *>(mine->user_identity)->uid, 1u);
  // No memory in the extension.
  ASSERT_EQ(zyntest::kernel_set_fail("alloc:wardex pool"), TK_OK);
  EXPECT_EQ(wtidadd(mine, &right), RC_NOMEM);
  // The injected failure is switched off at once, or later allocations from that pool would fail
  // as well.
  zyntest::kernel_set_fail("");
  // The REB releases it when it goes.
  FakeIdentity last;
  // The next line overwrites the pointer without releasing anything, so the real identity is freed
  // by hand first.
  wtidfre(mine->user_identity);
  mine->user_identity = &last;
  wtrdel(mine);
  EXPECT_EQ(last.releases, 1);
}

// The test runs as MAIN, so kSelf and main() name the same task, and setting b through one
// replaces the a set through the other.
TEST_F(Identities, TaskIdentitiesAreReplacedAndFound) {
  FakeIdentity a, b;
  void *out = nullptr;
  EXPECT_EQ(wtidtgt(kSelf, &out), RC_IDENTITY_FAILED);
  EXPECT_EQ(wtidtst(kSelf, &a), 0);
  ASSERT_EQ(wtidtgt(kSelf, &out), 0);
  EXPECT_EQ(out, &a);
  // Releasing here would leave the task holding an identity it had already given up.
  EXPECT_EQ(wtidtst(kSelf, &a), 0);  // the same one again: kept
  EXPECT_EQ(a.releases, 0);
  EXPECT_EQ(wtidtst(main(), &b), 0);
  EXPECT_EQ(a.releases, 1);
  EXPECT_EQ(wtidtst(kSelf, nullptr), 0);
  EXPECT_EQ(b.releases, 1);
  EXPECT_EQ(wtidfre(nullptr), 0);
}

FakeIdentity g_task_identity;
void *g_found = nullptr;
int32_t g_found_rc = 0;

int32_t keeps_an_identity(int32_t, void **) {
  // Passing 1 as the task sets the identity on the calling task. Nothing here frees it, so the
  // single release counted later comes from the task's end.
  wtidtst(reinterpret_cast<void *>(1), &g_task_identity);
  return 0;
}

// Runs inside a spawned task and leaves its results in globals, where the test reads them after
// the task has gone.
int32_t looks_for_identity(int32_t, void **) {
  g_found_rc = wtidget(nullptr, nullptr, &g_found);
  return 0;
}

TEST_F(Identities, ADeletedTaskReleasesItsIdentity) {
  g_task_identity = FakeIdentity{};
  ECB end{};
  ASSERT_NE(spawn("KEEPER", keeps_an_identity, 5, 0, nullptr, &end), nullptr);
  drain();
  EXPECT_EQ(g_task_identity.releases, 1);
}

// The chain is grandchild, child, reb_, and then the tasks. Identities are added from the far end
// inwards, so each step shows a nearer one hiding those behind it.
TEST_F(Identities, TheGoverningIdentityComesFromRebsThenTasks) {
  FakeIdentity of_reb, of_parent_reb, of_main;
  REB child{}, grandchild{};
  child.parent = &reb_;
  grandchild.parent = &child;
  void *out = nullptr;
  EXPECT_EQ(wtidget(&grandchild, nullptr, &out), RC_IDENTITY_FAILED);
  EXPECT_EQ(wtidget(nullptr, nullptr, &out), RC_IDENTITY_FAILED);
  wtidtst(kSelf, &of_main);
  ASSERT_EQ(wtidget(&grandchild, nullptr, &out), 0);
  EXPECT_EQ(out, &of_main);
  reb_.user_identity = &of_parent_reb;
  ASSERT_EQ(wtidget(&grandchild, nullptr, &out), 0);
  EXPECT_EQ(out, &of_parent_reb);
  child.user_identity = &of_reb;
  ASSERT_EQ(wtidget(&grandchild, nullptr, &out), 0);
  EXPECT_EQ(out, &of_reb);
  ASSERT_EQ(wtidget(nullptr, nullptr, &out), 0);  // a null REB: tasks only
  EXPECT_EQ(out, &of_main);
  // A task without one of its own finds its parent's.
  g_found = nullptr;
  ASSERT_NE(spawn("LOOKER", looks_for_identity, 5), nullptr);
  drain();
  EXPECT_EQ(g_found_rc, 0);
  EXPECT_EQ(g_found, &of_main);
  // The fakes live on this stack frame, so both pointers are cleared before tear-down could
  // release them.
  reb_.user_identity = nullptr;
  main()->user_identity = nullptr;
}

// An access check that records its arguments and answers what it is told.
struct Recorded {
  void *identity;
  std::string path;
  int32_t mode, lock_state;
  int64_t reserved;
};
std::vector<Recorded> g_checks;
int32_t g_answer = 0;
bool g_yield_inside = false;

int32_t recording_check(WardexExtension *, WardexIdentity *identity, const char *path, int32_t length,
                        int32_t mode, int32_t lock_state, int64_t reserved) {
  g_checks.push_back({identity, std::string(path, static_cast<size_t>(length)), mode, lock_state, reserved});
  // The two yields inside the check give another ready task the chance to enter it. If checks
  // could overlap, the "+" and "-" notes of two tasks would interleave.
  if (g_yield_inside) {
    note(std::string(wtselfo()->name) + "+");
    vtdoit();
    vtdoit();
    note(std::string(wtselfo()->name) + "-");
  }
  return g_answer;
}

class PathChecks : public Identities {
 protected:
  explicit PathChecks(bool thread_mode = false) : Identities(thread_mode) {}
  void SetUp() override {
    Identities::SetUp();
    // After a skip or a failure wx_ may be null, so the hook is not installed.
    if (IsSkipped() || HasFatalFailure()) return;
    g_checks.clear();
    g_answer = 0;
    g_yield_inside = false;
    real_ = wx_->check_access;
    wx_->check_access = recording_check;
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped early; real_ is null then and there is nothing to
    // restore.
    if (wx_ && real_) wx_->check_access = real_;
    reb_.user_identity = nullptr;
    Identities::TearDown();
  }
  WardexCheckAccessOp real_ = nullptr;
};

// The recorder would deny access if it were asked, so a result of 0 with an empty list shows that
// it never was.
TEST_F(PathChecks, WithoutAnIdentityEveryPathIsAllowedUnasked) {
  g_answer = SEC_E_ACCESS_DENIED;
  EXPECT_EQ(htchauth("/etc/shadow", 11, 2, &reb_), 0);
  EXPECT_TRUE(g_checks.empty());
}

// Three calls meet the semaphore free, marked by a deleted holder, and held by the caller, and
// must pass lock states 0, 1 and 2. The odd answer 0x1234 shows that the check's result comes back
// unchanged.
TEST_F(PathChecks, LockStates) {
  FakeIdentity id;
  reb_.user_identity = &id;
  TaskSemaphore *s = &tmb_.semaphores[1];
  g_answer = 0x1234;
  EXPECT_EQ(htchauth("/tmp/x", 6, 1, &reb_), 0x1234);
  // A status left by a deleted holder is taken over and cleared.
  s->status = RC_SEM_HOLDER_DELETED;
  EXPECT_EQ(htchauth("/tmp/y", 6, 2, &reb_), 0x1234);
  EXPECT_EQ(s->status, 0);
  // The caller already holds it: asked with state 2, and still held after.
  ASSERT_EQ(vtsgt(s, SEM_EXCLUSIVE), 0);
  EXPECT_EQ(htchauth("/tmp/z", 6, 1, &reb_), 0x1234);
  EXPECT_EQ(wtstid(s, kSelf), RC_SEM_OWN_EXCLUSIVE);
  vtsfr(s);
  ASSERT_EQ(g_checks.size(), 3u);
  const int32_t states[] = {0, 1, 2};
  const int32_t modes[] = {1, 2, 1};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_checks[i].identity, &id);
    EXPECT_EQ(g_checks[i].lock_state, states[i]) << i;
    EXPECT_EQ(g_checks[i].mode, modes[i]) << i;
    EXPECT_EQ(g_checks[i].reserved, 0);
  }
  EXPECT_EQ(g_checks[0].path, "/tmp/x");
  EXPECT_EQ(wtstid(s, kSelf), 0);  // nothing left held
}

TEST_F(PathChecks, TheRealExtensionDecidesFromOwnersAndModes) {
  if (geteuid() != 0) GTEST_SKIP() << "files owned by other users need the superuser to make";
  // The real check goes back in for this test; the fixture's tear-down restores the same pointer
  // again, which does no harm.
  wx_->check_access = real_;
  zyntest::ScratchDir dir;
  // Other users must be able to search the directory, or the result would depend on it and not on
  // the file's own mode.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string file = dir.write("daemons", "x");
  // Uid 1 is daemon's, as in the sign-on table, and mode 0600 gives nothing to group or others. So
  // daemon is allowed and bin, uid 2, is denied.
  ASSERT_EQ(chown(file.c_str(), 1, 1), 0);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  void *daemon = nullptr, *bin = nullptr;
  ASSERT_EQ(sign_on(&daemon, "daemon", "daemon-pass"), 0);
  ASSERT_EQ(sign_on(&bin, "bin", "bin pass \xE9"), 0);
  int32_t length = static_cast<int32_t>(file.size());
  reb_.user_identity = daemon;
  EXPECT_EQ(htchauth(file.c_str(), length, 3, &reb_), 0);
  reb_.user_identity = bin;
  EXPECT_EQ(htchauth(file.c_str(), length, 1, &reb_), SEC_E_ACCESS_DENIED);
  reb_.user_identity = nullptr;
  wtidfre(daemon);
  wtidfre(bin);
}

class SerialisedChecks : public PathChecks, public ::testing::WithParamInterface<bool> {
 protected:
  SerialisedChecks() : PathChecks(GetParam()) {}
};

int32_t checker(int32_t, void **) {
  // With a null REB only the tasks are searched, so the identity found is the one set on MAIN.
  htchauth("/tmp", 4, 1, nullptr);
  return 0;
}

TEST_P(SerialisedChecks, TheSecondTaskWaitsForTheFirstsAnswer) {
  FakeIdentity id;
  main()->user_identity = &id;  // governs every task below MAIN
  g_yield_inside = true;
  std::vector<ECB> ends(2);
  ASSERT_NE(spawn("C1", checker, 5, 0, nullptr, &ends[0]), nullptr);
  ASSERT_NE(spawn("C2", checker, 5, 0, nullptr, &ends[1]), nullptr);
  ECB *v[] = {&ends[0], &ends[1]};
  int32_t index = -1;
  ASSERT_EQ(wtgwait(&index, 2, 2, v), 0);
  // C1 yields twice inside its check, yet C2 must not enter before C1 leaves. Without the lock the
  // notes could read "C1+ C2+ C1- C2-".
  EXPECT_EQ(joined(), "C1+ C1- C2+ C2-");
  EXPECT_EQ(g_checks.size(), 2u);
  main()->user_identity = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Modes, SerialisedChecks, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest
