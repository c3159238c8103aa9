// The remote link's records: the access method's control block (AMCB), the
// link element (QLNK), the conversation control block (QCCB) and the socket
// element every connection and listen socket is held in. Only the fields
// the module's code reads or writes so far are declared; the rest of each
// record follows as the routines that need it are built.
#pragma once
#include <cstddef>
#include <cstdint>

#include "socket_services.h"
#include "tasks_ecb.h"
#include "tasks_queues.h"

namespace zyn::rlink {

struct AMCB;
struct QLNK;
struct QCCB;

constexpr int32_t kDefaultMessageLength = 32767;  // TCPMSGLEN when not set
constexpr int64_t kFirstElementSlots = 6;         // the element table's first size
constexpr int32_t kReadPairs = 100;               // read sizes recorded per message
constexpr int32_t kHostNameRoom = 128;
constexpr int32_t kPortWordRoom = 33;             // 32 characters and the NUL

// Trace flags of the AMCB and of every element.
constexpr uint64_t kTraceCalls = 0x10;      // one line per routine entered
constexpr uint64_t kTraceVerbose = 0x20;
constexpr uint64_t kTraceAddresses = 0x40;
constexpr uint64_t kTraceStatistics = 0x100;
constexpr uint64_t kTraceDumpWritten = 4;
constexpr uint64_t kTraceDumpRead = 2;

// Interrupt state of the AMCB.
constexpr uint32_t kInterruptAbort = 1;

// The host record: family 2, length 4, the IPv4 address in network order.
struct HostRecord {
  uint32_t family;
  uint32_t length;
  uint8_t address[20];
};
static_assert(sizeof(HostRecord) == 28);

// The socket address record built for ports and tracing.
struct SocketAddress {
  uint16_t family;
  uint16_t port;
  uint32_t address;  // network order; 0 any
  uint8_t zero[8];
};
static_assert(sizeof(SocketAddress) == 16);

constexpr int32_t kElementBroken = 0x101;  // state of a connection that failed
constexpr int32_t kElementFlagScript = 1;
constexpr int32_t kElementFlagOnlyLink = 0x20;
constexpr int32_t kElementFlagClientPrefix = 0x40;

struct SocketElement {
  uint8_t header[48];           // the frame header being received or sent
  void *trace_record;           // the AMCB's, copied when handed out
  uint64_t trace_flags;
  uint8_t message_information[64];
  AMCB *owner;                  // null: never used
  QLNK *link;
  QCCB *conversation;
  WqsHandle socket;
  int32_t open;                 // 1 while connected or listening
  int32_t client_number;        // nonzero keeps a closed element reserved
  uint8_t *receive_pointer;
  int64_t receive_count;
  const uint8_t *send_pointer;
  int64_t send_count;
  int32_t state;                // kElementBroken after a failed transfer
  int32_t hello_kind;
  void *hello_buffer;           // freed on close
  int32_t hello_length;
  int32_t reserved_hello;
  void *secure_buffer;
  int64_t secure_capacity;
  int32_t flags;
  uint8_t prefix[8];
  int32_t registered;           // 1 while registered with the gate
};

// The link element.
struct QLNK {
  char eye[4];                  // "QLNK"
  int16_t remote_length;
  char partner[8];
  char remote_text[64];
  char eye2[4];                 // "QTCP"
  AMCB *owner;
  void *remote_definition;
  uint32_t flag_word;
  uint8_t flag_byte;
  uint8_t user_flags;
  int64_t receive_size;         // the two buffer sizes of a connect
  int64_t send_size;
  void *trace_record;
  uint64_t trace_flags;
  SocketElement *element;
  uint32_t header_length;
  uint32_t max_message;         // agreed maximum message length; 0: none yet
  HostRecord peer;
  char host_name[129];
  char port_word[kPortWordRoom];
  uint32_t peer_port;
  int32_t one_shot_port;        // a port learned for the next connect only
  void *owner_reb;              // REB whose macro variables name partners
  ECB ready;                    // the link's ECB, posted on readability
  char32_t *kernel_host;        // the resolved host name in kernel text
  int64_t kernel_host_bytes;
};

// The conversation control block.
struct QCCB {
  char eye[4];                  // "QCCB"
  void *application;
  QLNK *link;
  AMCB *owner;
  ECB gate;
  uint8_t flags;
  uint8_t role;
  TaskQueueElement element;
  int64_t sequence;
};

// One (bytes asked, bytes received) pair of the read table.
struct ReadPair {
  int64_t asked;
  int64_t received;
};

using BreakRoutine = int32_t (*)(AMCB *);

// The access method's control block. `manager` is the communications
// manager's queue linkage: the AMCB is found on its queue by `name`.
struct AMCB {
  TaskQueueElement manager;
  char eye[4];                  // "AMCB"
  char name[3];                 // "TCP", written by the manager
  uint8_t method_options;
  uint8_t secure_flags;
  uint8_t server_flags;
  char service[8];              // the configured service word
  void *trace_record;
  uint64_t trace_flags;
  void *pool;                   // everything the module allocates
  void *reb;                    // the access method's REB
  char host_name[kHostNameRoom];
  HostRecord host;
  uint32_t listen_port;
  int64_t element_slots;        // capacity of `elements`
  SocketElement **elements;
  uint32_t max_message;         // TCPMSGLEN
  SocketElement main_listen;    // state 256: no further connections
  SocketElement session_listen;
  uint32_t session_port;
  uint32_t client_counter;
  BreakRoutine break_routine;
  uint32_t interrupt_state;
  int32_t counting;             // a message is being counted (statistics)
  int64_t message_segments;
  int64_t message_reads;
  int64_t total_segments;
  int32_t read_pairs;
  ReadPair reads[kReadPairs + 1];
  uint64_t correlator_seed;
  uint32_t first_port;
  uint32_t last_port;
  ECB gate;                     // posted by the socket services on readiness
  char *local_name;             // the local host name, cached once
  int64_t local_name_length;
  void *to_kernel_text;         // transcoder to kernel text
};

}  // namespace zyn::rlink
