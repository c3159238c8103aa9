// Install-time patch areas: three fixed 1044-byte areas of initialised data,
// each a NUL-terminated environment assignment followed by NUL fill. An
// installer overwrites the values in the program file without relinking;
// nothing else may move or shorten them.
#include "install_areas.h"
#include "boot_supervisor.h"

#ifndef ZYN_INSTALL_DIRECTORY
#define ZYN_INSTALL_DIRECTORY "/usr/local/zynv9"
#endif

namespace {

constexpr int kPatchAreaBytes = 1044;

// The first character after '=' is a flag: "1" in Install_TKPATH means that
// only this list is searched for the kernel library.
__attribute__((used)) char install_tkpath_area[kPatchAreaBytes] = "Install_TKPATH=0" ZYN_INSTALL_DIRECTORY;
__attribute__((used)) char default_options_area[kPatchAreaBytes] = "TK_Default_Options=0";
__attribute__((used)) char install_directory_area[kPatchAreaBytes] = "Install_Directory=0" ZYN_INSTALL_DIRECTORY;

}  // namespace

extern "C" {
const char *tk_get_install_tkpath(void) { return install_tkpath_area; }
const char *tk_get_default_options(void) { return default_options_area; }
const char *tk_get_install_directory(void) { return install_directory_area; }
}

// putenv keeps the pointer, so the environment entry is the area itself.
char *install_tkpath_assignment() { return install_tkpath_area; }
char *default_options_assignment() { return default_options_area; }
