// Saving and restoring environment variables around a test.
#include "scoped_env.h"

#include <cstdlib>
#include <cstring>

extern char **environ;

namespace zyntest {

void ScopedEnv::set(const std::string &name, const std::optional<std::string> &value) {
  const char *old = getenv(name.c_str());
  // The old value is copied before the change, since setenv may invalidate the pointer from
  // getenv. Each call adds an entry, even for a name already saved.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

void ScopedEnv::restore() {
  // If A was set to B and then to C, the entries hold A and B; undoing them backwards ends at A.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      unsetenv(it->first.c_str());
  }
  // With the list empty, the destructor's later call changes nothing.
  saved_.clear();
}

namespace {

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> all;
  for (char **e = environ; e && *e; ++e) {
    const char *equals = strchr(*e, '=');
    if (equals) all.emplace(std::string(*e, static_cast<size_t>(equals - *e)), equals + 1);
  }
  return all;
}

}  // namespace

SavedEnvironment::SavedEnvironment() : saved_(environment()) {}

SavedEnvironment::~SavedEnvironment() {
  // environment() returns a copy, so unsetting variables here does not disturb the walk.
  for (const auto &[name, value] : environment())
    if (!saved_.count(name)) unsetenv(name.c_str());
  for (const auto &[name, value] : saved_) {
    const char *now = getenv(name.c_str());
    if (!now || value != now) setenv(name.c_str(), value.c_str(), 1);
  }
}

}  // namespace zyntest
