// The option engine with the national-language routines installed, a
// session transcoding block filled as at start-up, and a booted stand-in
// kernel with its national-language extension (for kernel text and the
// registry).
#pragma once
#include <memory>
#include <string>

#include "config_fixture.h"
#include "kernel_loader.h"
#include "options_nls.h"
#include "process.h"
#include "util_transcoding.h"

namespace zyntest {

// SetUp publishes the kernel, the transcoding block and the extension block through gcb, then runs
// wztxini and registers the validate and notify routines that parse() reaches by option name. The
// three objects are members, built once per test object, so a test that calls TearDown and SetUp
// again keeps the same kernel and block.
class NlsFixture : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    ASSERT_NE(kernel.get(), nullptr) << kernel.message();
    gcb.tk_handle = kernel.get();
    gcb.transcoding_block = block.get();
    gcb.extension_block = &extensions;
    wztxini();
    register_routines("ENCODING", nullptr, &wyrencodingvalidate, nullptr);
    register_routines("LOCALE", nullptr, &wyrlocalevalidate, &wyrlocalenotify);
    register_routines("NLSCOMPATMODE", nullptr, nullptr, &wyrnlscomnotify);
  }
  void TearDown() override {
    // gcb is cleared while the members still exist, so it holds no pointer to them once the
    // fixture object is destroyed.
    gcb.tk_handle = nullptr;
    gcb.transcoding_block = nullptr;
    gcb.extension_block = nullptr;
    ConfigFixture::TearDown();
  }

  TranscodingBlock &tb() { return *block; }

  // A type-4 registry value, or "<absent>".
  std::u32string registry_text(const std::u32string &key) {
    char32_t buffer[2048] = {};
    // Lengths here are in bytes: 8192 less 4 leaves one char32_t spare, and the length read back
    // is divided by 4 to count characters.
    uint64_t length = sizeof buffer - 4;
    TKHandle *h = kernel.get();
    if (h->registry_read(h, key.data(), key.size(), TK_REG_TEXT, buffer, &length) != TK_OK) return U"<absent>";
    return std::u32string(buffer, length / 4);
  }
  // Answers -1 when the read fails, which cannot be told from a stored -1.
  int64_t registry_integer(const std::u32string &key) {
    int64_t value = -1;
    uint64_t length = sizeof value;
    TKHandle *h = kernel.get();
    if (h->registry_read(h, key.data(), key.size(), TK_REG_INT, &value, &length) != TK_OK) return -1;
    return value;
  }

  BootedKernel kernel{{{"TKPATH", root_dir()}}};
  std::unique_ptr<TranscodingBlock> block = std::make_unique<TranscodingBlock>();
  ExtensionBlock extensions{};
};

// Calls an option routine with a value as the engine would.
struct Called {
  int32_t rc;
  std::string value;
};
inline Called call_routine(OptionRoutine routine, const std::string &value, uint32_t source = kSourceCommandLine,
                           const char *name = "LOCALE") {
  WYR_CALLBACK r{};
  std::string copy = value;
  std::string option = name;
  r.name = option.data();
  r.name_length = static_cast<int32_t>(option.size());
  r.value.text = copy.data();
  r.value_length = static_cast<int32_t>(copy.size());
  r.source = static_cast<int32_t>(source);
  int32_t rc = routine(&r);
  std::string out = r.value.text ? std::string(r.value.text, static_cast<size_t>(r.value_length)) : "";
  // A routine may point value.text at a buffer of its own. Its text is already copied to out, so
  // it is released here; an unchanged pointer still belongs to copy.
  if (r.value.text != copy.data())
    zyn::options::context_free(nullptr, r.value.text, static_cast<size_t>(r.value_length) + 1);
  return {rc, out};
}

}  // namespace zyntest
