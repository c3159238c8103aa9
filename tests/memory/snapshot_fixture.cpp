// The memory-report fixture (see snapshot_fixture.h).
#include "snapshot_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <sstream>

namespace memtest {

// Stands in for the layers the memory reports call, so that the reports can run and be read back
// inside a test. The log slot and the snapshot services point at small functions that put log
// lines, opened files and written records into static vectors. The state is static because those
// hooks are plain function pointers and carry no fixture object. SetUp empties it before it
// installs the hooks, and TearDown removes the services before the pools are taken down. Tests run
// a report with statement() and compare the lines it returns, or look at the captured files.
std::vector<std::string> Snapshots::log;
std::vector<const void *> Snapshots::log_rebs;
std::vector<Snapshots::File> Snapshots::files;
int32_t Snapshots::open_answer = 0;
int32_t Snapshots::close_answer = 0;
Snapshots::File Snapshots::wmsnap;
bool Snapshots::have_wmsnap = false;

namespace {

// The log routine formats its text with its arguments, as the host's does.
void log_capture(void *reb, const char *format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Snapshots::log.push_back(line);
  Snapshots::log_rebs.push_back(reb);
}

int32_t open_file(void **file, const char name[8]) {
  // A refused open leaves both files and the caller's handle untouched.
  if (Snapshots::open_answer) return Snapshots::open_answer;
  // The handle is the entry's position counted from 1, so the first file gives 1 and not null, and
  // it stays good when the vector grows and moves its elements.
  Snapshots::files.push_back({std::string(name, 8), {}, false});
  *file = reinterpret_cast<void *>(Snapshots::files.size());
  return 0;
}

Snapshots::File &file_of(void *file) {
  if (file == &Snapshots::wmsnap) return Snapshots::wmsnap;
  return Snapshots::files.at(reinterpret_cast<uintptr_t>(file) - 1);
}

}  // namespace

void Snapshots::SetUp() {
  DebugPools::SetUp();
  log.clear();
  log_rebs.clear();
  files.clear();
  open_answer = close_answer = 0;
  wmsnap = File{};
  have_wmsnap = false;
  vector_.slot[kMvRebLog] = reinterpret_cast<void *>(&log_capture);
  gcb_.message_vector = &vector_;
  // Task and image services stay null here; tests that need them install a structure of their own.
  VmSnapshotServices s{};
  s.reb_name = [](void *, char name[8]) { memcpy(name, "BOOTREB ", 8); };
  s.open_output = open_file;
  s.write_record = [](void *file, const char *bytes, int64_t length, int32_t action) {
    EXPECT_EQ(0, action);
    file_of(file).records.emplace_back(bytes, static_cast<size_t>(length));
    return int32_t{0};
  };
  s.close_file = [](void *file) {
    file_of(file).closed = true;
    return close_answer;
  };
  s.wmsnap_file = []() -> void * { return have_wmsnap ? &wmsnap : nullptr; };
  vm_set_snapshot_services(&s);
}

void Snapshots::TearDown() {
  vm_set_snapshot_services(nullptr);
  DebugPools::TearDown();
}

std::vector<std::string> Snapshots::statement(std::vector<std::string> words) {
  std::vector<char *> argv;
  // words is this function's own copy, so the pointers stay valid and writable during the call.
  for (std::string &w : words) argv.push_back(w.data());
  // log_rebs is not cleared here and keeps growing over the statements of a test.
  log.clear();
  const std::string &first = words.at(0);
  int32_t rc = first == "WMMARK"   ? vm_mark(static_cast<int32_t>(argv.size()), argv.data(), nullptr, 0)
               : first == "WMLEAK" ? vm_leak(static_cast<int32_t>(argv.size()), argv.data(), nullptr, 0)
                                   : vmsnap2(static_cast<int32_t>(argv.size()), argv.data(), nullptr, 0);
  EXPECT_EQ(0, rc);
  return log;
}

// dir_ is declared before fd_, so the directory exists by the time the file is created in it.
DescriptorOutput::DescriptorOutput() : fd_(open((dir_ / "out").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600)) {}

DescriptorOutput::~DescriptorOutput() { close(fd_); }

std::string DescriptorOutput::text() const { return zyntest::read_file(dir_ / "out"); }

std::vector<std::string> DescriptorOutput::lines() const {
  std::vector<std::string> out;
  std::istringstream in(text());
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string hex_of(const void *p) {
  char text[32];
  snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

}  // namespace memtest
