// Echo of the terminal on standard input, switched off while a reply that
// must not be seen (a password) is read.
#include <termios.h>
#include <unistd.h>

#include "display_state.h"

namespace zyn::options {

int32_t terminal_echo(bool on) {
  termios modes{};
  if (tcgetattr(0, &modes) != 0) return -1;
  if (on)
    modes.c_lflag |= ECHO;
  else
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  return tcsetattr(0, TCSANOW, &modes) == 0 ? 0 : -1;
}

}  // namespace zyn::options
