// Scratch folders on a given kind of file system for the benchmarks that
// compare file work: tmpfs and ext4. Each is found or made once per run and
// given back, with everything in it, when the program ends:
//   tmpfs: /dev/shm when it is one, else a tmpfs of our own mounted on a
//     scratch folder (root only);
//   ext4: an image file in /tmp formatted by mkfs.ext4 and mounted through a
//     loop device (root only, the loop device let go when it is unmounted),
//     else /tmp itself when it is ext4.
// What each one is (and why one is missing) is told on standard error.
#pragma once
#include <fcntl.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_scratch.h"

extern char **environ;

namespace zynbench {

class Filesystem {
 public:
  // The folder to work in (empty when this kind is not to be had) and what
  // it is, for the report.
  const std::string &folder() const { return folder_ ? folder_->path() : empty_; }
  const std::string &how() const { return how_; }

  static Filesystem &tmpfs() {
    if (!made(kTmpfs)) made(kTmpfs).emplace(kTmpfs);
    return *made(kTmpfs);
  }
  static Filesystem &ext4() {
    if (!made(kExt4)) made(kExt4).emplace(kExt4);
    return *made(kExt4);
  }
  // Unmounts and removes what was made; the program calls it before it ends
  // (the supervisor may end the process without running destructors).
  static void give_back() {
    made(kTmpfs).reset();
    made(kExt4).reset();
  }

  ~Filesystem() {
    folder_.reset();
    if (!mount_point_.empty()) {
      umount2(mount_point_.c_str(), MNT_DETACH);
      rmdir(mount_point_.c_str());
    }
    if (!image_.empty()) unlink(image_.c_str());
    if (image_folder_) image_folder_->remove();
  }
  Filesystem(const Filesystem &) = delete;
  Filesystem &operator=(const Filesystem &) = delete;

 private:
  enum Kind { kTmpfs, kExt4 };
  static constexpr uint64_t kImageBytes = uint64_t{2} << 30;  // two 256 MiB files and much room (sparse)

  static std::optional<Filesystem> &made(Kind kind) {
    static std::optional<Filesystem> kinds[2];
    return kinds[kind];
  }

 public:
  explicit Filesystem(Kind kind) {
    if (kind == kTmpfs) {
      if (!use_if(TMPFS_MAGIC, "/dev/shm", "tmpfs /dev/shm") && !mount_own("tmpfs", nullptr))
        how_ = "no tmpfs: /dev/shm is none and one could not be mounted";
    } else {
      if (!mount_own("ext4", "loop-mounted ext4 image") && !use_if(EXT4_SUPER_MAGIC, "/tmp", "ext4 /tmp"))
        how_ = "no ext4: no image could be loop-mounted and /tmp is none";
    }
    fprintf(stderr, "file system for the %s rows: %s%s%s\n", kind == kTmpfs ? "tmpfs" : "ext4", how_.c_str(),
            folder().empty() ? "" : " at ", folder().c_str());
  }

 private:
  bool use_if(long magic, const char *base, const char *how) {
    struct statfs st;
    if (statfs(base, &st) != 0 || st.f_type != magic) return false;
    folder_ = std::make_unique<ScratchFolder>(base);
    if (!folder_->made()) return false;
    how_ = how;
    return true;
  }

  // A file system of our own on a scratch folder below /tmp.
  bool mount_own(const char *type, const char *how) {
    if (geteuid() != 0) return false;
    image_folder_ = std::make_unique<ScratchFolder>("/tmp");
    if (!image_folder_->made()) return false;
    const std::string point = image_folder_->path() + "/mnt";
    if (mkdir(point.c_str(), 0700) != 0) return false;
    bool mounted = false;
    if (std::string(type) == "tmpfs") {
      mounted = mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1g,mode=0700") == 0;
      how_ = "tmpfs mounted for the run";
    } else {
      mounted = mount_image(point);
      how_ = how;
    }
    if (!mounted) {
      rmdir(point.c_str());
      return false;
    }
    mount_point_ = point;
    folder_ = std::make_unique<ScratchFolder>(point);
    return folder_->made();
  }

  // A sparse image formatted as ext4, mounted through a free loop device
  // that goes when the file system is unmounted.
  bool mount_image(const std::string &point) {
    image_ = image_folder_->path() + "/ext4.img";
    const int fd = open(image_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool sized = ftruncate(fd, static_cast<off_t>(kImageBytes)) == 0;
    close(fd);
    if (!sized || !run({"mkfs.ext4", "-q", "-F", image_.c_str()})) return false;
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return false;
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    close(control);
    if (number < 0) return false;
    const std::string device = "/dev/loop" + std::to_string(number);
    const int loop = open(device.c_str(), O_RDWR | O_CLOEXEC);
    const int backing = open(image_.c_str(), O_RDWR | O_CLOEXEC);
    bool ok = loop >= 0 && backing >= 0;
    if (ok) {
      loop_config config{};
      config.fd = static_cast<uint32_t>(backing);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      ok = ioctl(loop, LOOP_CONFIGURE, &config) == 0;
    }
    if (backing >= 0) close(backing);
    ok = ok && mount(device.c_str(), point.c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) == 0;
    // Autoclear lets the device go with the last reference: after the
    // mount, or now when the mount failed.
    if (loop >= 0) {
      if (!ok) ioctl(loop, LOOP_CLR_FD, 0);
      close(loop);
    }
    return ok;
  }

  // Runs a program found on PATH with fixed arguments; true when it ends 0.
  static bool run(std::initializer_list<const char *> args) {
    std::vector<char *> argv;
    for (const char *a : args) argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    pid_t waited;
    do waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::unique_ptr<ScratchFolder> folder_;
  std::unique_ptr<ScratchFolder> image_folder_;
  std::string mount_point_, image_, how_;
  std::string empty_;
};

}  // namespace zynbench
