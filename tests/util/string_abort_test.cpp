// The fatal stop for a string routine called with the length -1.
#include <gtest/gtest.h>

#include <csignal>

#include "message_vector.h"
#include "util_strings.h"

namespace {

std::string *g_console;

void record_console(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char line[512];
  int n = zyn::vfmt(line, 511, format, static_cast<int32_t>(strlen(format)), args);
  va_end(args);
  if (n >= 0) *g_console += std::string(line, static_cast<size_t>(n)) + "|";
  fputs(g_console->c_str(), stderr);
  g_console->clear();
}

TEST(StringAbortDeathTest, ShowsTheHeadingOnTheConsoleThenAborts) {
  EXPECT_EXIT(
      {
        GCB gcb{};
        MessageVector mv{};
        mv.slot[kMvConsole] = reinterpret_cast<void *>(&record_console);
        gcb.message_vector = &mv;
        v_global_gcb_anchor = &gcb;
        std::string console;
        g_console = &console;
        vvztrbk();
      },
      testing::KilledBySignal(SIGABRT), "WZ String Routines do not accept -1 anymore\\.");
}

}  // namespace
