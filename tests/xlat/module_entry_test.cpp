// The module as the image manager binds it: opened from the installation
// root, given a GCB, entered through its component descriptor, whose entry
// exports the routine vector as destination 21 through the supervisor's
// export routine; its withdraw slot hands the destination back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "base_gcb.h"
#include "boot_images.h"
#include "process.h"
#include "rc_common.h"
#include "rc_util.h"

namespace {

// Positions of the export and withdraw routines in the supervisor's table, which the module
// reaches through destination 0.
constexpr int kWtblSlotHiexprt = 71;
constexpr int kWtblSlotWideprt = 79;
constexpr int kDestination = 21;

// The fakes are plain function pointers with no test object to hand, so what they record has to
// live in globals. -1 means not called.
int64_t g_exported = -1, g_withdrawn = -1;
void **g_destinations;

// The first three pointers of a vector are its header. The destination is set past them, so index
// n of the destination is slot n.
int32_t fake_hiexprt(int64_t destination, void **vector, PIDB *) {
  g_exported = destination;
  g_destinations[destination] = vector + 3;
  return 0;
}
int32_t fake_wideprt(int64_t destination) {
  g_withdrawn = destination;
  g_destinations[destination] = nullptr;
  return 0;
}

class ModuleEntry : public ::testing::Test {
 protected:
  // The tables are filled before mcn_main receives the GCB. The GCB holds only pointers to these
  // arrays, so they are fixture members that outlast the dlclose in TearDown.
  void SetUp() override {
    wtbl_[kWtblSlotHiexprt] = reinterpret_cast<void *>(&fake_hiexprt);
    wtbl_[kWtblSlotWideprt] = reinterpret_cast<void *>(&fake_wideprt);
    destinations_[0] = wtbl_;
    gcb_.dest_table = destinations_;
    gcb_.use_array = uses_;
    g_destinations = destinations_;
    g_exported = g_withdrawn = -1;
    // RTLD_NOW binds the module's symbols here, so an unresolved one fails the open with a dlerror
    // text instead of a later call.
    handle_ = dlopen((zyntest::root_dir() + "/zynxlat").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    auto main_entry = reinterpret_cast<void *(*)(GCB *, PIDB *)>(dlsym(handle_, "mcn_main"));
    ASSERT_NE(main_entry, nullptr);
    ASSERT_NE(main_entry(&gcb_, nullptr), nullptr);
    pcn_ = static_cast<const ComponentDescriptor *>(dlsym(handle_, "pcn_ZYNXLAT"));
    ASSERT_NE(pcn_, nullptr);
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  void **slots() { return static_cast<void **>(destinations_[kDestination]); }

  GCB gcb_{};
  void *wtbl_[100] = {};
  void *destinations_[kDestinations] = {};
  uint8_t uses_[kDestinations] = {};
  void *handle_ = nullptr;
  const ComponentDescriptor *pcn_ = nullptr;
};

TEST_F(ModuleEntry, EntryExportsTheVectorAndTheWithdrawSlotHandsItBack) {
  ASSERT_EQ(pcn_->entry(nullptr, nullptr), 0);
  EXPECT_EQ(g_exported, kDestination);
  void **s = slots();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(static_cast<void **>(dlsym(handle_, "wztxtbl")) + 3, s) << "the exported vector, slot 0 after the header";
  EXPECT_EQ(s[0], nullptr);
  EXPECT_EQ(s[2], nullptr);
  for (int slot = 1; slot < 30; ++slot) {
    if (slot != 2) {
      EXPECT_NE(s[slot], nullptr) << slot;
    }
  }
  EXPECT_EQ(s[3], s[23]) << "UTF-8 sits in slots 3 and 23";

  // Through the vector: slot 22 compresses, slot 21 reads UTF-EBCDIC, and
  // slot 29 names a locale from the module's own list.
  using Unicode = int32_t (*)(int32_t, const void *, int64_t, void *, int64_t *, int32_t *);
  char out[8] = {};
  int64_t room = sizeof out;
  int32_t needed = 0;
  // In SCSU's initial state the byte 0xE9 stands for U+00E9, so the two big-endian input bytes
  // shrink to one. The room goes in as the capacity and comes back as the length written.
  ASSERT_EQ(reinterpret_cast<Unicode>(s[22])(0, "\x00\xE9", 2, out, &room, &needed), 0);
  EXPECT_EQ(room, 1);
  EXPECT_EQ(static_cast<uint8_t>(out[0]), 0xE9);
  // The call before left 1 here, too little for the two bytes 00 41 that the next one writes.
  room = sizeof out;
  ASSERT_EQ(reinterpret_cast<Unicode>(s[21])(1, "\xC1", 1, out, &room, &needed), 0);
  EXPECT_EQ(std::string(out, static_cast<size_t>(room)), std::string("\0A", 2));
  char name[32] = {};
  int32_t length = 0;
  ASSERT_EQ(reinterpret_cast<int32_t (*)(int32_t, int32_t, char *, int32_t *)>(s[29])(34, 1, name, &length), 0);
  EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "English_UnitedStates");

  // Withdrawing comes last because it empties the destination that the slots were read from.
  ASSERT_EQ(reinterpret_cast<int32_t (*)(void)>(s[1])(), 0);
  EXPECT_EQ(g_withdrawn, kDestination);
  EXPECT_EQ(slots(), nullptr);
}

}  // namespace
