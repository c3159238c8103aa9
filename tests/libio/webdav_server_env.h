// What the WebDAV test server's fixture wrote (ZYN_WEBDAV_ENV: KEY=VALUE
// lines: WEBDAV_URL, WEBDAV_USER, WEBDAV_PASSWORD, WEBDAV_ROOT, ...), and
// curl run against it with the fixture's credentials.
#pragma once
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "process.h"

namespace webdavtest {

inline std::map<std::string, std::string> server_settings() {
  std::map<std::string, std::string> env;
  const char *file = getenv("ZYN_WEBDAV_ENV");
  std::ifstream in(file ? file : "");
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

// Host programs (curl, rm) run natively and bounded.
inline zyntest::ProcessOptions quiet_host_program() {
  zyntest::ProcessOptions o;
  o.emulate = false;
  o.limit = std::chrono::seconds(20);
  return o;
}

inline std::string curl_as_fixture_user(std::map<std::string, std::string> &env, const std::vector<std::string> &args) {
  std::vector<std::string> all = {"-s", "-u", env["WEBDAV_USER"] + ":" + env["WEBDAV_PASSWORD"]};
  all.insert(all.end(), args.begin(), args.end());
  return zyntest::run_program("curl", all, quiet_host_program()).out;
}

}  // namespace webdavtest
