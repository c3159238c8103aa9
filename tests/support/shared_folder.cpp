/*
 * Plants names in a shared folder as another user and reads back what is there, while the test
 * itself stays root. Each planting ends in plant(), which either notes the operation for a batch
 * or runs the Python script kPlanter as the other user with an inheritable copy of descriptor_.
 * Swapping runs the same script as a child that outlives the call, its process id kept in
 * swapper_. The constructor records in why_not_ what stands in the way, and planting and swapping
 * refuse to start while it is set. Results are read through entries_below, which describes links
 * instead of following them.
 */
#include "shared_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "other_user.h"
#include "process.h"

namespace zyntest {
namespace {

// Runs as the other user: argv[1] the descriptor of the shared folder,
// argv[2] the operation, then its arguments. Every name is taken relative
// to the descriptor.
constexpr char kPlanter[] = R"(
import os, sys, time
d = int(sys.argv[1])
# One operation, or several separated by '--' (a batch).
batch, current = [], []
for word in sys.argv[2:]:
    if word == '--':
        batch.append(current)
        current = []
    else:
        current.append(word)
batch.append(current)
for operation in batch:
  op, a = operation[0], operation[1:]
  if op == 'link':
      os.symlink(a[1], a[0], dir_fd=d)
  elif op == 'file':
      mode = int(a[2], 8)
      fd = os.open(a[0], os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode, dir_fd=d)
      os.write(fd, os.fsencode(a[1]))
      os.fchmod(fd, mode)
      os.close(fd)
  elif op == 'folder':
      mode = int(a[1], 8)
      os.mkdir(a[0], mode, dir_fd=d)
      os.chmod(a[0], mode, dir_fd=d)
  elif op == 'fifo':
      os.mkfifo(a[0], 0o666, dir_fd=d)
      os.chmod(a[0], 0o666, dir_fd=d)
  elif op == 'hardlink':
      os.link('/proc/self/fd/' + a[1], a[0], dst_dir_fd=d, follow_symlinks=True)
  elif op == 'rename':
      os.rename(a[0], a[1], src_dir_fd=d, dst_dir_fd=d)
  elif op == 'swap':
      name, target, folders, deadline = a[0], a[1], a[2] == 'folders', time.time() + 120
      os.write(1, b'READY\n')
      i = 0
      while time.time() < deadline:
          try:
              if i % 4 == 0:
                  os.symlink(target, name, dir_fd=d)
              elif i % 4 == 2:
                  if folders:
                      os.mkdir(name, 0o777, dir_fd=d)
                  else:
                      os.close(os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666, dir_fd=d))
              elif folders and i % 4 == 3:
                  os.rmdir(name, dir_fd=d)
              else:
                  os.unlink(name, dir_fd=d)
          except OSError:
              pass
          i += 1
  else:
      sys.exit('unknown operation ' + op)
)";

// Relies on `st` coming from lstat, so that a link is described as itself. The mask drops the file
// type and keeps the setuid, setgid and sticky bits beside the permissions: a sticky folder's
// 041777 becomes 01777.
FolderEntry entry_of(const std::string &path, const struct stat &st) {
  FolderEntry e;
  e.owner = st.st_uid;
  e.mode = st.st_mode & 07777;
  if (S_ISREG(st.st_mode)) {
    e.kind = 'f';
    e.text = read_file(path);
  } else if (S_ISLNK(st.st_mode)) {
    e.kind = 'l';
    char target[4096];
    // readlink adds no terminator, so its result is what bounds the text; on failure the text
    // stays empty.
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n > 0) e.text.assign(target, static_cast<size_t>(n));
  } else if (S_ISDIR(st.st_mode)) {
    e.kind = 'd';
  } else {
    // A FIFO, socket or device is not opened: reading a FIFO that has no writer would block the
    // test.
    e.kind = 'p';
  }
  return e;
}

// The recursion carries the relative path in `prefix`: b inside folder a is stored as "a/b",
// beside "a" itself. A folder that cannot be opened adds nothing below its own entry.
void collect(const std::string &folder, const std::string &prefix, std::map<std::string, FolderEntry> *out) {
  DIR *d = opendir(folder.c_str());
  if (!d) return;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    // A name can vanish between readdir and this call while a swapper runs; it is then left out.
    // Using lstat also keeps the descent below from entering a folder through a link.
    if (lstat(path.c_str(), &st) != 0) continue;
    (*out)[prefix + name] = entry_of(path, st);
    if (S_ISDIR(st.st_mode)) collect(path, prefix + name + "/", out);
  }
  closedir(d);
}

constexpr char kProtectedHardlinks[] = "/proc/sys/fs/protected_hardlinks";

// A short write counts as a failure, and so does an error that close reports.
bool write_setting(const char *path, const std::string &value) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
  return close(fd) == 0 && ok;
}

}  // namespace

const char *kind_name(FolderKind kind) {
  switch (kind) {
    case FolderKind::kSticky: return "a sticky folder anyone may write";
    case FolderKind::kWorldWritable: return "a folder anyone may write";
    case FolderKind::kGroupWritable: return "a folder the other user's group may write";
    case FolderKind::kOthersOwn: return "the other user's own folder";
  }
  return "?";
}

const char *kind_label(FolderKind kind) {
  switch (kind) {
    case FolderKind::kSticky: return "Sticky";
    case FolderKind::kWorldWritable: return "WorldWritable";
    case FolderKind::kGroupWritable: return "GroupWritable";
    case FolderKind::kOthersOwn: return "OthersOwn";
  }
  return "Unknown";
}

// before_ doubles as the note of what to restore: it stays empty whenever this object changed
// nothing because of a failure, and the destructor then leaves the setting alone.
HardLinksAllowed::HardLinksAllowed() {
  if (geteuid() != 0) {
    why_not_ = "setting fs.protected_hardlinks needs root";
    return;
  }
  // The kernel ends the value with a newline, so "1\n" has to become "1" before it is compared
  // with "0" and later written back.
  before_ = read_file(kProtectedHardlinks);
  while (!before_.empty() && (before_.back() == '\n' || before_.back() == ' ')) before_.pop_back();
  if (before_.empty()) {
    why_not_ = std::string(kProtectedHardlinks) + " cannot be read";
  } else if (before_ != "0" && !write_setting(kProtectedHardlinks, "0")) {
    why_not_ = std::string(kProtectedHardlinks) + " cannot be set to 0 here";
    before_.clear();
  }
}

HardLinksAllowed::~HardLinksAllowed() {
  if (!before_.empty() && before_ != "0") write_setting(kProtectedHardlinks, before_);
}

std::map<std::string, FolderEntry> entries_below(const std::string &folder) {
  std::map<std::string, FolderEntry> out;
  collect(folder, "", &out);
  return out;
}

// fchmod is what makes the mode exact: open cuts its mode by the umask (0666 under 022 gives 0644)
// and ignores it for a file that already exists.
bool write_file(const std::string &path, const std::string &text, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return fchmod(fd, mode) == 0 && close(fd) == 0 && ok;
}

SharedFolder::SharedFolder(FolderKind kind) : kind_(kind) {
  // The scratch folder is root's (0700): the other user reaches the shared
  // folder only through the descriptor its planter inherits.
  path_ = scratch_.mkdir("shared");
  // Both folders get their modes by chmod below, which the umask does not touch.
  private_ = scratch_.mkdir("private");
  switch (kind) {
    case FolderKind::kSticky: chmod(path_.c_str(), 01777); break;
    case FolderKind::kWorldWritable: chmod(path_.c_str(), 0777); break;
    case FolderKind::kGroupWritable:
      // The other user's number serves as the group number too. The setgid bit in 02775 makes new
      // names in the folder take that group.
      if (chown(path_.c_str(), 0, kOtherUser) != 0) why_not_ = "the shared folder's group cannot be set";
      chmod(path_.c_str(), 02775);
      break;
    case FolderKind::kOthersOwn:
      if (chown(path_.c_str(), kOtherUser, kOtherUser) != 0) why_not_ = "the shared folder cannot be given away";
      chmod(path_.c_str(), 0755);
      break;
  }
  chmod(private_.c_str(), 0700);
  descriptor_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Called for the reason it may leave in why_not_; plant and start_swapping build their own
  // command lines later. A reason found earlier is kept.
  if (why_not_.empty()) as_other_user({kSystemPython}, &why_not_);
  if (why_not_.empty() && descriptor_ < 0) why_not_ = "the shared folder cannot be opened";
}

SharedFolder::~SharedFolder() {
  // The swapper has to be gone before scratch_ is destroyed, which happens after this body;
  // otherwise it could still be making names while the folder is removed.
  stop_swapping();
  if (descriptor_ >= 0) close(descriptor_);
}

// Ownership is compared with uid 0, and links are passed over by kind, so a planted link to root's
// file is no match. An empty `text` matches every regular file that is not root's.
std::vector<std::string> SharedFolder::others_files_holding(const std::string &text) const {
  std::vector<std::string> out;
  for (const std::string &folder : {path_, private_})
    for (const auto &[name, e] : entries_below(folder))
      if (e.kind == 'f' && e.owner != 0 && e.text.find(text) != std::string::npos) out.push_back(folder + "/" + name);
  return out;
}

void SharedFolder::begin_batch() { batching_ = true; }

bool SharedFolder::end_batch() {
  // Cleared first, since plant would otherwise append the batch to itself instead of running it.
  batching_ = false;
  const bool ok = batch_.empty() || plant(batch_);
  // The noted descriptors had to stay open until here, because the script reaches them by number
  // during the run. They are closed whether or not it succeeded.
  for (int fd : batch_descriptors_) close(fd);
  batch_.clear();
  batch_descriptors_.clear();
  return ok;
}

bool SharedFolder::plant(const std::vector<std::string> &operation, int extra_descriptor) {
  if (!why_not_.empty()) {
    ADD_FAILURE() << "cannot plant: " << why_not_;
    return false;
  }
  if (batching_) {
    // The separator goes between operations only, as in "link a b -- fifo c"; the script splits
    // its arguments there.
    if (!batch_.empty()) batch_.push_back("--");
    batch_.insert(batch_.end(), operation.begin(), operation.end());
    // The number goes last, where the script's hardlink operation expects it, after the new name.
    if (extra_descriptor >= 0) {
      batch_.push_back(std::to_string(extra_descriptor));
      batch_descriptors_.push_back(extra_descriptor);
    }
    return true;
  }
  // A copy without close-on-exec for the planter alone.
  const int inherited = fcntl(descriptor_, F_DUPFD, 3);
  std::vector<std::string> args = {"-c", kPlanter, std::to_string(inherited)};
  args.insert(args.end(), operation.begin(), operation.end());
  if (extra_descriptor >= 0) args.push_back(std::to_string(extra_descriptor));
  std::string why;
  std::vector<std::string> line = as_other_user(std::vector<std::string>{kSystemPython}, &why);
  line.insert(line.end(), args.begin(), args.end());
  ProcessOptions o;
  o.emulate = false;
  o.limit = std::chrono::seconds(60);
  // run_program takes the program apart from its arguments, so the first word is moved out of the
  // line.
  const std::string program = line.front();
  line.erase(line.begin());
  ProcessResult r = run_program(program, line, o);
  close(inherited);
  if (r.exit_code != 0) {
    // For a batch `operation` is the whole word list, so this names its first operation, whichever
    // one failed; the script's error text tells more.
    ADD_FAILURE() << "planting " << operation[0] << " " << operation[1] << " failed: " << r.err;
    return false;
  }
  return true;
}

bool SharedFolder::link(const std::string &name, const std::string &target) { return plant({"link", name, target}); }

bool SharedFolder::file(const std::string &name, const std::string &contents, int mode) {
  char octal[16];
  // The script parses the mode as base 8, so 0644 travels as "644". The longest 32-bit value takes
  // 11 digits and fits.
  snprintf(octal, sizeof octal, "%o", mode);
  return plant({"file", name, contents, octal});
}

bool SharedFolder::folder(const std::string &name, int mode) {
  char octal[16];
  snprintf(octal, sizeof octal, "%o", mode);
  return plant({"folder", name, octal});
}

bool SharedFolder::fifo(const std::string &name) { return plant({"fifo", name}); }

bool SharedFolder::rename(const std::string &from, const std::string &to) { return plant({"rename", from, to}); }

bool SharedFolder::hard_link(const std::string &name, const std::string &target) {
  // The planter reaches root's file only through this descriptor: its
  // folder stays closed to that user.
  const int look = open(target.c_str(), O_PATH | O_CLOEXEC);
  if (look < 0) {
    ADD_FAILURE() << "cannot open " << target;
    return false;
  }
  // F_DUPFD gives a copy without close-on-exec, which therefore survives into the planter under
  // the same number; starting at 3 keeps it off the standard streams.
  const int inherited = fcntl(look, F_DUPFD, 3);
  close(look);
  const bool batched = batching_;
  const bool ok = plant({"hardlink", name}, inherited);
  if (!batched) close(inherited);  // a batch closes it once it ran
  return ok;
}

// Allows one swapper at a time and returns true only once the script has reported READY, so the
// caller can begin its own work at once.
bool SharedFolder::start_swapping(const std::string &name, const std::string &target, bool folders) {
  if (!why_not_.empty() || swapper_ > 0) return false;
  std::string why;
  std::vector<std::string> line = as_other_user(std::vector<std::string>{kSystemPython}, &why);
  const int inherited = fcntl(descriptor_, F_DUPFD, 3);
  for (const std::string &a : {std::string("-c"), std::string(kPlanter), std::to_string(inherited),
                               std::string("swap"), name, target, std::string(folders ? "folders" : "files")})
    line.push_back(a);
  // Close-on-exec leaves the child just its copy on descriptor 1. If it dies early the pipe closes
  // and the read below ends instead of hanging.
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    close(inherited);
    return false;
  }
  // The pointers lead into the strings of `line`, which must not change before the exec. Building
  // them before the fork leaves the child nothing to allocate.
  std::vector<char *> argv;
  for (std::string &s : line) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(ready[1], 1);
    execv(argv[0], argv.data());
    // _exit keeps the child from running the test program's exit handlers and flushing its copied
    // buffers.
    _exit(127);
  }
  close(inherited);
  close(ready[1]);
  char said[7] = {};
  // READY and its newline are 6 bytes; the seventh byte of `said` stays zero and ends the string.
  const bool started = pid > 0 && read(ready[0], said, 6) == 6 && std::string(said) == "READY\n";
  close(ready[0]);
  // Set before the check, so that stop_swapping can also kill and reap a child that never got
  // ready.
  if (pid > 0) swapper_ = pid;
  if (!started) stop_swapping();
  return started;
}

// Waits for the child after killing it, so no zombie is left. The name stays in whatever state the
// last step gave it: a link, a file or folder, or nothing. A second call does nothing.
void SharedFolder::stop_swapping() {
  if (swapper_ <= 0) return;
  kill(swapper_, SIGKILL);
  int status = 0;
  while (waitpid(swapper_, &status, 0) < 0 && errno == EINTR) {
  }
  swapper_ = -1;
}

}  // namespace zyntest
