// The return-code service on the memory manager's pools and the fake kernel
// handle, for one test: the service is stopped at the end and the fake
// kernel must have seen no free of a block it did not hand out.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "fake_kernel.h"
#include "memory_services.h"
#include "output_fixture.h"
#include "return_codes.h"

namespace zyntest {

class ReturnCodeFixture : public OutputFixture {
 protected:
  FakeKernel kernel;
  int nls_instance = 0;
  VM_GCB vm{};
  void SetUp() override {
    OutputFixture::SetUp();
    kernel.handle()->nls = &nls_instance;
    gcb.tk_handle = kernel.handle();
    gcb.vm_gcb = &vm;
    vminitbc();
  }
  void TearDown() override {
    if (gcb.rc_block) wrterm();
    EXPECT_EQ(kernel.foreign_frees, 0) << "freed a block a pool did not hand out";
    OutputFixture::TearDown();
  }
  zyn::options::ReturnCodeService *service() { return static_cast<zyn::options::ReturnCodeService *>(gcb.rc_block); }
  MemoryPool *values_pool() { return service()->substitution_pool; }
  zyn::options::RcEntry *current() { return zyn::options::rc_block_of(nullptr)->current; }
  // Value `index` of an entry's public view (null: the current entry), or "<none>".
  static std::string value(void *view, int32_t index) {
    const char *a = nullptr;
    int32_t n = -1;
    if (wrgtsub(view, index, &a, &n) != 0) return "<none>";
    return std::string(a, static_cast<size_t>(n));
  }
};

}  // namespace zyntest
