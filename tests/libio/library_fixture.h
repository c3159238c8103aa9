// What the in-supervisor suites of library assignment share: library name
// entries assigned in a scratch directory and deassigned after the test,
// the substitution values a code left, and a path's identity as stat(1)
// prints it.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libio_libraries.h"
#include "libio_services.h"
#include "options_services.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "tasks_services.h"

namespace libiotest {

inline std::string substitution(int32_t index) {
  const char *a = nullptr;
  int32_t n = 0;
  if (wrgtsub(nullptr, index, &a, &n) != 0 || !a || n < 0) return "<none>";
  return std::string(a, static_cast<size_t>(n));
}

// "device:inode" of a path, from stat(1).
inline std::string stat_identity(const std::string &path) {
  const std::string command = "stat -L -c '%d:%i' '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE *)> p(popen(command.c_str(), "r"), pclose);
  char line[128] = {};
  if (!p || !fgets(line, sizeof line, p.get())) return "<none>";
  std::string s(line);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

inline std::string identity_of(const VC_PDI *pdi) {
  return std::to_string(pdi->identity[0]) + ":" + std::to_string(pdi->identity[1]);
}

class Libraries : public ::testing::Test {
 protected:
  zyntest::ScratchDir dir;
  struct Entry {
    LibraryNameEntry entry{};
    bool reused = false;
  };
  std::vector<std::unique_ptr<Entry>> entries;

  void SetUp() override { ASSERT_TRUE(zyntest::in_supervisor()); }
  void TearDown() override {
    // Each counted name once; names reused under flag 0x2000 were not counted.
    for (auto &e : entries)
      if (e->entry.pdi && !e->reused) wcldasn(&e->entry);
  }
  void mark_reused(LibraryNameEntry *e) {
    for (auto &x : entries)
      if (&x->entry == e) x->reused = true;
  }
  // A new entry of the running task.
  LibraryNameEntry *entry(const char *name) {
    auto e = std::make_unique<Entry>();
    memset(e->entry.lib_name, ' ', 8);
    memcpy(e->entry.lib_name, name, strnlen(name, 8));
    e->entry.owner = wtselfo();
    entries.push_back(std::move(e));
    return &entries.back()->entry;
  }
  // Assigns a new entry; *out (when given) gets the entry.
  int32_t assign(const char *name, const std::string &path, const char *engine = "ZYNE7   ", uint32_t flags = 0,
                 LibraryNameEntry **out = nullptr, vc_libopts *options = nullptr) {
    LibraryNameEntry *e = entry(name);
    if (out) *out = e;
    const char *p = path.data();
    int32_t n = static_cast<int32_t>(path.size());
    return wclasgn(e, engine, &p, &n, options, &flags);
  }
};

}  // namespace libiotest
