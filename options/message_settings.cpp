// Why the message library of MSG could not be opened at start-up, told
// after the start-up's own message: the files of the message library are
// what failed, so these lines are built here, not read from them.
#include <cstring>
#include <string>

#include "host_access.h"
#include "options_services.h"
#include "startup_config.h"

using namespace zyn::options;

extern "C" void wk_explain_start_failure(void) {
  char *value = nullptr;
  int32_t length = 0;
  const int32_t rc = wyrcget("MSG", 3, 0, 0, WYR_GET_MEMORY | WYR_EXPAND, &value, &length, nullptr);
  std::string text;
  if (rc < 0 || !value || length <= 0) {
    text = "MSG is not set.";
    if (const char *by = root_config_replaced_by())
      text += std::string("%nPATH and MSG are set in the installation root's zynv9.cfg, not read here: ") + by + ".";
  } else if (length < 8) {
    // A short value is the library name of a library assigned before.
    text = "MSG names the library name " + std::string(value, static_cast<size_t>(length)) + ", which is not assigned.";
  } else {
    const std::string path(value, static_cast<size_t>(length));
    const int32_t error = disk_is_dir(value, length);
    if (error != 0)
      text = "MSG names \"" + path + "\": " + (error == -1 ? "Unknown error" : strerror(error)) + ".";
    else
      text = "MSG names \"" + path + "\", which holds no message library that can be read (its member MSGDIR and "
             "the message files it lists).";
  }
  if (value) wyrfree(nullptr, value);
  wurdstr(text.c_str());
}
