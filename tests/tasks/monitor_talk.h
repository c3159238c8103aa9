// The monitor's line client (monitor_client.py) run against a port: one
// reply per step, and whether the server closed the connection after it.
#pragma once
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "tasks_services.h"

namespace monitortest {

struct Step {
  std::string reply;
  bool closed;
};

// `let_tasks_run`: the test's task waits on short timers while the client
// runs, so that tasks (EVENTTSK accepting a socket-services connection) get
// to run; the raw server's own thread needs no task. `as_user`: the
// command line (zyntest::as_other_user) that runs the client as another
// user, with the system's Python.
inline std::vector<Step> talk(int port, const std::vector<std::string> &steps, bool let_tasks_run = false,
                              const std::vector<std::string> &as_user = {}) {
  const std::string client = zyntest::source_dir() + "/tests/tasks/monitor_client.py";
  std::vector<std::string> args = {client, std::to_string(port)};
  args.insert(args.end(), steps.begin(), steps.end());
  std::string program = "python3";
  zyntest::ProcessOptions o;
  if (!as_user.empty()) {
    // The other user may not read the source tree (a clone in a private
    // folder): the client's text goes on the command line, and the client
    // starts in a folder everyone may enter.
    std::ifstream file(client);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << client;
    args[0] = text.str();
    args.insert(args.begin(), "-c");
    program = as_user[0];
    args.insert(args.begin(), as_user.begin() + 1, as_user.end());
    o.cwd = "/";
  }
  o.emulate = false;
  o.limit = std::chrono::seconds(150);
  if (let_tasks_run) {
    o.tick = std::chrono::milliseconds(10);
    o.on_output = [](int, const zyntest::ProcessResult &) { wttimer(10, 0, nullptr); };
  }
  zyntest::ProcessResult r = zyntest::run_program(program, args, o);
  EXPECT_EQ(0, r.exit_code) << r.err;
  std::vector<Step> out;
  size_t at = 0;
  while ((at = r.out.find("<<<STEP ", at)) != std::string::npos) {
    size_t body = r.out.find('\n', at) + 1;
    size_t end = r.out.find("\n>>>", body);
    if (end == std::string::npos) break;
    out.push_back({r.out.substr(body, end - body), r.out.compare(end + 4, 6, "CLOSED") == 0});
    at = end;
  }
  return out;
}

}  // namespace monitortest
