// The message-text decoder beside what a reader could do instead: copy a
// plain text (memcpy, the floor) or inflate a zlib stream made with
// Z_HUFFMAN_ONLY (raw deflate, state reset per text) of the same text. On
// message-sized texts (up to the 510 bytes of a message buffer) and on
// 64 KiB.
//
// Names are <pair>/<ours|anchor>, the form tools/bench-pairs.py reads.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "util_huffman.h"

namespace {

// Message-like text: words of the project's messages, blanks, now and then
// a substitution or a run of dots.
std::string message_text(size_t size, unsigned seed) {
  static const char *const words[] = {"The",     "message", "file",   "cannot", "be",      "opened", "option",
                                      "value",   "is",      "not",    "valid",  "for",     "the",    "%s",
                                      "storage", "pool",    "task",   "queue",  "ERROR:",  "%d",     "of",
                                      "a",       "to",      "in",     "NOTE:",  "library", "record", "set"};
  // The seed alone decides the text, so the three decoders, which all pass seed 7, work on
  // identical input for a given size.
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    // About one turn in sixteen adds a run of 3 to 10 dots, a stretch of one repeated character
    // between the words.
    if (rng() % 16 == 0) s += std::string(3 + rng() % 8, '.');
    s += words[rng() % (sizeof words / sizeof *words)];
    s += rng() % 10 == 0 ? ". " : " ";
  }
  // The loop stops at or past the wanted size, so the cut gives exactly `size` bytes and may end
  // inside a word.
  s.resize(size);
  return s;
}

// Codes the text once, outside any timing. wzhuffc is not told the buffer's capacity, so the
// buffer has to be big enough beforehand: an eighth more than the text plus one byte, which is 574
// bytes for a text of 510. The length comes back through `n` and trims the string.
std::string coded(const std::string &text) {
  std::string out(text.size() * 9 / 8 + 1, '\0');
  int32_t n = 0;
  wzhuffc(text.data(), static_cast<int32_t>(text.size()), out.data(), &n);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Negative window bits select raw deflate, without zlib header or checksum, so the inflate side
// must pass -15 too. Z_HUFFMAN_ONLY turns off string matching, which leaves plain entropy coding
// to compare with. deflateBound is asked after the init because its answer depends on the stream's
// settings; with that much room one Z_FINISH call completes the stream.
std::string deflated(const std::string &text) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_HUFFMAN_ONLY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void decode_ours(benchmark::State &state) {
  const std::string text = message_text(static_cast<size_t>(state.range(0)), 7);
  const std::string in = coded(text);
  std::vector<char> out(text.size());
  for (auto _ : state) {
    // `n` goes in as the room in `out` and is passed by address, so it is set afresh for every
    // call.
    int32_t n = static_cast<int32_t>(out.size());
    wzhuffd(in.data(), static_cast<int32_t>(in.size()), out.data(), &n);
    // Together these two calls make the compiler treat the decoded bytes as read, so the stores
    // cannot be dropped.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Compared after the loop, so the check adds nothing to the measured time; `out` then holds the
  // last decoded text.
  if (std::string(out.data(), out.size()) != text) state.SkipWithError("decoded text differs");
  // The rate counts decoded bytes, not coded ones, so it can be set beside the memcpy and inflate
  // rates directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["coded_bytes"] = static_cast<double>(in.size());
}

void decode_memcpy(benchmark::State &state) {
  const std::string text = message_text(static_cast<size_t>(state.range(0)), 7);
  std::vector<char> out(text.size());
  for (auto _ : state) {
    std::memcpy(out.data(), text.data(), text.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void decode_inflate(benchmark::State &state) {
  const std::string text = message_text(static_cast<size_t>(state.range(0)), 7);
  const std::string in = deflated(text);
  std::vector<char> out(text.size());
  z_stream z{};
  // The stream is set up once and only reset in the loop, which keeps zlib's allocation out of the
  // timing.
  inflateInit2(&z, -15);
  for (auto _ : state) {
    inflateReset(&z);
    // inflate advances these pointers and lowers the counts, so all four are restored before each
    // call.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  inflateEnd(&z);
  if (std::string(out.data(), out.size()) != text) state.SkipWithError("inflated text differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["coded_bytes"] = static_cast<double>(in.size());
}

// 510 is the largest message size; the 64 KiB runs are registered separately with Arg.
void sizes(benchmark::internal::Benchmark *b) {
  for (int size : {40, 120, 510}) b->Arg(size);
}

BENCHMARK(decode_ours)->Name("decode_message/ours")->Apply(sizes);
BENCHMARK(decode_memcpy)->Name("decode_message/memcpy")->Apply(sizes);
BENCHMARK(decode_inflate)->Name("decode_message/inflate_huffman_only")->Apply(sizes);
BENCHMARK(decode_ours)->Name("decode_64k/ours")->Arg(65536);
BENCHMARK(decode_memcpy)->Name("decode_64k/memcpy")->Arg(65536);
BENCHMARK(decode_inflate)->Name("decode_64k/inflate_huffman_only")->Arg(65536);

}  // namespace
