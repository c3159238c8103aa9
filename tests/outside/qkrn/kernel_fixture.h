// Shared fixture of the qkrn tests: loads qkrn.so from the installation
// root the way the supervisor does (dlopen + dlsym "tkBoot"), boots a kernel
// per test with the QKRN_* controls the test chose, and offers a journal
// double that records the reports the kernel sends it.
#pragma once

#include <gtest/gtest.h>
#include <qkrn.h>

#include <cstdarg>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qkrntest {

// The loaded library and its exported entries.
struct Library {
  void *handle = nullptr;
  TKBootEntry boot = nullptr;
  TKStatus (*set_fail)(const char *) = nullptr;
  void (*attention)() = nullptr;
  void (*danger)() = nullptr;
};
const Library &library();

// Sets environment variables for its lifetime (nullopt removes one).
class ScopedEnv {
 public:
  ScopedEnv() = default;
  using Vars = std::map<std::string, std::optional<std::string>>;
  explicit ScopedEnv(const Vars &vars) {
    for (const auto &[k, v] : vars) set(k, v);
  }
  ~ScopedEnv();
  void set(const std::string &name, const std::optional<std::string> &value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Boots with the given controls; every other QKRN_* variable is removed,
// and QKRN_NO_NLS is set unless the controls name TKPATH or QKRN_NO_NLS.
// On failure returns null and stores the boot message in *message.
TKHandle *boot(const std::map<std::string, std::string> &controls = {}, std::string *message = nullptr);

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot({}); }
  void TearDown() override {
    if (h) {
      EXPECT_EQ(TK_OK, h->destroy(h));
    }
    h = nullptr;
  }
  void Boot(const std::map<std::string, std::string> &controls) {
    if (h) h->destroy(h);
    h = boot(controls);
    ASSERT_NE(nullptr, h);
  }
  TKHandle *h = nullptr;
};

// A journal made by the test: records what the kernel reports to it.
struct Recorded {
  int32_t level;
  int32_t status;      // 0 for a message report
  std::u32string text; // message reports: the format text
};
struct RecordingJournal {
  TKJournal pub{};
  std::vector<Recorded> reports;
  RecordingJournal();
  TKJournal *journal() { return &pub; }
};

// Kernel text helpers.
inline std::u32string K(const char *s) { return std::u32string(s, s + std::char_traits<char>::length(s)); }

}  // namespace qkrntest
