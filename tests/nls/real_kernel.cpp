// The nls suites' real-kernel fixture: lxloc instances on a booted stand-in
// kernel, and the conversions the tests compare.
#include "real_kernel.h"

#include <cstdlib>
#include <cstring>

#include "kernelhelp.h"
#include "process.h"

namespace nlstest {

void RealKernel::SetUp() {
  // The kernel's own lxloc stays out (the loader's default): the test's
  // instance is the only one that holds the transcoder extensions.
  std::string message;
  h = zyntest::boot_kernel({}, &message);
  ASSERT_NE(h, nullptr) << message;
  tkextent(h);
  nls = lxloc(h, journal.journal());
  ASSERT_NE(nls, nullptr);
}

void RealKernel::TearDown() {
  if (nls) NLSDestroy(nls);
  if (h) h->destroy(h);
}

RealKernel::Result RealKernel::transcode(TranscodePipeline *tp, const std::string &src, size_t cap) {
  if (cap == 0) cap = 8 * src.size() + 16;
  std::string out(cap, '\0');
  uint64_t written = 0;
  TKStatus rc = tp->transcode(tp, src.data(), src.size(), out.data(), cap, &written, 0);
  out.resize(written);
  return {rc, out};
}

RealKernel::Result RealKernel::stream(TranscodePipeline *tp, const std::string &src, TranscodeStreamState *st,
                                      size_t cap) {
  if (cap == 0) cap = 8 * src.size() + 16;
  std::string out(cap, '\0');
  uint64_t written = 0;
  TKStatus rc = tp->stream(tp, src.data(), src.size(), out.data(), cap, &written, st, 0);
  out.resize(written);
  return {rc, out};
}

std::string kernel_bytes(const std::u32string &s) {
  return std::string(reinterpret_cast<const char *>(s.data()), s.size() * 4);
}

std::string be16(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) {
    out += char(c >> 8);
    out += char(c & 0xFF);
  }
  return out;
}

std::string be32(const std::u32string &s) {
  std::string out;
  for (char32_t c : s)
    for (int k = 3; k >= 0; --k) out += char((c >> (8 * k)) & 0xFF);
  return out;
}

}  // namespace nlstest
