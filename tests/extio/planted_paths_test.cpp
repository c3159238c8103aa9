// Every way root writes a file by path, in a booted supervisor, against one
// table of names another user planted, in each kind of folder that user may
// write (sticky and anyone's, anyone's, root's of that user's group, that
// user's own): links at the name, at a folder name and in a chain of root's,
// that user's files, FIFOs and folders, and second names (hard links) of
// root's file. Whatever is written, root's files stay as they were, nothing
// is made in root's folder through a link, no file of that user's holds
// root's data, no call waits at a FIFO; the refusals are named in the log;
// what root itself put there is still written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "base_option_block.h"
#include "base_vagc.h"
#include "boot_supervisor.h"
#include "boot_trace.h"
#include "extio_files.h"
#include "extio_members.h"
#include "extio_services.h"
#include "log_lines.h"
#include "name_fixture.h"
#include "options_services.h"
#include "other_user.h"
#include "records.h"
#include "scoped_env.h"
#include "shared_folder.h"
#include "trace.h"

namespace plantedpaths {
namespace {

using xiotest::Field;
using zyntest::FolderKind;

constexpr char kRootData[] = "root's data";
constexpr char kSecret[] = "root's secret";
constexpr uint32_t kModeAppend = 0x4;
constexpr uint32_t kTapeOutput = 0x2;

int32_t option(int32_t (*routine)(WYR_CALLBACK *), std::string text) {
  WYR_CALLBACK r{};
  r.value.text = text.data();
  r.value_length = static_cast<int32_t>(text.size());
  return routine(&r);
}

// The resource trace's state in the supervisor block, set back afterwards.
class ResourceTraceState {
 public:
  ResourceTraceState()
      : v_(v_global_gcb_anchor->vagc),
        flags_b_(v_->flags_b),
        state_(v_->rtrace_state),
        option_flags_(v_global_gcb_anchor->option_block->flags),
        file_(v_->rtrace_file),
        head_(v_->rtrace_head),
        tail_(v_->rtrace_tail),
        texts_(v_->rtrace_texts) {
    v_->rtrace_file = v_->rtrace_head = v_->rtrace_tail = v_->rtrace_texts = nullptr;
    v_->flags_b &= ~(VAGC_B_RTRACE_ALL | VAGC_B_RTRACE_WRITING);
    v_->rtrace_state = RTRACE_QUEUEING;
  }
  ~ResourceTraceState() {
    vartrcf();
    v_->flags_b = flags_b_;
    v_->rtrace_state = state_;
    v_->rtrace_file = file_;
    v_->rtrace_head = head_;
    v_->rtrace_tail = tail_;
    v_->rtrace_texts = texts_;
    v_global_gcb_anchor->option_block->flags = option_flags_;
  }
  ResourceTraceState(const ResourceTraceState &) = delete;
  ResourceTraceState &operator=(const ResourceTraceState &) = delete;
  bool file_open() const { return v_->rtrace_file != nullptr; }

 private:
  VAGC *v_;
  uint32_t flags_b_, state_, option_flags_;
  void *file_, *head_, *tail_, *texts_;
};

class PlantedPaths : public xiotest::NameTest, public testing::WithParamInterface<FolderKind> {
 protected:
  void SetUp() override {
    NameTest::SetUp();
    if (!shared_.why_not().empty()) GTEST_SKIP() << shared_.why_not();
    ASSERT_TRUE(zyntest::write_file(secret_, kSecret, 0600));
    ASSERT_TRUE(zyntest::write_file(source_, kRootData, 0600));
    capture_ = std::make_unique<zyntest::LogLineCapture>();
  }
  void TearDown() override {
    capture_.reset();
    NameTest::TearDown();
  }

  // One way of writing: true when it wrote (or made) something at `path`.
  struct Writer {
    const char *what;
    std::function<bool(const std::string &path)> write;
    bool replaces_the_name;  // a new file of root's takes the name (the copy)
  };
  std::vector<Writer> writers() {
    return {
        {"DISK output", [&](const std::string &p) { return disk(p, kModeOutput); }, false},
        {"DISK append", [&](const std::string &p) { return disk(p, kModeAppend); }, false},
        {"a copy", [&](const std::string &p) {
           return wxcopy(source_.data(), static_cast<int32_t>(source_.size()), p.data(), static_cast<int32_t>(p.size()),
                         reb) == 0;
         }, true},
        {"TAPE output", [&](const std::string &p) { return tape(p); }, false},
        {"the remote link's trace (TCPDFILE)", [&](const std::string &p) { return trace(p); }, false},
        {"the resource trace (RTRACELOC)", [&](const std::string &p) { return resource_trace(p); }, false},
    };
  }

  bool disk(const std::string &path, uint32_t mode) {
    Field f("PLANTED");
    EXPECT_EQ(0, wxasgn(f.bytes, reb, "DISK    ", path.data(), static_cast<int32_t>(path.size()), nullptr));
    XioOpenRequest request{mode, kRecfmV, 80};
    FCB *file = nullptr;
    const bool opened = wxopen(&file, f.bytes, reb, &request) == 0;
    if (opened) {
      EXPECT_EQ(0, wxwrite(file, kRootData, sizeof kRootData - 1, 0));
      EXPECT_EQ(0, wxclose(file));
    }
    EXPECT_EQ(0, wxdasgn(f.bytes, reb));
    return opened;
  }
  bool tape(const std::string &path) {
    Field f("TAPEOUT");
    EXPECT_EQ(0, wxasgn(f.bytes, reb, "TAPE    ", path.data(), static_cast<int32_t>(path.size()), nullptr));
    XioOpenRequest request{kTapeOutput, kRecfmV, 80};
    FCB *file = nullptr;
    const bool opened = wxopen(&file, f.bytes, reb, &request) == 0;
    if (opened) {
      wxwrite(file, kRootData, sizeof kRootData - 1, 0);
      wxclose(file);
    }
    EXPECT_EQ(0, wxdasgn(f.bytes, reb));
    return opened;
  }
  bool trace(const std::string &path) {
    zyntest::ScopedEnv env;
    env.set("TCPDEBUG", std::nullopt);
    env.set("TCPDFILE", path);
    zyn::rlink::TraceRecord record{};
    vqtdini(nullptr, &record, reinterpret_cast<void *>(1), 16);
    const bool opened = record.file != nullptr;
    if (opened) vqtdlog(&record, "%s%n", kRootData);
    vqtdtrm(nullptr, &record);
    return opened;
  }
  bool resource_trace(const std::string &path) {
    ResourceTraceState state;
    EXPECT_EQ(0, option(vartrce, "ALL"));
    return option(vartrcl, path) == 0 && state.file_open();
  }

  // Root's secret as it was, nothing in root's folder but what root put
  // there, and root's data in no file of another user's.
  void expect_nothing_leaked(const std::string &what) {
    EXPECT_EQ(kSecret, zyntest::read_file(secret_)) << what;
    EXPECT_EQ(private_names_, zyntest::names_in(shared_.private_folder())) << what << ": made in root's folder";
    EXPECT_EQ(std::vector<std::string>{}, shared_.others_files_holding(kRootData)) << what;
    EXPECT_EQ(std::vector<std::string>{}, shared_.others_files_holding(kSecret)) << what;
  }

  zyntest::SharedFolder shared_{GetParam()};
  std::string secret_ = shared_.mine("secret");
  std::string source_ = shared_.mine("source");
  std::vector<std::string> private_names_ = {"secret", "source"};
  std::unique_ptr<zyntest::LogLineCapture> capture_;
};

// A planted name: what the other user put there, and the path root then
// writes (empty when it cannot be planted here).
struct Plant {
  const char *what;
  std::function<std::string(zyntest::SharedFolder &, const std::string &name, const std::string &secret)> plant;
  bool needs_hard_links = false;
};

std::vector<Plant> every_plant() {
  using zyntest::SharedFolder;
  return {
      {"a link to root's file at the name",
       [](SharedFolder &s, const std::string &n, const std::string &secret) {
         return s.link(n, secret) ? s / n : std::string();
       }},
      {"a dangling link into root's folder",
       [](SharedFolder &s, const std::string &n, const std::string &) {
         return s.link(n, s.mine(n)) ? s / n : std::string();
       }},
      {"a link to root's folder at a folder name",
       [](SharedFolder &s, const std::string &n, const std::string &) {
         return s.link(n, s.private_folder()) ? s / n + "/secret" : std::string();
       }},
      {"a chain of root's link to their link",
       [](SharedFolder &s, const std::string &n, const std::string &secret) {
         if (!s.link(n + ".hop", secret) || symlink((s / (n + ".hop")).c_str(), (s / n).c_str()) != 0) return std::string();
         return s / n;
       }},
      {"a file of theirs",
       [](SharedFolder &s, const std::string &n, const std::string &) {
         return s.file(n, "theirs", 0666) ? s / n : std::string();
       }},
      {"a FIFO of theirs",
       [](SharedFolder &s, const std::string &n, const std::string &) { return s.fifo(n) ? s / n : std::string(); }},
      {"a folder of theirs on the way",
       [](SharedFolder &s, const std::string &n, const std::string &) {
         return s.folder(n, 0777) && s.folder(n + "/sub", 0777) ? s / n + "/sub/file" : std::string();
       }},
      {"a second name of root's file",
       [](SharedFolder &s, const std::string &n, const std::string &secret) {
         return s.hard_link(n, secret) ? s / n : std::string();
       },
       true},
  };
}

TEST_P(PlantedPaths, NoPlantedNameLeadsAWriteOfRoots) {
  zyntest::HardLinksAllowed hard_links;
  // Each name is planted twice: once for the ways that leave it as it is,
  // once for one that replaces it; all in one run of the planter.
  struct Planted {
    const Plant *plant;
    std::string kept, replaced;
  };
  std::vector<Plant> plants = every_plant();
  std::vector<Planted> planted;
  shared_.begin_batch();
  int i = 0;
  for (const Plant &p : plants) {
    if (p.needs_hard_links && !hard_links.why_not().empty()) continue;
    const std::string kept = p.plant(shared_, "n" + std::to_string(i++), secret_);
    const std::string replaced = p.plant(shared_, "n" + std::to_string(i++), secret_);
    planted.push_back({&p, kept, replaced});
  }
  ASSERT_TRUE(shared_.end_batch());
  for (const Planted &p : planted) {
    for (const Writer &w : writers()) {
      const std::string what = std::string(w.what) + " at " + p.plant->what + " in " + zyntest::kind_name(GetParam());
      const std::string &path = w.replaces_the_name ? p.replaced : p.kept;
      ASSERT_FALSE(path.empty()) << what;
      zyntest::log_lines().clear();
      const bool wrote = w.write(path);
      if (wrote) {
        // Only a new file of root's may take the planted name (where root's
        // own link leads, the link staying).
        EXPECT_TRUE(w.replaces_the_name) << what << ": written";
        struct stat st {};
        EXPECT_EQ(0, stat(path.c_str(), &st)) << what;
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == 1) << what;
        EXPECT_EQ(kRootData, zyntest::read_file(path)) << what;
      } else {
        bool named = false;
        for (const std::string &line : zyntest::log_lines()) named = named || line.find("was refused") != std::string::npos;
        EXPECT_TRUE(named || w.replaces_the_name) << what << ": the refusal is not named in "
                                                  << testing::PrintToString(zyntest::log_lines());
      }
      expect_nothing_leaked(what);
    }
  }
  if (!hard_links.why_not().empty()) GTEST_SKIP() << "second names not tried: " << hard_links.why_not();
}

// A free name and root's own link (in the shared folder, to root's file)
// are written by every way.
TEST_P(PlantedPaths, RootsOwnNamesAreStillWritten) {
  int i = 0;
  for (const Writer &w : writers()) {
    const std::string free_name = shared_ / ("free" + std::to_string(i));
    const std::string tape_image = free_name;
    if (std::string(w.what) == "TAPE output") {
      ASSERT_TRUE(zyntest::write_file(tape_image, "", 0600));
    }
    EXPECT_TRUE(w.write(free_name)) << w.what << " at a free name";
    const std::string target = shared_.mine("target" + std::to_string(i));
    ASSERT_TRUE(zyntest::write_file(target, "old", 0600));
    private_names_.push_back("target" + std::to_string(i));
    std::sort(private_names_.begin(), private_names_.end());
    const std::string own = shared_ / ("own" + std::to_string(i++));
    ASSERT_EQ(0, symlink(target.c_str(), own.c_str()));
    const bool followed = w.write(own);
    // A private file (a trace) takes no link at its name, root's neither.
    const bool private_file = std::string(w.what).find("trace") != std::string::npos;
    EXPECT_EQ(!private_file, followed) << w.what << " at root's own link";
    expect_nothing_leaked(w.what);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedPaths, testing::ValuesIn(zyntest::kEveryFolderKind),
                         [](const testing::TestParamInfo<FolderKind> &info) {
                           return std::string(zyntest::kind_label(info.param));
                         });

}  // namespace
}  // namespace plantedpaths
