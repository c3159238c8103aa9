// The WebDAV client stand-in loaded into a booted stand-in kernel, against
// the test run's Apache (the webdav_server fixture): each test works in a
// collection of its own, which it can also reach on disk and with curl.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kernel_loader.h"
#include "outside_webcoll.h"
#include "process.h"
#include "scratch_dir.h"

namespace webcolltest {

// KEY=VALUE lines of the file ZYN_WEBDAV_ENV names.
inline std::map<std::string, std::string> server_env() {
  std::map<std::string, std::string> values;
  const char *path = getenv("ZYN_WEBDAV_ENV");
  if (!path) return values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

class WebcollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = server_env();
    ASSERT_FALSE(env_["WEBDAV_URL"].empty()) << "no WebDAV server: ZYN_WEBDAV_ENV names none";
    ASSERT_NE(kernel_.get(), nullptr) << kernel_.message();
    TKHandle *h = kernel_.get();
    pool_ = h->default_pool;
    wc_ = reinterpret_cast<WebcollExtension *>(h->load_extension(h, WEBCOLL_NAME, WEBCOLL_NAME_LENGTH, nullptr));
    ASSERT_NE(wc_, nullptr);
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Unique to each run of the test too: a lock another client took in an
    // earlier run (repeated in one process) outlives that run's collection
    // in the server's lock database.
    static int runs = 0;
    name_ = std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(getpid()) + "-" +
            std::to_string(++runs);
    for (char &c : name_)
      if (c == '/') c = '_';
    dir_ = env_["WEBDAV_ROOT"] + "/" + name_;
    ASSERT_EQ(mkdir(dir_.c_str(), 0777), 0);
    chmod(dir_.c_str(), 0777);  // Apache may run as another user
    url_ = env_["WEBDAV_URL"] + name_ + "/";
  }
  void TearDown() override {
    for (WebcollLibrary *lib : libraries_) lib->release_library(lib, pool_);
    if (wc_) wc_->header.release(&wc_->header);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  struct Texts {
    std::string url, user, password, proxy;
  };
  Texts good() { return {url_, env_["WEBDAV_USER"], env_["WEBDAV_PASSWORD"], ""}; }

  // A library object (released at the end), or null with the status; its
  // LOCALCACHE the fixture's folder, or none when `local_cache` is false.
  WebcollLibrary *library(const Texts &t, TKStatus *status = nullptr, uint32_t flags = 0, bool local_cache = true) {
    WebcollLibraryParams p{};
    p.url = t.url.data(), p.url_length = static_cast<int64_t>(t.url.size());
    p.proxy = t.proxy.data(), p.proxy_length = static_cast<int64_t>(t.proxy.size());
    p.user = t.user.data(), p.user_length = static_cast<int64_t>(t.user.size());
    p.password = t.password.data(), p.password_length = static_cast<int64_t>(t.password.size());
    if (local_cache)
      p.local_cache = cache_.path().data(), p.local_cache_length = static_cast<int64_t>(cache_.path().size());
    p.flags = flags;
    p.timeout = timeout_;
    p.stop = stop_;
    p.status = 0xFFFFu;
    WebcollLibrary *lib = wc_->create_library(wc_, &p, pool_);
    if (status) *status = static_cast<TKStatus>(p.status);
    if (lib) libraries_.push_back(lib);
    return lib;
  }
  WebcollLibrary *library() {
    TKStatus st = 0;
    WebcollLibrary *lib = library(good(), &st);
    EXPECT_NE(lib, nullptr) << std::hex << st;
    return lib;
  }

  WebcollFile *file(WebcollLibrary *lib, const std::string &name) {
    WebcollFileParams p{};
    p.name = name.data(), p.name_length = static_cast<int64_t>(name.size());
    return lib->get_file(lib, &p, pool_);
  }
  TKStatus lock(WebcollFile *f, int kind, int timeout = 60) {
    WebcollLockRequest r{};
    r.kind = kind, r.word = WEBCOLL_LOCK_WORD, r.timeout = timeout;
    return f->lock(f, &r, pool_);
  }
  TKStatus upload(WebcollFile *f) {
    const uint64_t zero = 0;
    return f->upload(f, &zero, pool_);
  }
  TKStatus remove(WebcollLibrary *lib, const std::string &name, double datetime = 0) {
    WebcollDeleteParams p{};
    p.name = name.data(), p.name_length = static_cast<int64_t>(name.size()), p.datetime = datetime;
    return lib->delete_file(lib, &p, pool_);
  }
  TKStatus move(WebcollLibrary *lib, const std::string &from, const std::string &to, double datetime = 0) {
    WebcollMoveParams p{};
    p.old_name = from.data(), p.old_length = static_cast<int64_t>(from.size());
    p.new_name = to.data(), p.new_length = static_cast<int64_t>(to.size());
    p.datetime = datetime;
    return lib->move_file(lib, &p, pool_);
  }

  // The collection's files on the server's disk.
  std::string on_server(const std::string &name) const { return dir_ + "/" + name; }
  void put_on_server(const std::string &name, const std::string &contents) const {
    const std::string path = on_server(name);
    std::ofstream(path, std::ios::binary) << contents;
    chmod(path.c_str(), 0666);
  }
  bool exists_on_server(const std::string &name) const { return access(on_server(name).c_str(), F_OK) == 0; }

  // curl against the server with the test credentials.
  zyntest::ProcessResult curl(std::vector<std::string> args) {
    zyntest::ProcessOptions o;
    o.emulate = false;
    o.limit = std::chrono::seconds(30);
    args.insert(args.begin(), {"-s", "--max-time", "20", "-u", env_["WEBDAV_USER"] + ":" + env_["WEBDAV_PASSWORD"]});
    return zyntest::run_program("/usr/bin/curl", args, o);
  }
  // A lock another client holds on a file of the collection.
  void lock_elsewhere(const std::string &name) {
    const std::string body =
        "<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope>"
        "<D:locktype><D:write/></D:locktype></D:lockinfo>";
    auto r = curl({"-o", "/dev/null", "-w", "%{http_code}", "-X", "LOCK", "-H", "Timeout: Second-60", "-H",
                   "Depth: 0", "--data", body, url_ + name});
    ASSERT_EQ(r.out, "200") << r.err;
  }

  // What the next library() passes: the seconds of an exchange (0: the
  // client's default) and the stop word.
  uint32_t timeout_ = 0;
  const volatile int64_t *stop_ = nullptr;

  zyntest::BootedKernel kernel_;
  TKPool *pool_ = nullptr;
  WebcollExtension *wc_ = nullptr;
  std::map<std::string, std::string> env_;
  std::string name_, dir_, url_;
  zyntest::ScratchDir cache_;
  std::vector<WebcollLibrary *> libraries_;
};

}  // namespace webcolltest
