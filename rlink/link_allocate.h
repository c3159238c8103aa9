// The steps of a link's allocation (linkalc, link_allocate.cpp) kept in
// files of their own.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

constexpr int32_t kLongestHost = 128;     // bytes of a remote definition's host name
constexpr int32_t kLongestService = 32;   // bytes of its service
constexpr uint8_t kGridFlag = 4;          // QLNK::flag_byte: the partner runs on a grid

// True when the link's application is the sign-on application.
bool signs_on(const QLNK *link);
// True when the link is to be started (a spawn request or the grid flag).
bool to_be_started(const QLNK *link);
// The partner's host and service into the link (host name and port word),
// resolved to an address and port unless the link is to be started or
// joins a link; TCPPORT as the one-shot port of a link that joins none.
int32_t partner_address(QLNK *link);
// Starts the partner session and waits until it calls back or ends.
int32_t start_partner(AMCB *amcb, QLNK *link);
// Signs on with the link's script (link_script.cpp): afterwards the link
// has the partner's port, or the terminal's connection as its element.
int32_t sign_on_by_script(AMCB *amcb, QLNK *link);

}  // namespace zyn::rlink
