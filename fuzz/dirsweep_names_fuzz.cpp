// dirsweep's names and command line under fuzzing. Every name and argument
// is an exact-size zero-terminated block. Checked:
//  - a name the sweeper claims carries one of its prefixes and an id that
//    can be a process id (the low 16 bits only in the short form); one it
//    does not claim carries no id; a host-suffixed name ends in the host;
//  - a name made the way the deliverables make it (prefix, counter, id and
//    "_" with this host) gives back the id it was made with;
//  - the options are read or refused without reading past the arguments,
//    and the second pass visits at most every argument.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_buffers.h"
#include "sweeper.h"

namespace {

#define REQUIRE(c)     \
  do {                 \
    if (!(c)) abort(); \
  } while (0)

using zyn::dirsweep::Owner;
using zyn::dirsweep::OwnerForm;

const char *const kPrefixes[] = {"ZYN_work", "ZYN_util", "ZYN#work", "ZYN_wor", "zyn_work", ""};

void check_owner(const char *name, const char *host, size_t host_length) {
  const Owner o = zyn::dirsweep::owner_of(name, host, host_length);
  if (o.form == OwnerForm::kNotOurs) {
    REQUIRE(o.id == 0 && !o.host_suffixed);
    return;
  }
  REQUIRE(zyn::dirsweep::has_sweep_prefix(name));
  REQUIRE(o.id <= 0x7FFFFFFF);
  if (o.form == OwnerForm::kLow16) REQUIRE(o.id <= 0xFFFF && strncmp(name, "ZYN#work", 8) == 0);
  if (o.host_suffixed) {
    const size_t n = strlen(name);
    REQUIRE(n >= host_length && memcmp(name + n - host_length, host, host_length) == 0);
  }
}

void names(FuzzedDataProvider &in, zynfuzz::Blocks &blocks) {
  const std::string host = in.ConsumeRandomLengthString(24);
  const char *h = static_cast<const char *>(blocks.copy(host.c_str(), host.size() + 1));
  const size_t host_length = strlen(h);
  const uint32_t id = in.ConsumeIntegralInRange<uint32_t>(0, 0x7FFFFFFF);
  const int form = in.ConsumeIntegralInRange(0, 3);
  const std::string counter = in.ConsumeBool() ? "00A1" : in.ConsumeRandomLengthString(8);
  std::string name = kPrefixes[in.ConsumeIntegralInRange<size_t>(0, sizeof kPrefixes / sizeof kPrefixes[0] - 1)];
  if (in.ConsumeBool()) {
    // Made the way the deliverables make names, sometimes spoilt after.
    char digits[9];
    snprintf(digits, sizeof digits, "%08X", id);
    name += counter + digits;
    if (form == 1) name += "_" + std::string(h);
    const bool spoilt = in.ConsumeBool();
    if (spoilt && !name.empty()) name[in.ConsumeIntegralInRange<size_t>(0, name.size() - 1)] = in.ConsumeIntegral<char>();
    const char *made = static_cast<const char *>(blocks.copy(name.c_str(), name.size() + 1));
    check_owner(made, h, host_length);
    bool counter_ok = counter.size() == 4;
    for (char c : counter) counter_ok = counter_ok && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    const bool wellformed = !spoilt && counter_ok && name.size() == strlen(made) && name.compare(0, 8, "ZYN_work") == 0 &&
                            host.find('\0') == std::string::npos && (form != 1 || host_length > 0);
    if (wellformed) {
      const Owner o = zyn::dirsweep::owner_of(made, h, host_length);
      REQUIRE(o.form == OwnerForm::kFullId && o.id == id && o.host_suffixed == (form == 1));
    }
  } else {
    name += in.ConsumeRandomLengthString(40);
    check_owner(static_cast<const char *>(blocks.copy(name.c_str(), name.size() + 1)), h, host_length);
  }
}

int count_visit(const char *directory, void *context) {
  REQUIRE(directory != nullptr);
  ++*static_cast<int *>(context);
  return 0;
}

void command_line(FuzzedDataProvider &in, zynfuzz::Blocks &blocks) {
  const char *const words[] = {"-n", "-hostmatch", "-x", "-", "dir", ""};
  const int argc = in.ConsumeIntegralInRange(1, 8);
  std::vector<char *> argv(static_cast<size_t>(argc) + 1, nullptr);
  for (int i = 0; i < argc; ++i) {
    std::string a = in.ConsumeBool() ? words[in.ConsumeIntegralInRange<size_t>(0, 5)] : in.ConsumeRandomLengthString(300);
    argv[static_cast<size_t>(i)] = static_cast<char *>(blocks.copy(a.c_str(), strlen(a.c_str()) + 1));
  }
  zyn::dirsweep::SweepOptions options{};
  if (!zyn::dirsweep::read_options(argc, argv.data(), options)) return;
  REQUIRE(strnlen(options.host_match, sizeof options.host_match) <= zyn::dirsweep::kHostNameMax);
  int visited = 0, counted = -1;
  REQUIRE(zyn::dirsweep::for_each_directory(argc, argv.data(), count_visit, &visited, &counted) == 0);
  REQUIRE(visited >= 0 && visited < argc);
  REQUIRE(counted == visited);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  zynfuzz::Blocks blocks;
  if (in.ConsumeBool())
    names(in, blocks);
  else
    command_line(in, blocks);
  return 0;
}
