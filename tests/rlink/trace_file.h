// Tracing of the access method to a file of the test's own, every line and
// every dump on, for as long as this lives; `text()` stops it and reads
// what was written.
#pragma once
#include <string>

#include "records.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "trace.h"

namespace rlinktest {

class TraceFile {
 public:
  TraceFile()
      : path_(dir_ / "trace.txt"), env_({{"TCPDFILE", path_}, {"TCPDEBUG", std::nullopt}, {"TCPDUMPM", "4096"}}) {
    vqtdini(nullptr, &record, reinterpret_cast<void *>(1), 0xFFFE);
  }
  ~TraceFile() { stop(); }
  TraceFile(const TraceFile &) = delete;
  TraceFile &operator=(const TraceFile &) = delete;
  bool open() const { return record.file != nullptr; }
  // What a unit traces into: its trace record and flags.
  zyn::rlink::TraceRecord *sink() { return &record; }
  uint64_t flags() const { return record.flags; }
  std::string text() {
    stop();
    return zyntest::read_file(path_);
  }

 private:
  void stop() {
    if (!stopped_) vqtdtrm(nullptr, &record);
    stopped_ = true;
  }
  zyntest::ScratchDir dir_;
  std::string path_;
  zyntest::ScopedEnv env_;
  bool stopped_ = false;

 public:
  zyn::rlink::TraceRecord record{};
};

}  // namespace rlinktest
