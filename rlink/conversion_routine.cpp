// The routine conversion descriptors are executed with.
#include "framing.h"

namespace zyn::rlink {
namespace {
ConversionRoutine g_conversion = nullptr;
}  // namespace

void set_conversion_routine(ConversionRoutine routine) { g_conversion = routine; }

int32_t run_conversion(WzxConvertBlock *block) { return g_conversion ? g_conversion(block) : wzxexec_DEST_2_4(block); }

}  // namespace zyn::rlink
