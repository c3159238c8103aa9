// Emulated tape blocks beside plain file I/O: 512 blocks of 8,192 bytes
// written to and read back from a mapped volume through the tape device
// layer, and the same bytes (length words included) written and read with
// write and read on a plain file. Each iteration starts at the beginning of
// the file; each side fails its run when a block comes back short.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mtio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "extio_tape_device.h"

namespace {

constexpr size_t kBlock = 8192;
constexpr int kBlocks = 512;
const char *const kDevice = "/dev/zyn-bench-tape";

struct Files {
  std::string dir, image, plain;
  Files() {
    char shm[] = "/dev/shm/zynbench.XXXXXX", tmp[] = "/tmp/zynbench.XXXXXX";
    const char *made = mkdtemp(shm);
    if (!made) made = mkdtemp(tmp);
    dir = made ? made : "/tmp";
    image = dir + "/volume";
    plain = dir + "/plain";
    const char *list[] = {image.c_str()};
    zyn_tape_map_device(kDevice, list, 1, 0);
  }
  ~Files() {
    zyn_tape_unmap_all();
    unlink(image.c_str());
    unlink(plain.c_str());
    rmdir(dir.c_str());
  }
};

Files &files() {
  static Files f;
  return f;
}

void TapeWrite(benchmark::State &state) {
  files();
  std::vector<char> block(kBlock, 'w');
  const int td = zyn_tape_open(kDevice, O_RDWR);
  for (auto _ : state) {
    zyn_tape_op(td, MTREW, 0);
    for (int b = 0; b < kBlocks; ++b)
      if (zyn_tape_write(td, block.data(), kBlock) != static_cast<ssize_t>(kBlock)) state.SkipWithError("write");
  }
  zyn_tape_close(td);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlock);
}

void PlainWrite(benchmark::State &state) {
  std::vector<char> block(kBlock + 8, 'w');
  const int fd = open(files().plain.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    for (int b = 0; b < kBlocks; ++b)
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) state.SkipWithError("write");
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlock);
}

void TapeRead(benchmark::State &state) {
  files();
  std::vector<char> block(kBlock, 'r');
  int td = zyn_tape_open(kDevice, O_RDWR);
  for (int b = 0; b < kBlocks; ++b) zyn_tape_write(td, block.data(), kBlock);
  zyn_tape_close(td);
  td = zyn_tape_open(kDevice, O_RDONLY);
  for (auto _ : state) {
    zyn_tape_op(td, MTREW, 0);
    for (int b = 0; b < kBlocks; ++b)
      if (zyn_tape_read(td, block.data(), kBlock) != static_cast<ssize_t>(kBlock)) state.SkipWithError("read");
  }
  zyn_tape_close(td);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlock);
}

void PlainRead(benchmark::State &state) {
  std::vector<char> block(kBlock + 8, 'r');
  const int fd = open(files().plain.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  for (int b = 0; b < kBlocks; ++b) (void)!write(fd, block.data(), block.size());
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    for (int b = 0; b < kBlocks; ++b)
      if (read(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) state.SkipWithError("read");
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlock);
}

}  // namespace

BENCHMARK(TapeWrite)->Name("TapeBlockWrite/ours");
BENCHMARK(PlainWrite)->Name("TapeBlockWrite/anchor");
BENCHMARK(TapeRead)->Name("TapeBlockRead/ours");
BENCHMARK(PlainRead)->Name("TapeBlockRead/anchor");
