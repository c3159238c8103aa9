// The supervisor's formatter against snprintf on typical message lines: a
// severity prefix, an 8-character name, a decimal number and a hexadecimal
// return code; and a line of integers only. Names are <pair>/<ours|anchor>
// for tools/bench-pairs.py.
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "options_message_vector.h"

namespace {

const char kName[] = "ZYNCORVA";
const char kFile[] = "/tmp/work/member.zyn7bdat";

void BM_fmt_message(benchmark::State &state) {
  static const char kFormat[] = "%1zModule %8.8s failed with WRCODE=%08x after %d records.%n";
  const uint64_t args[] = {reinterpret_cast<uintptr_t>(kName), 0x80002802u, 123456};
  char out[512];
  for (auto _ : state) {
    int32_t n = zyn::fmt(out, 511, kFormat, sizeof kFormat - 1, args, 3);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_fmt_message)->Name("MessageLine/ours");

void BM_snprintf_message(benchmark::State &state) {
  char out[512];
  for (auto _ : state) {
    int n = snprintf(out, sizeof out, "ERROR: Module %-8.8s failed with WRCODE=%08" PRIX32 " after %" PRIu64 " records.\n",
                     kName, uint32_t{0x80002802u}, uint64_t{123456});
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_snprintf_message)->Name("MessageLine/snprintf");

void BM_fmt_path_line(benchmark::State &state) {
  static const char kFormat[] = "%3zFile %s opened, %d bytes, task %8x.%n";
  const uint64_t args[] = {reinterpret_cast<uintptr_t>(kFile), 1048576, 0x2A};
  char out[512];
  for (auto _ : state) {
    int32_t n = zyn::fmt(out, 511, kFormat, sizeof kFormat - 1, args, 3);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_fmt_path_line)->Name("PathLine/ours");

void BM_snprintf_path_line(benchmark::State &state) {
  char out[512];
  for (auto _ : state) {
    int n = snprintf(out, sizeof out, "NOTE: File %s opened, %" PRIu64 " bytes, task %08" PRIX64 ".\n", kFile,
                     uint64_t{1048576}, uint64_t{0x2A});
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_snprintf_path_line)->Name("PathLine/snprintf");

// An integer-heavy line: four numbers in decimal and hex.
void BM_fmt_integer_line(benchmark::State &state) {
  static const char kFormat[] = "%3zRead %d of %d records, %d bytes at %X, task %X.%n";
  const uint64_t args[] = {987654, 1234567, 4026531840u, 0x7F3A12C4D000u, 0x2A};
  char out[512];
  for (auto _ : state) {
    int32_t n = zyn::fmt(out, 511, kFormat, sizeof kFormat - 1, args, 5);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_fmt_integer_line)->Name("IntegerLine/ours");

void BM_snprintf_integer_line(benchmark::State &state) {
  char out[512];
  for (auto _ : state) {
    int n = snprintf(out, sizeof out, "NOTE: Read %" PRIu64 " of %" PRIu64 " records, %" PRIu64 " bytes at %" PRIX64 ", task %" PRIX64 ".\n",
                     uint64_t{987654}, uint64_t{1234567}, uint64_t{4026531840u}, uint64_t{0x7F3A12C4D000u}, uint64_t{0x2A});
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_snprintf_integer_line)->Name("IntegerLine/snprintf");

}  // namespace
