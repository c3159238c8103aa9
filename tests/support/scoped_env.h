// Sets environment variables for its lifetime and puts back what was there
// (nullopt removes a variable). The environment is process-wide: tests that
// use this run their changes inside one test, never across threads.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zyntest {

class ScopedEnv {
 public:
  using Vars = std::map<std::string, std::optional<std::string>>;
  ScopedEnv() = default;
  explicit ScopedEnv(const Vars &vars) {
    for (const auto &[name, value] : vars) set(name, value);
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;
  ~ScopedEnv() { restore(); }

  void set(const std::string &name, const std::optional<std::string> &value);
  // Puts everything back now, newest change first.
  void restore();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Saves the whole environment and puts it back when it ends: for a fixture
// whose tests change variables they do not name (through the code under
// test, or many of them).
class SavedEnvironment {
 public:
  SavedEnvironment();
  SavedEnvironment(const SavedEnvironment &) = delete;
  SavedEnvironment &operator=(const SavedEnvironment &) = delete;
  ~SavedEnvironment();

 private:
  std::map<std::string, std::string> saved_;
};

}  // namespace zyntest
