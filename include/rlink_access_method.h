// What the communications manager (ZYNRIK) and the remote link's access
// method zynrlnk share: the entry's parameter block, the connection-layer
// block's owning-task word, the positions in the AMCB the manager writes
// or calls through, and the operation vector's slot order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_queues.h"

extern "C" {

// The first word of the connection-layer block is the owning task (1: the
// main task); the application follows: a server whose application is
// "ZYNMERL " serves sign-on links to a remote host. Its applications
// (RlinkApplicationRecord, rlink_conversations.h) are what received
// conversation starts are matched against, in queue order.
struct RlinkConnectionBlock {
  void *owner_task;
  char application[8];
  TaskQueue applications;
};

// The manager's access-method definition: the configured service text.
struct RlinkDefinition {
  const char *service;
  int32_t service_length;
};

// A link's application record; its name decides whether the link signs on
// to a remote host ("ZYNMERL ").
struct RlinkApplication {
  char name[8];
};
constexpr char kRlinkSignOnApplication[] = "ZYNMERL ";

// zynrlnk(ignored, parameter block): on success the new AMCB's address is
// stored through `amcb_slot`.
struct RlinkParameterBlock {
  RlinkConnectionBlock *connection;
  void **amcb_slot;
};
static_assert(sizeof(RlinkParameterBlock) == 16);

using RlinkEntry = int32_t (*)(void *ignored, RlinkParameterBlock *parameters);
using RlinkOperation = int32_t (*)(void *request);

// Positions in the AMCB. The manager's queue linkage (24 bytes) comes
// first; the AMCB is queued through it and found by the name.
constexpr size_t kAmcbNameOffset = 28;          // "TCP", written by the manager
constexpr size_t kAmcbMethodOptionsOffset = 31; // bit 1: hellos carry the address block
constexpr size_t kAmcbServerFlagsOffset = 33;   // bit 0: a ZYNMERL server
constexpr size_t kAmcbDefinitionOffset = 160;   // the manager's access-method definition
constexpr size_t kAmcbVectorOffset = 176;       // the 21 operation slots
// What a main image reaches to link to another session: the AMCB's queues
// of free links (QLNK, queued by their first word) and free conversation
// blocks (QCCB, queued at kRlinkCcbQueueOffset), the port a target session
// listens on, and a link's owner and remote definition.
constexpr size_t kAmcbFreeLinksOffset = 40;     // TaskQueue
constexpr size_t kAmcbFreeCcbsOffset = 120;     // TaskQueue
constexpr size_t kAmcbListenPortOffset = 828;   // uint32
constexpr size_t kQlnkOwnerOffset = 112;        // the AMCB
constexpr size_t kQlnkRemoteDefinitionOffset = 120;  // RlinkRemoteDefinition *

// A link's remote definition: the partner's host and service, and the
// user and password fields it signs on with (each a 16-bit length in the
// machine's order, then the text; null: none).
struct RlinkRemoteDefinition {
  const char *host_name;
  int32_t host_length;
  const char *service;
  int32_t service_length;
  const uint8_t *user;
  const uint8_t *password;
};
static_assert(sizeof(RlinkRemoteDefinition) == 48);

// Operation vector slots (null: 1 and 19).
enum RlinkSlot : int32_t {
  kRlinkTerminate = 0,
  kRlinkLinkAllocate = 2,
  kRlinkLinkDelete = 3,
  kRlinkConversationStart = 4,
  kRlinkConversationEnd = 5,
  kRlinkMessageSend = 6,
  kRlinkConversationReject = 7,
  kRlinkConversationComplete = 8,
  kRlinkMessageReceive = 9,
  kRlinkMessageReply = 10,
  kRlinkTargetStart = 11,
  kRlinkSourceStart = 12,
  kRlinkPeerStart = 13,
  kRlinkTargetEnd = 14,
  kRlinkSourceEnd = 15,
  kRlinkPeerEnd = 16,
  kRlinkConversationsAdd = 17,
  kRlinkLinksAdd = 18,
  kRlinkLinkComplete = 20,
  kRlinkSlots = 21,
};

}  // extern "C"
