// What the sweeper's tests share: running the installed dirsweep as the
// test's own user or as nobody, owner processes that are really alive or
// really gone, the names the other deliverables give their files, and
// listings of a tree by find.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "process.h"

namespace zyntest::sweep {

enum class RunAs { kSelf, kNobody };

// The program in the installation root.
std::string program();

// Runs dirsweep with args; kNobody (only for a root test) goes through
// setpriv to the user and group nobody with no supplementary groups.
ProcessResult run(const std::vector<std::string>& args, RunAs as = RunAs::kSelf);

// Runs dirsweep on a machine whose name is host_name: in a namespace of its
// own, which only root may make. An empty name is a machine that cannot
// tell its name.
ProcessResult run_on_host(const std::string& host_name, const std::vector<std::string>& args);

bool running_as_root();
// User and group ids of nobody.
inline constexpr uid_t kNobodyUid = 65534;
inline constexpr gid_t kNobodyGid = 65534;

// A child of the test that sleeps until the object goes: a live owner.
class LiveChild {
 public:
  LiveChild();
  ~LiveChild();
  LiveChild(const LiveChild&) = delete;
  LiveChild& operator=(const LiveChild&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// The id of a child that has exited and been reaped, checked unused.
pid_t dead_pid();

// This machine's name as the system reports it.
std::string host_name();

// Upper-case hexadecimal of value in width digits.
std::string hex(uint32_t value, int width);
// "ZYN_work" / "ZYN_util" + 4-digit counter + 8-digit id + "_" + host.
std::string work_name(uint32_t counter, uint32_t pid, const std::string& host);
std::string util_name(uint32_t counter, uint32_t pid, const std::string& host);

// Lines of text, sorted.
std::vector<std::string> sorted_lines(const std::string& text);
// Every path below and including dir, as find prints it, sorted.
std::vector<std::string> find_tree(const std::string& dir);

// Changes the owner of everything below and including path (never
// following links).
void chown_tree(const std::string& path, uid_t uid, gid_t gid);

}  // namespace zyntest::sweep
