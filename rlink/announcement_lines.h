// The announcement lines a partner session started by a sign-on script
// writes on the terminal, as the script's terminal reads them (in line
// mode and from a 3270 screen alike): where the link is to connect.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

constexpr char kAnnouncedAddress[] = "ZYN(R) TCPIP REMOTE LINK IP ADDRESS=";
constexpr char kAnnouncedPort[] = "ZYN(R) TCPIP REMOTE LINK PORT=";
constexpr int32_t kAnnouncedAddressField = 15;
constexpr int32_t kAnnouncedPortField = 9;

// Finds the announcement lines in `text` (the last of each) and stores the
// address and port they carry in the link; a port line counts only when
// `port_wanted`. 0, or the code of a field that cannot be read.
int32_t take_announcement(QLNK *link, const uint8_t *text, int32_t length, bool port_wanted);

}  // namespace zyn::rlink
