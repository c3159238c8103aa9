// What the suites of member open, close and the page operations share: a
// disk library assigned in a scratch directory, opens made through
// `wcopen` (closed with discard after the test when a test left them
// open), members written page by page, page contents of a simple pattern,
// and the member file as a Python script reads it.
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "library_fixture.h"
#include "libio_records.h"
#include "python_oracle.h"
#include "rc_libio.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace libiotest {

constexpr int32_t kTestPage = 4096;
constexpr int32_t kTestHeader = 8192;  // the header length of a new member

// One open: the member reference and request it was made from.
struct MemberOpen {
  MemberRef member{};
  MemberOpenRequest request{};
  PasswordEntry passwords[3] = {};
  WCLF *wclf = nullptr;
};

// The byte page `page` of member "generation" `gen` is filled with.
inline char page_byte(int64_t page, int gen = 0) { return static_cast<char>('A' + (page - 1 + gen * 7) % 26); }

// A member reference given as a substitution value, as "LIB.name.TYPE".
inline std::string member_text_of(const std::string &value) {
  if (value.size() != sizeof(MemberRef)) return "<not a member reference: " + std::to_string(value.size()) + ">";
  MemberRef m;
  memcpy(&m, value.data(), sizeof m);
  auto trimmed = [](const char *p, size_t n) {
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
    return std::string(p, n);
  };
  const size_t name_len = m.name_len > 0 && m.name_len <= 32 ? static_cast<size_t>(m.name_len) : 0;
  return trimmed(m.entry.lib_name, 8) + "." + std::string(m.name, name_len) + "." + trimmed(m.type, 8);
}

class OpenMembers : public Libraries {
 protected:
  std::string lib_dir;
  LibraryNameEntry *lib = nullptr;
  std::vector<std::unique_ptr<MemberOpen>> opens;

  void SetUp() override {
    Libraries::SetUp();
    lib_dir = dir.mkdir("lib");
    ASSERT_EQ(0, assign("MYLIB", lib_dir, "ZYNE7   ", 0, &lib));
  }
  void TearDown() override {
    for (auto it = opens.rbegin(); it != opens.rend(); ++it)
      if ((*it)->wclf) wcclose((*it)->wclf, MEMBER_CLOSE_DISCARD);
    opens.clear();
    EXPECT_EQ(nullptr, lib->pdi ? lib->pdi->wcpf_list : nullptr) << "a member file block was left behind";
    Libraries::TearDown();
  }
  void *reb() const { return wtselfo()->current_reb; }

  // A new open request for `name` (empty: unnamed) of `type`, in the
  // library of `on` (null: MYLIB).
  MemberOpen *request(uint32_t mode, const std::string &name, const char *type = "DATA    ",
                      const LibraryNameEntry *on = nullptr) {
    auto o = std::make_unique<MemberOpen>();
    o->member.entry = on ? *on : *lib;
    o->member.name_len = static_cast<int16_t>(name.size());
    memset(o->member.name, ' ', sizeof o->member.name);
    memcpy(o->member.name, name.data(), name.size());
    memcpy(o->member.type, type, 8);
    o->request.member = &o->member;
    o->request.passwords = o->passwords;
    o->request.open_flags = mode;
    o->request.page_size = kTestPage;
    o->request.owner = reb();
    memset(o->request.enc_marker, ' ', 8);
    opens.push_back(std::move(o));
    return opens.back().get();
  }
  int32_t open(MemberOpen *o) { return wcopen(&o->wclf, &o->request); }
  // Opens or fails the test.
  MemberOpen *opened(uint32_t mode, const std::string &name, const char *type = "DATA    ",
                     const LibraryNameEntry *on = nullptr) {
    MemberOpen *o = request(mode, name, type, on);
    const int32_t rc = open(o);
    EXPECT_EQ(0, rc) << std::hex << rc;
    return o;
  }
  int32_t close(MemberOpen *o, int32_t flags = 0) {
    WCLF *l = o->wclf;
    o->wclf = nullptr;
    return wcclose(l, flags);
  }
  // Gives the open `n` page buffers.
  void buffers(MemberOpen *o, int64_t n) {
    int64_t optional = 0;
    ASSERT_EQ(0, wccnob(o->wclf, n, &optional));
  }
  // Reserves `pages` new pages, each filled with its pattern byte.
  void reserve_pages(MemberOpen *o, int64_t pages, int gen = 0) {
    for (int64_t i = 0; i < pages; ++i) {
      WCBC *b = nullptr;
      ASSERT_EQ(0, wcrsrv(o->wclf, &b, 0));
      memset(b->data, page_byte(b->page, gen), kTestPage);
      b->flags |= WCBC_DIRTY;
      --b->pins;
    }
  }
  // A member of `pages` pages written and closed.
  void write_member(const std::string &name, int64_t pages, int gen = 0, const LibraryNameEntry *on = nullptr) {
    MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, name, "DATA    ", on);
    if (!o->wclf) return;
    buffers(o, 4);
    reserve_pages(o, pages, gen);
    ASSERT_EQ(0, close(o));
  }
  // The byte a page read through the open holds (all bytes the same), or
  // '?' when they differ; the code of a failing read.
  int32_t read_page(MemberOpen *o, int64_t page, char *byte) {
    WCBC *b = nullptr;
    const int32_t rc = wcread(o->wclf, &b, page, 0);
    if (rc) return rc;
    *byte = b->data[0];
    for (int32_t i = 1; i < kTestPage; ++i)
      if (b->data[i] != *byte) *byte = '?';
    --b->pins;
    return 0;
  }
  std::string member_path(const std::string &file) const { return lib_dir + "/" + file; }
  static int64_t size_of(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  }
  // The member file as Python reads it: the header's length and page size
  // (int32 at 200 and 204, in this host's order), then for each page the
  // byte it holds, or '?' when its bytes differ.
  static std::string python_pages(const std::string &path, bool *ok) {
    static const char *kScript =
        "import struct, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "order = '>' if sys.argv[2] == 'big' else '<'\n"
        "hlen, psize = struct.unpack(order + 'ii', data[200:208])\n"
        "out = []\n"
        "for at in range(hlen, len(data) - psize + 1, psize):\n"
        "    page = data[at:at + psize]\n"
        "    out.append(chr(page[0]) if page.count(page[0]) == psize else '?')\n"
        "print('%d %d %s' % (hlen, psize, ''.join(out)))\n";
    const char *order = std::endian::native == std::endian::big ? "big" : "little";
    std::string out = zyntest::run_python(kScript, {path, order}, ok);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

}  // namespace libiotest
