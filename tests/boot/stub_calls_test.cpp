// Calls from a module through its stubs: a supervisor routine by its slot in
// wtbl, and a destination bound to a named sub-image whose entry installs
// the vector: the first call runs through the demand loader and must reach
// the routine with every argument intact (integer, floating-point, stack
// and variadic), later calls reach it directly.
#include <dlfcn.h>

#include <cstdarg>
#include <cmath>
#include <cstring>

#include "image_fixture.h"
#include "vector_probe.h"

namespace imagetest {
namespace {

using namespace probe;

struct Probe {
  void *handle = nullptr;
  template <typename F>
  F fn(const char *name) {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
};

Probe load_probe(GCB *gcb) {
  Probe p;
  p.handle = dlopen(ZYN_VECTOR_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(p.handle, nullptr) << dlerror();
  if (p.handle) p.fn<AttachFn>("probe_attach")(gcb);
  return p;
}

// What the routines behind destination 30 saw.
int entries = 0;
int args_calls = 0;
int varargs_calls = 0;
bool args_intact = false;
bool varargs_intact = false;
int64_t wxopen_a = 0;
double wxopen_b = 0;

int64_t routine_args(int64_t i1, int64_t i2, int64_t i3, int64_t i4, int64_t i5, int64_t i6, int64_t i7, int64_t i8,
                     double d1, double d2, double d3, double d4, double d5, double d6, double d7, double d8,
                     int64_t s1, int64_t s2, int64_t s3, int64_t s4) {
  ++args_calls;
  const int64_t ints[] = {i1, i2, i3, i4, i5, i6, i7, i8};
  const double doubles[] = {d1, d2, d3, d4, d5, d6, d7, d8};
  const int64_t stack[] = {s1, s2, s3, s4};
  args_intact = memcmp(ints, kInt, sizeof ints) == 0 && memcmp(doubles, kDouble, sizeof doubles) == 0 &&
                memcmp(stack, kStack, sizeof stack) == 0;
  return 4242;
}

double routine_varargs(int32_t count, ...) {
  ++varargs_calls;
  va_list args;
  va_start(args, count);
  bool ok = count == kVarargCount;
  for (int i = 0; ok && i < count / 2; ++i) {
    int64_t n = va_arg(args, int64_t);
    double d = va_arg(args, double);
    ok = n == kInt[i] && memcmp(&d, &kDouble[i], sizeof d) == 0;
  }
  va_end(args);
  varargs_intact = ok;
  return 2.5;
}

void *probe_vector[kVectorHeaderWords + 4] = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                              reinterpret_cast<void *>(&routine_args),
                                              reinterpret_cast<void *>(&routine_varargs)};

// Takes its arguments in every argument register, so a call overwrites them all.
__attribute__((noinline)) double overwrite_argument_registers(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e,
                                                              int64_t f, double g, double h, double i, double j,
                                                              double k, double l, double m, double n) {
  return static_cast<double>(a + b + c + d + e + f) + g + h + i + j + k + l + m + n;
}

// The sub-image's entry: overwrites the argument registers, integer and
// floating-point, before it installs the vector, as any loader's code may.
int32_t probe_entry(void *first, void *second) {
  ++entries;
  volatile double x = 1.0;
  for (int i = 0; i < 64; ++i) x = std::sqrt(x * 3.0 + i) / 1.5;
  x = x + overwrite_argument_registers(-1, -1, -1, -1, -1, -1, x, x + 1, x + 2, x + 3, x + 4, x + 5, x + 6, x + 7);
  char scratch[64];
  snprintf(scratch, sizeof scratch, "%g %p %p", static_cast<double>(x), first, second);
  return hiexprt(kServedDestination, probe_vector, vvilkup("probesub"));
}

int64_t routine_wxopen(int64_t a, double b) {
  wxopen_a = a;
  wxopen_b = b;
  return 77;
}

int64_t routine_braedec(int64_t a) { return a * 3; }

using StubCalls = ImageTest;

TEST_F(StubCalls, StubsMarkTheUseArrayTheGcbNamesNow) {
  Probe p = load_probe(gcb());
  ASSERT_NE(p.handle, nullptr);
  // Destination 507, slot 34 of the stub library: offsets of the use byte,
  // the table entry and the slot that a short displacement cannot hold.
  static void *vector[kVectorHeaderWords + 35];
  vector[kVectorHeaderWords + 34] = reinterpret_cast<void *>(&routine_braedec);
  ASSERT_EQ(0, hiexprt(507, vector, nullptr));
  uint8_t first[kDestinations], second[kDestinations];
  vi_fresh_use_array(first);
  vi_fresh_use_array(second);
  vi_switch_use_array(gcb(), first);
  EXPECT_EQ(21, p.fn<CallOneFn>("probe_call_braedec")(7));
  vi_switch_use_array(gcb(), second);
  EXPECT_EQ(-3, p.fn<CallOneFn>("probe_call_braedec")(-1));
  EXPECT_EQ(first[507], 0);
  EXPECT_EQ(second[507], 0);
  for (int d = 0; d < kDestinations; ++d) {
    if (d == 507) continue;
    ASSERT_EQ(first[d], 1) << d;
    ASSERT_EQ(second[d], 1) << d;
  }
  dlclose(p.handle);
}

TEST_F(StubCalls, Slot250OfDestination0ReachesItsRoutineAndMarksTheUseByte) {
  Probe p = load_probe(gcb());
  ASSERT_NE(p.handle, nullptr);
  // wtbl with slot 250 observed, installed as destination 0.
  static void *observed[kWtblWords];
  memcpy(observed, wtbl, sizeof observed);
  observed[kVectorHeaderWords + 250] = reinterpret_cast<void *>(&routine_wxopen);
  hiexprt(0, observed, own());
  memset(gcb()->use_array, 1, kDestinations);

  EXPECT_EQ(77, p.fn<CallWxopenFn>("probe_call_wxopen")(-12345, 6.5));
  EXPECT_EQ(wxopen_a, -12345);
  EXPECT_EQ(wxopen_b, 6.5);
  EXPECT_EQ(gcb()->use_array[0], 0);
  for (int d = 1; d < kDestinations; ++d) ASSERT_EQ(gcb()->use_array[d], 1) << d;
  hiexprt(0, wtbl, own());
  dlclose(p.handle);
}

TEST_F(StubCalls, FirstCallLoadsThroughTheDemandLoaderWithEveryArgumentIntact) {
  Probe p = load_probe(gcb());
  ASSERT_NE(p.handle, nullptr);
  static ComponentDescriptor component{};
  ASSERT_EQ(0, viname("PROBESUB", probe_entry, &component, own()));
  ASSERT_EQ(0, wiinstl(kServedDestination, "PROBESUB", 2));
  entries = args_calls = varargs_calls = 0;
  args_intact = varargs_intact = false;
  ASSERT_EQ(gcb()->dest_table[kServedDestination], demand_slot0());

  EXPECT_EQ(4242, p.fn<CallArgsFn>("probe_call_args")());
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(args_calls, 1);
  EXPECT_TRUE(args_intact);
  EXPECT_EQ(gcb()->dest_table[kServedDestination], probe_vector + kVectorHeaderWords);
  EXPECT_EQ(gcb()->use_array[kServedDestination], 0);
  PIDB *sub = vvilkup("probesub");
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->flags & PIDB_ENTERED);
  ASSERT_NE(sub->uses, nullptr);
  EXPECT_EQ(sub->uses->destination, kServedDestination);
  EXPECT_EQ(gcb()->pidb_table[kServedDestination], sub);

  // Later calls go straight to the routine.
  args_intact = false;
  EXPECT_EQ(4242, p.fn<CallArgsFn>("probe_call_args")());
  EXPECT_TRUE(args_intact);
  EXPECT_EQ(2.5, p.fn<CallVarargsFn>("probe_call_varargs")());
  EXPECT_TRUE(varargs_intact);
  EXPECT_EQ(entries, 1);

  // Withdrawn: the next call loads again, and a variadic first call keeps
  // its arguments (and on x86_64 the vector-register count in %al).
  EXPECT_EQ(0, wideprt(kServedDestination));
  varargs_intact = false;
  EXPECT_EQ(2.5, p.fn<CallVarargsFn>("probe_call_varargs")());
  EXPECT_TRUE(varargs_intact);
  EXPECT_EQ(entries, 2);
  dlclose(p.handle);
}

}  // namespace
}  // namespace imagetest
