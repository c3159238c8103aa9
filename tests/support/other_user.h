// For tests that need a peer running as another user than the test: the
// command line that runs a program as user and group 65534 with no
// supplementary groups (setpriv), when the test runs as root. Python
// clients run with the system's own interpreter, which every user may run.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "process.h"
#include "scratch_dir.h"

namespace zyntest {

constexpr uid_t kOtherUser = 65534;
constexpr char kSystemPython[] = "/usr/bin/python3";

// `command` run as kOtherUser; empty, with the reason in *why, when that
// cannot be done here.
inline std::vector<std::string> as_other_user(const std::vector<std::string> &command, std::string *why) {
  if (geteuid() != 0) {
    *why = "running as another user needs root";
    return {};
  }
  if (access("/usr/bin/setpriv", X_OK) != 0) {
    *why = "setpriv is not installed";
    return {};
  }
  if (!command.empty() && access(command[0].c_str(), X_OK) != 0) {
    *why = command[0] + " is not installed";
    return {};
  }
  std::vector<std::string> line = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kOtherUser),
                                   "--regid=" + std::to_string(kOtherUser), "--clear-groups"};
  line.insert(line.end(), command.begin(), command.end());
  return line;
}

// A copy of the running test program that kOtherUser can run whatever the
// permissions of the folders above the build tree (a checkout below a
// private folder): in `dir`, made searchable; with `with_root`, for a
// program that boots the supervisor, the installation root is copied beside
// it and the copy's install-time areas name that copy. *root is the root
// the copy boots from. Empty, with the reason in *why, when it cannot be
// made.
inline std::string reachable_self(const ScratchDir &dir, bool with_root, std::string *root, std::string *why) {
  const std::string self = self_program();
  const std::string copy = dir / "program";
  *root = root_dir();
  if (self.empty() || chmod(dir.path().c_str(), 0755) != 0 || !copy_file(self, copy) || chmod(copy.c_str(), 0755) != 0) {
    *why = "the test program cannot be copied to " + dir.path();
    return "";
  }
  if (!with_root) return copy;
  ProcessOptions host;
  host.emulate = false;
  *root = dir / "root";
  if (run_program("cp", {"-a", root_dir(), *root}, host).exit_code != 0 ||
      run_program("python3",
                  {source_dir() + "/tools/patch-install-areas.py", copy, copy, "--set", "Install_TKPATH=0" + *root,
                   "--set", "Install_Directory=0" + *root},
                  host)
              .exit_code != 0) {
    *why = "the installation root cannot be copied to " + dir.path();
    return "";
  }
  return copy;
}

// A client of 127.0.0.1:port running as kOtherUser: it prints "CONNECTED"
// once connected, then what it receives until the server closes (at most
// 30 s). Empty, with the reason in *why, when it cannot run here.
inline std::vector<std::string> other_user_client(int port, std::string *why) {
  return as_other_user({kSystemPython, "-c",
                        "import socket, sys\n"
                        "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=30)\n"
                        "print('CONNECTED', flush=True)\n"
                        "while True:\n"
                        "    data = s.recv(4096)\n"
                        "    if not data:\n"
                        "        break\n"
                        "    sys.stdout.write(data.decode())\n",
                        std::to_string(port)},
                       why);
}

}  // namespace zyntest
