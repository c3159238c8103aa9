// The image information block a module answers from mcn_main, unless it
// defines one of its own: the eye-catcher, the magic and the component-list
// flag the loader checks, the release, build identification and date, the
// module's component list and the maker's notice.
#include "boot_module_entry.h"

namespace {
const char kNotice[] = "zyn modules. Copyright the zyn developers, 2026.";
}

ZYN_MODULE_EXPORT const ImageInfoBlock vi_mcn = {
    "ZYN_Image_Information=",
    kImageMagic,
    IMAGE_INFO_COMPONENTS,
    "9.4",
    "9.4M0P2026121",
    __DATE__,
    mcn_pcns,
    kNotice,
    "001"};
