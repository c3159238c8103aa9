// The security stand-in loaded into a booted stand-in kernel, reading the
// test shadow file (hashes made by `openssl passwd -6` and `-5`), and
// helpers that build credentials from plain text.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "kernel_loader.h"
#include "outside_wardex.h"
#include "scoped_env.h"

namespace wardextest {

class WardexFixture : public ::testing::Test {
 protected:
  // The database the instance reads.
  virtual std::string shadow() const { return ZYN_TEST_SHADOW_FIXTURE; }
  void load() {
    zyntest::ScopedEnv env({{"ZYN_SHADOW_FILE", shadow()}});
    ASSERT_NE(kernel_.get(), nullptr) << kernel_.message();
    TKHandle *h = kernel_.get();
    wx_ = reinterpret_cast<WardexExtension *>(h->load_extension(h, U"wardex", 6, nullptr));
    ASSERT_NE(wx_, nullptr);
  }
  void SetUp() override { load(); }
  void TearDown() override {
    if (wx_) wx_->header.release(&wx_->header);
  }

  // A credential over one buffer holding user and password, as the task
  // manager lays them out.
  struct Credential {
    std::u32string text;
    WardexCredential record{};
    Credential(const std::u32string &user, const std::u32string &password) : text(user + password) {
      record.user = text.data();
      record.user_length = static_cast<int64_t>(user.size());
      record.password = text.data() + user.size();
      record.password_length = static_cast<int64_t>(password.size());
    }
  };

  TKStatus sign_on(const std::u32string &user, const std::u32string &password) {
    Credential c(user, password);
    return wx_->sign_on(wx_, &c.record, nullptr, nullptr);
  }
  WardexIdentity *identity_of(const std::u32string &user, const std::u32string &password) {
    Credential c(user, password);
    WardexIdentity *id = nullptr;
    EXPECT_EQ(wx_->create_identity(wx_, &c.record, &id), 0);
    return id;
  }

  zyntest::BootedKernel kernel_;
  WardexExtension *wx_ = nullptr;
};

}  // namespace wardextest
