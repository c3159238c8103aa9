// The supervisor's formatter against snprintf on typical message lines: a
// severity prefix, an 8-character name, a decimal number and a hexadecimal
// return code.
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "options_message_vector.h"

namespace {

// Exactly eight characters, so the width and precision of 8 in the formats neither pad nor cut it.
const char kName[] = "ZYNCORVA";
const char kFile[] = "/tmp/work/member.zyn7bdat";

void BM_fmt_message(benchmark::State &state) {
  static const char kFormat[] = "%1zModule %8.8s failed with WRCODE=%08x after %d records.%n";
  // The arguments are plain 64-bit slots, so a string travels as its address and must outlive the
  // call; kName is static.
  const uint64_t args[] = {reinterpret_cast<uintptr_t>(kName), 0x80002802u, 123456};
  char out[512];
  for (auto _ : state) {
    // The capacity passed is one less than the buffer. The format length leaves out the
    // terminating null, and the final 3 must equal the number of entries in `args`.
    int32_t n = zyn::fmt(out, 511, kFormat, sizeof kFormat - 1, args, 3);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_fmt_message);

void BM_snprintf_message(benchmark::State &state) {
  char out[512];
  for (auto _ : state) {
    // snprintf cannot check its variable arguments, so the braced types must match the PRIX32 and
    // PRIu64 conversions exactly.
    int n = snprintf(out, sizeof out, "ERROR: Module %-8.8s failed with WRCODE=%08" PRIX32 " after %" PRIu64 " records.\n",
                     kName, uint32_t{0x80002802u}, uint64_t{123456});
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_snprintf_message);

void BM_fmt_path_line(benchmark::State &state) {
  static const char kFormat[] = "%3zFile %s opened, %d bytes, task %8x.%n";
  // The slots follow the order of the conversions: address for %s, byte count for %d, task number
  // for %8x.
  const uint64_t args[] = {reinterpret_cast<uintptr_t>(kFile), 1048576, 0x2A};
  char out[512];
  for (auto _ : state) {
    int32_t n = zyn::fmt(out, 511, kFormat, sizeof kFormat - 1, args, 3);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_fmt_path_line);

void BM_snprintf_path_line(benchmark::State &state) {
  char out[512];
  for (auto _ : state) {
    // The eight-digit zero-padded field prints 0x2A as 0000002A.
    int n = snprintf(out, sizeof out, "NOTE: File %s opened, %" PRIu64 " bytes, task %08" PRIX64 ".\n", kFile,
                     uint64_t{1048576}, uint64_t{0x2A});
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_snprintf_path_line);

}  // namespace
