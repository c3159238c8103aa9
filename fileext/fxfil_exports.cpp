// fxfil.so: the file extension's library linked whole into one shared
// object. The kernel finds tkextent (from the kernel helpers, with this
// object's own Exported_TKHandle) and the create entry fxfil by name;
// kernel clients also find the kernel formatting helpers, which the table
// below pulls in from their library whether the extension calls them or
// not. Nothing else is exported.
#include "fileext_kernel_format.h"

namespace {

[[gnu::used]] const void *const kExportedHelpers[] = {
    reinterpret_cast<const void *>(tkzdtgmt),       reinterpret_cast<const void *>(bkztod),
    reinterpret_cast<const void *>(tkztime),        reinterpret_cast<const void *>(tkzbytrv),
    reinterpret_cast<const void *>(tkztchrv),       reinterpret_cast<const void *>(skzfIDblToBuff),
    reinterpret_cast<const void *>(skzfFDblToBuff), reinterpret_cast<const void *>(skzfDouble),
    reinterpret_cast<const void *>(skzflDouble),    reinterpret_cast<const void *>(tkzFormatBuffV),
    reinterpret_cast<const void *>(tkzFormatBuff),  reinterpret_cast<const void *>(skzfString),
    reinterpret_cast<const void *>(skzfTKString),   reinterpret_cast<const void *>(skzfIFast),
    reinterpret_cast<const void *>(skzfIMax),       reinterpret_cast<const void *>(tkzspos),
    &bkz_lasttime,
};

}  // namespace
