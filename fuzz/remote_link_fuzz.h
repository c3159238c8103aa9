// What the remote-link fuzz target shares with its stand-ins of the
// supervisor: the state one input's exchange leaves, and the conversation
// pieces the target lends the frame path.
#pragma once
#include "records.h"
#include "rlink_conversations.h"

namespace zynfuzz {

// The credentials the one user of the stand-ins signs on with.
inline constexpr char kLinkUser[] = "fuzzuser fuzzpass";
// The one cipher the stand-ins can make.
inline constexpr char kToyCipherName[] = "TOYCIPHER";

struct LinkWorld {
  zyn::rlink::QCCB *free_block;               // taken by the next conversation start
  RlinkApplicationRecord *application;        // what find_appl answers
  bool severed;                               // the link was severed
  bool freed;                                 // a conversation block went back
  bool ended;                                 // a conversation end was handled
  bool cipher_wants_token;                    // the cipher's first context step asks for a token
  uint32_t cipher_flags;                      // of the ciphers made
  bool connected;                             // a connect was asked for
  zyn::rlink::HostRecord connected_to;        // and where
};
extern LinkWorld g_link_world;

}  // namespace zynfuzz
