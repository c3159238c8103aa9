// The supervisor's formatter against snprintf on typical message lines: a
// severity prefix, an 8-character name, a decimal number and a hexadecimal
// return code; and a line of integers only. Each side checks its line
// against the other's before the timing. The formatter leaves its line end
// "%n" for the line writers to turn into a new line, so snprintf writes the
// same two characters. Names are <pair>/<ours|anchor>
// for tools/bench-pairs.py.
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_outputs.h"

#include "options_message_vector.h"

namespace {

const char kName[] = "ZYNCORVA";
const char kFile[] = "/tmp/work/member.zyn7bdat";

// One line as ours writes it: the format, its arguments.
struct OurLine {
  const char *format;
  size_t format_length;
  std::vector<uint64_t> args;
  std::string text() const {
    char out[512];
    const int32_t n = zyn::fmt(out, 511, format, static_cast<int32_t>(format_length), args.data(),
                               static_cast<int32_t>(args.size()));
    return std::string(out, n > 0 ? static_cast<size_t>(n) : 0);
  }
};

template <size_t N>
OurLine our_line(const char (&format)[N], std::vector<uint64_t> args) {
  return {format, N - 1, std::move(args)};
}

// The same line through snprintf: a function that writes it into `out`.
using TheirLine = int (*)(char *out, size_t size);

std::string their_text(TheirLine line) {
  char out[512];
  const int n = line(out, sizeof out);
  return std::string(out, n > 0 ? static_cast<size_t>(n) : 0);
}

void ours(benchmark::State &state, const OurLine &line, TheirLine theirs) {
  if (!zynbench::same_output(state, line.text(), their_text(theirs), "line")) return;
  char out[512];
  for (auto _ : state) {
    int32_t n = zyn::fmt(out, 511, line.format, static_cast<int32_t>(line.format_length), line.args.data(),
                         static_cast<int32_t>(line.args.size()));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
}

void theirs(benchmark::State &state, const OurLine &line, TheirLine theirs) {
  if (!zynbench::same_output(state, their_text(theirs), line.text(), "line")) return;
  char out[512];
  for (auto _ : state) {
    int n = theirs(out, sizeof out);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
}

const OurLine kMessage = our_line("%1zModule %8.8s failed with WRCODE=%08x after %d records.%n",
                                  {reinterpret_cast<uintptr_t>(kName), 0x80002802u, 123456});
int message_snprintf(char *out, size_t size) {
  return snprintf(out, size, "ERROR: Module %-8.8s failed with WRCODE=%08" PRIX32 " after %" PRIu64 " records.%%n", kName,
                  uint32_t{0x80002802u}, uint64_t{123456});
}
BENCHMARK_CAPTURE(ours, message, kMessage, message_snprintf)->Name("MessageLine/ours");
BENCHMARK_CAPTURE(theirs, message, kMessage, message_snprintf)->Name("MessageLine/snprintf");

const OurLine kPath = our_line("%3zFile %s opened, %d bytes, task %8x.%n", {reinterpret_cast<uintptr_t>(kFile), 1048576, 0x2A});
int path_snprintf(char *out, size_t size) {
  return snprintf(out, size, "NOTE: File %s opened, %" PRIu64 " bytes, task %08" PRIX64 ".%%n", kFile, uint64_t{1048576},
                  uint64_t{0x2A});
}
BENCHMARK_CAPTURE(ours, path, kPath, path_snprintf)->Name("PathLine/ours");
BENCHMARK_CAPTURE(theirs, path, kPath, path_snprintf)->Name("PathLine/snprintf");

// An integer-heavy line: four numbers in decimal and hex.
const OurLine kIntegers = our_line("%3zRead %d of %d records, %d bytes at %X, task %X.%n",
                                   {987654, 1234567, 4026531840u, 0x7F3A12C4D000u, 0x2A});
int integers_snprintf(char *out, size_t size) {
  return snprintf(out, size,
                  "NOTE: Read %" PRIu64 " of %" PRIu64 " records, %" PRIu64 " bytes at %" PRIX64 ", task %" PRIX64 ".%%n",
                  uint64_t{987654}, uint64_t{1234567}, uint64_t{4026531840u}, uint64_t{0x7F3A12C4D000u}, uint64_t{0x2A});
}
BENCHMARK_CAPTURE(ours, integers, kIntegers, integers_snprintf)->Name("IntegerLine/ours");
BENCHMARK_CAPTURE(theirs, integers, kIntegers, integers_snprintf)->Name("IntegerLine/snprintf");

}  // namespace
