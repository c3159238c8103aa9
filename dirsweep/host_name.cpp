// The name of this machine, as the names of its work directories carry it.
#include <cstring>
#include <unistd.h>

#include "sweeper.h"

namespace zyn::dirsweep {

size_t this_host_name(char (&host)[kHostCapacity]) {
  memset(host, 0, sizeof host);
  // A name that fills the buffer may come without its NUL; the last byte
  // stays 0, which cuts it to kHostNameMax characters.
  if (gethostname(host, kHostNameMax) != 0 || host[0] == 0) {
    memset(host, 0, sizeof host);
    memcpy(host, kUnknownHostName, sizeof kUnknownHostName);
  }
  return strlen(host);
}

}  // namespace zyn::dirsweep
