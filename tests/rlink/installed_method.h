// The access method installed through the ZYNRIK stand-in's driver, as the
// communications manager installs it, for tests that call its operation
// slots in place: the manager is open for each test; the access method is
// ended and unloaded, and the manager closed, whatever the test left.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boot_communications.h"
#include "boot_images.h"
#include "comms_standin.h"
#include "options_services.h"
#include "records.h"
#include "supervisor_harness.h"
#include "tasks_queues.h"

namespace rlinktest {

// A counted field of a remote definition: the 16-bit length, then the text.
inline std::vector<uint8_t> counted(const char *text) {
  const auto n = static_cast<int16_t>(strlen(text));
  std::vector<uint8_t> field(sizeof n + static_cast<size_t>(n));
  memcpy(field.data(), &n, sizeof n);
  memcpy(field.data() + sizeof n, text, static_cast<size_t>(n));
  return field;
}

// NETENCRYPT switched on for the scope's life.
class EncryptionRequired {
 public:
  EncryptionRequired() { EXPECT_EQ(0, wyrcset("NETENCRYPT", 10, 0, 0, 0, nullptr, 0, nullptr)); }
  ~EncryptionRequired() { wyrcset("NONETENCRYPT", 12, 0, 0, 0, nullptr, 0, nullptr); }
  EncryptionRequired(const EncryptionRequired &) = delete;
  EncryptionRequired &operator=(const EncryptionRequired &) = delete;
};
// NETSCRAMBLEDLOGON switched on for the scope's life: a client that offered
// ciphers may send its credentials scrambled to a server that asks so.
struct ScrambledLogon {
  ScrambledLogon() { EXPECT_EQ(0, wyrcset("NETSCRAMBLEDLOGON", 17, 0, 0, 0, nullptr, 0, nullptr)); }
  ~ScrambledLogon() { wyrcset("NONETSCRAMBLEDLOGON", 19, 0, 0, 0, nullptr, 0, nullptr); }
  ScrambledLogon(const ScrambledLogon &) = delete;
  ScrambledLogon &operator=(const ScrambledLogon &) = delete;
};

class InstalledMethod : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    StandinCommsRequest open{};
    ASSERT_EQ(0, vqrqst(&open));
  }
  void TearDown() override {
    if (amcb_) call(kRlinkTerminate);
    StandinRlinkRequest r = driver(kRlinkDriverUnload);
    vqrqst(&r);
    StandinCommsRequest close{};
    close.code = kCommsCloseCode;
    EXPECT_EQ(0, vqrqst(&close));
    virthf(1);
    vqssanc(nullptr);
  }
  static StandinRlinkRequest driver(int16_t code, int32_t slot = 0) {
    StandinRlinkRequest r{};
    r.header.code = code;
    r.slot = slot;
    r.owner_task = reinterpret_cast<void *>(1);
    return r;
  }
  // Installs the access method for `application` (8 bytes or null) with
  // the service word `service` (blank-padded); the code zynrlnk answered.
  int32_t install(const char *application = nullptr, uint8_t server_flags = 0, const char *service = "") {
    StandinRlinkRequest r = driver(kRlinkDriverInstall);
    r.server_flags = server_flags;
    if (application) memcpy(r.application, application, sizeof r.application);
    memset(r.service, ' ', sizeof r.service);
    memcpy(r.service, service, strnlen(service, sizeof r.service));
    const int32_t rc = vqrqst(&r);
    amcb_ = rc == 0 ? static_cast<zyn::rlink::AMCB *>(r.amcb) : nullptr;
    return rc;
  }
  int32_t call(int32_t slot) {
    StandinRlinkRequest r = driver(kRlinkDriverCall, slot);
    const int32_t rc = vqrqst(&r);
    if (slot == kRlinkTerminate) amcb_ = nullptr;
    return rc;
  }
  // A free link of the access method, owned by it.
  zyn::rlink::QLNK *free_link() {
    TaskQueueElement *taken = nullptr;
    if (!amcb_ || wtqrem(&amcb_->free_links, &taken) != 0 || !taken) return nullptr;
    auto *link = reinterpret_cast<zyn::rlink::QLNK *>(taken);
    link->owner = amcb_;
    return link;
  }
  int32_t allocate(zyn::rlink::QLNK *link) { return amcb_->vector[kRlinkLinkAllocate](link); }
  zyn::rlink::AMCB *amcb_ = nullptr;
};

}  // namespace rlinktest
