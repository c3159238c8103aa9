// Fixture of the memory-report tests: the debug-pool fixture with the log
// routine (slot 26) captured, and doubles of the higher layers the reports
// read (tasks, images, REB names, external files).
#pragma once
#include <string>
#include <vector>

#include "debug_fixture.h"
#include "memory_snapshots.h"
#include "scratch_dir.h"

namespace memtest {

class Snapshots : public DebugPools {
 public:
  static std::vector<std::string> log;         // lines of the log routine
  static std::vector<const void *> log_rebs;   // the REB each line named
  struct File {
    std::string name;
    std::vector<std::string> records;
    bool closed = false;
  };
  static std::vector<File> files;              // opened by the dump
  static int32_t open_answer;                  // non-zero: opens fail
  static int32_t close_answer;
  static File wmsnap;                          // the task manager's WMSNAP file
  static bool have_wmsnap;

 protected:
  void SetUp() override;
  void TearDown() override;
  // Lines the statement wrote to the log.
  std::vector<std::string> statement(std::vector<std::string> words);

 private:
  MessageVector vector_{};
};

// Every line a buffer writes to a descriptor: a scratch file read back.
class DescriptorOutput {
 public:
  DescriptorOutput();
  ~DescriptorOutput();
  int fd() const { return fd_; }
  std::string text() const;
  std::vector<std::string> lines() const;

 private:
  zyntest::ScratchDir dir_;
  int fd_;
};

std::string hex_of(const void *p);

}  // namespace memtest
