// What the tape library suites share: a tape library on an emulated device
// whose volumes are image files in a scratch directory, its members
// written, read and listed through row 1 of the device vector, and an
// operator who answers the volume prompts from a script (mounting other
// volumes before a reply when the script says so).
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "extio_tape_device.h"
#include "libio_headers.h"
#include "libio_host.h"
#include "libio_records.h"
#include "log_lines.h"
#include "options_display.h"
#include "python_oracle.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "tape_block.h"
#include "tape_volume_images.h"

namespace tapetest {

using zyn::libio::HC_TPCB;

constexpr int32_t kV7Engine = 2, kV6Engine = 3;
constexpr int32_t kPage = 1024;

// One reply of the operator: the choice (0 go on, 1 stop) and, when given,
// the volumes mounted before it.
struct Reply {
  int32_t choice;
  std::vector<std::string> mount;
  unsigned flags = 0;
};

struct Operator {
  std::string device;
  std::deque<Reply> script;
  std::vector<std::string> prompts;
};
inline Operator &the_operator() {
  static Operator o;
  return o;
}

inline int32_t scripted_reply(int32_t, const char *text, const char *, char *, int32_t *result, int32_t) {
  Operator &o = the_operator();
  o.prompts.emplace_back(text ? text : "");
  if (o.script.empty()) {
    *result = 1;
    return 0;
  }
  Reply r = o.script.front();
  o.script.pop_front();
  if (!r.mount.empty()) {
    std::vector<const char *> images;
    for (const std::string &m : r.mount) images.push_back(m.c_str());
    EXPECT_EQ(0, zyn_tape_map_device(o.device.c_str(), images.data(), images.size(), r.flags)) << "remount";
  }
  *result = r.choice;
  return 0;
}

// The text of a page: its number's letter repeated.
inline std::string page_text(int64_t page, int32_t size = kPage) {
  return std::string(static_cast<size_t>(size), static_cast<char>('A' + (page - 1) % 26));
}

struct Member {
  WCPF wcpf{};
  wcuhb header{};
  HC_FCB *fcb = nullptr;
};

class TapeLibrary : public ::testing::Test {
 protected:
  zyntest::ScratchDir dir;
  std::string device;
  std::string path_copy;
  VC_PDI pdi{};
  vc_libopts options{};
  DisplayRequestFn saved_request = nullptr;
  std::unique_ptr<zyntest::LogLineCapture> log;

  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : name)
      if (c == '/') c = '_';
    device = "/zyn-emulated-tape-" + name;
    the_operator() = Operator{device, {}, {}};
    DisplayBlock *d = vu_display_block();
    ASSERT_NE(nullptr, d);
    saved_request = d->request;
    d->request = &scripted_reply;
    log = std::make_unique<zyntest::LogLineCapture>();
  }
  void TearDown() override {
    deassign();
    zyn_tape_unmap_all();
    log.reset();
    vu_display_block()->request = saved_request;
  }

  std::string volume(int n) const { return dir / ("vol" + std::to_string(n) + ".img"); }
  void map(int volumes, unsigned flags = 0, uint64_t capacity = 0) {
    std::vector<std::string> names;
    for (int n = 1; n <= volumes; ++n) names.push_back(volume(n));
    map_images(names, flags, capacity);
  }
  void map_images(const std::vector<std::string> &names, unsigned flags = 0, uint64_t capacity = 0) {
    std::vector<const char *> images;
    for (const std::string &n : names) images.push_back(n.c_str());
    ASSERT_EQ(0, zyn_tape_map_device(device.c_str(), images.data(), images.size(), flags));
    if (capacity) {
      ASSERT_EQ(0, zyn_tape_set_capacity(device.c_str(), capacity));
    }
  }
  // Writes an image with the fixture script (items as tape_headers.py takes them).
  void write_image(const std::string &image, const std::vector<std::string> &items) {
    std::vector<std::string> args{image};
    args.insert(args.end(), items.begin(), items.end());
    bool ok = false;
    const std::string out = zyntest::run_python_file("tests/libio/tape_headers.py", args, &ok);
    ASSERT_TRUE(ok) << out;
  }

  int32_t assign(int32_t engine = kV7Engine, int64_t blksize = 0) {
    path_copy = device;
    pdi = VC_PDI{};
    pdi.path = path_copy.data();
    pdi.path_len = static_cast<int32_t>(path_copy.size());
    pdi.engine = engine;
    pdi.device_type = HC_DEVICE_TAPE;
    pdi.device_vector = &hc_vector[HC_DEVICE_TAPE];
    options = vc_libopts{};
    options.blksize = blksize;
    pdi.libopts_list = blksize ? &options : nullptr;
    memcpy(pdi.eye_catcher, "VC_PDI", 7);
    return hc_vector[HC_DEVICE_TAPE].assign_library(&pdi);
  }
  void deassign() {
    pdi.refcount = 0;
    if (pdi.device_data) {
      EXPECT_EQ(0, hc_vector[HC_DEVICE_TAPE].deassign_library(&pdi));
    }
  }
  HC_TPCB *tape() { return static_cast<HC_TPCB *>(pdi.device_data); }
  const HcDeviceRow &row() const { return hc_vector[HC_DEVICE_TAPE]; }

  std::unique_ptr<Member> member(const std::string &name, const char *type = "DATA    ", int32_t page_size = kPage) {
    auto m = std::make_unique<Member>();
    memcpy(m->wcpf.eye_catcher, "WCPF", 4);
    m->wcpf.member_ref.name_len = static_cast<int16_t>(name.size());
    memset(m->wcpf.member_ref.name, ' ', sizeof m->wcpf.member_ref.name);
    memcpy(m->wcpf.member_ref.name, name.data(), name.size());
    memcpy(m->wcpf.member_ref.type, type, 8);
    memcpy(m->wcpf.member_ref.entry.lib_name, "TAPELIB ", 8);
    m->wcpf.page_size = page_size;
    m->wcpf.pdi = &pdi;
    m->wcpf.header = &m->header;
    memcpy(m->header.magic, "ZYNMAGIC", 8);
    memcpy(m->header.mem_name, m->wcpf.member_ref.name, 32);
    memset(m->header.enc_marker, ' ', 8);
    m->header.page_size = page_size;
    return m;
  }
  int32_t open(Member &m, uint32_t mode) {
    return row().open(&m.fcb, &m.wcpf, nullptr, device.c_str(), static_cast<int32_t>(device.size()), mode, nullptr);
  }
  int32_t header_length() const { return pdi.engine == kV6Engine ? kVcuhbBytes : kWcuhbBytes; }

  // Opens `name` for output and writes its header and `pages` pages one
  // by one; the first failure is answered (the member stays open then).
  int32_t write_member(const std::string &name, int64_t pages, const char *type = "DATA    ",
                       uint32_t close_flags = 0) {
    auto m = member(name, type);
    if (int32_t rc = open(*m, HC_OPEN_OUTPUT)) return rc;
    if (int32_t rc = row().write_uhb(m->fcb, &m->header, header_length())) return rc;
    for (int64_t p = 1; p <= pages; ++p) {
      const std::string text = page_text(p);
      if (int32_t rc = row().write(m->fcb, nullptr, text.data(), p, 1)) return rc;
    }
    return row().close(m->fcb, close_flags);
  }
  // Reads `name` whole: its pages' first characters, "" when it has none.
  int32_t read_member(const std::string &name, std::string *firsts, uint32_t close_flags = 0) {
    auto m = member(name);
    firsts->clear();
    if (int32_t rc = open(*m, HC_OPEN_INPUT)) return rc;
    char header[kWcuhbBytes];
    if (int32_t rc = row().read_uhb(m->fcb, header, header_length())) return rc;
    std::string buffer(kPage, '\0');
    char *data = buffer.data();
    for (int64_t p = 1;; ++p) {
      const int32_t rc = row().read_page(m->fcb, nullptr, nullptr, &data, p, 1, 0);
      if (rc == RC_LIB_END_OF_DATA) break;
      if (rc != 0) return rc;
      if (buffer != page_text(p)) return -static_cast<int32_t>(p);  // a page of another content
      firsts->push_back(buffer[0]);
    }
    return row().close(m->fcb, close_flags);
  }
  // The member names a listing gives; *rc its last answer (0x801 at the end).
  std::vector<std::string> list(int32_t *rc) {
    std::vector<std::string> names;
    LibraryNameEntry entry{};
    entry.pdi = &pdi;
    void *handle = nullptr;
    *rc = row().open_library(&entry, &handle);
    if (*rc != 0) return names;
    for (int i = 0; i < 64; ++i) {
      char name[1024];
      int32_t length = 0;
      *rc = row().read_library(handle, name, &length);
      if (*rc != 0) break;
      names.emplace_back(name, static_cast<size_t>(length));
    }
    row().close_library(handle, 0);
    return names;
  }
  // The blocks of an image: "H<kind>" for a header block, "M" for a mark,
  // "D" for any other block.
  std::string shape(const std::string &image) {
    zyntest::TapeItems items = zyntest::read_tape_image(image);
    std::string out;
    for (const std::string &b : items) {
      if (!out.empty()) out += ' ';
      if (b.empty()) out += "M";
      else if (b.compare(0, 4, "THDR") == 0) out += b.substr(4, 3);
      else out += "D";
    }
    return out;
  }
  bool logged(const std::string &part) const {
    for (const std::string &l : zyntest::log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace tapetest
