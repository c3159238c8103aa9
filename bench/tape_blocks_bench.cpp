// Emulated tape blocks beside plain file I/O: 512 blocks of 8,192 bytes
// written to and read back from a mapped volume through the tape device
// layer, and the same bytes (length words included) written and read with
// write and read on a plain file. Each iteration starts at the beginning of
// the file; a write there ends the data that followed (a tape's rule), so
// the plain side empties its file too. Each side fails its run when a block
// comes back short; the written sides compare the two files' bytes (the
// volume holds each block between its length words, as the plain file
// does) and the read sides compare the blocks read with what was written.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mtio.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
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

// Block b's bytes: they differ from block to block and along each block.
void fill(std::vector<char> &block, int b) {
  for (size_t i = 0; i < kBlock; ++i) block[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(b)) % 26);
}

// The plain file's layout of block b: its length before and after it.
void frame(std::vector<char> &framed, int b) {
  std::vector<char> block(kBlock);
  fill(block, b);
  const uint32_t n = kBlock;
  for (int k = 0; k < 4; ++k) framed[static_cast<size_t>(k)] = framed[kBlock + 4 + static_cast<size_t>(k)] = static_cast<char>(n >> (8 * k));
  std::copy(block.begin(), block.end(), framed.begin() + 4);
}

std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// After a write side ran: the volume's bytes are the plain file's, then the
// tape marks (zero words) its close wrote.
void same_files(benchmark::State &state) {
  const std::string volume = contents(files().image), plain = contents(files().plain);
  const bool same = volume.size() >= plain.size() && volume.compare(0, plain.size(), plain) == 0 &&
                    volume.find_first_not_of('\0', plain.size()) == std::string::npos;
  if (!same) state.SkipWithError("the volume and the plain file differ");
}

std::vector<std::vector<char>> blocks() {
  std::vector<std::vector<char>> all(kBlocks, std::vector<char>(kBlock));
  for (int b = 0; b < kBlocks; ++b) fill(all[static_cast<size_t>(b)], b);
  return all;
}

std::vector<std::vector<char>> framed_blocks() {
  std::vector<std::vector<char>> all(kBlocks, std::vector<char>(kBlock + 8));
  for (int b = 0; b < kBlocks; ++b) frame(all[static_cast<size_t>(b)], b);
  return all;
}

void write_plain(int fd, const std::vector<std::vector<char>> &all, benchmark::State &state) {
  lseek(fd, 0, SEEK_SET);
  if (ftruncate(fd, 0) != 0) state.SkipWithError("ftruncate");
  for (const std::vector<char> &block : all)
    if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) state.SkipWithError("write");
}

void write_tape(int td, const std::vector<std::vector<char>> &all, benchmark::State &state) {
  zyn_tape_op(td, MTREW, 0);
  for (const std::vector<char> &block : all)
    if (zyn_tape_write(td, block.data(), kBlock) != static_cast<ssize_t>(kBlock)) state.SkipWithError("write");
}

void TapeWrite(benchmark::State &state) {
  files();
  const std::vector<std::vector<char>> all = blocks();
  const int td = zyn_tape_open(kDevice, O_RDWR);
  for (auto _ : state) write_tape(td, all, state);
  zyn_tape_close(td);
  const int fd = open(files().plain.c_str(), O_RDWR | O_CREAT, 0644);
  write_plain(fd, framed_blocks(), state);
  close(fd);
  same_files(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlock);
}

void PlainWrite(benchmark::State &state) {
  const std::vector<std::vector<char>> all = framed_blocks();
  const int fd = open(files().plain.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  for (auto _ : state) write_plain(fd, all, state);
  close(fd);
  const int td = zyn_tape_open(kDevice, O_RDWR);
  write_tape(td, blocks(), state);
  zyn_tape_close(td);
  same_files(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlock);
}

void TapeRead(benchmark::State &state) {
  files();
  const std::vector<std::vector<char>> all = blocks();
  int td = zyn_tape_open(kDevice, O_RDWR);
  write_tape(td, all, state);
  zyn_tape_close(td);
  td = zyn_tape_open(kDevice, O_RDONLY);
  std::vector<char> block(kBlock);
  for (auto _ : state) {
    zyn_tape_op(td, MTREW, 0);
    for (int b = 0; b < kBlocks; ++b)
      if (zyn_tape_read(td, block.data(), kBlock) != static_cast<ssize_t>(kBlock)) state.SkipWithError("read");
  }
  // Once more, untimed, each block compared with the one written.
  bool same = zyn_tape_op(td, MTREW, 0) == 0;
  for (int b = 0; b < kBlocks; ++b)
    same = same && zyn_tape_read(td, block.data(), kBlock) == static_cast<ssize_t>(kBlock) && block == all[static_cast<size_t>(b)];
  zyn_tape_close(td);
  if (!same) state.SkipWithError("a block read differs from the block written");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlock);
}

void PlainRead(benchmark::State &state) {
  const std::vector<std::vector<char>> all = framed_blocks();
  const int fd = open(files().plain.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  write_plain(fd, all, state);
  std::vector<char> block(kBlock + 8);
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    for (int b = 0; b < kBlocks; ++b)
      if (read(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) state.SkipWithError("read");
  }
  // Once more, untimed, each block compared with the one written.
  bool same = lseek(fd, 0, SEEK_SET) == 0;
  for (int b = 0; b < kBlocks; ++b)
    same = same && read(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()) &&
           block == all[static_cast<size_t>(b)];
  close(fd);
  if (!same) state.SkipWithError("a block read differs from the block written");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlock);
}

}  // namespace

BENCHMARK(TapeWrite)->Name("TapeBlockWrite/ours");
BENCHMARK(PlainWrite)->Name("TapeBlockWrite/anchor");
BENCHMARK(TapeRead)->Name("TapeBlockRead/ours");
BENCHMARK(PlainRead)->Name("TapeBlockRead/anchor");
