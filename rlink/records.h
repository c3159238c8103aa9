// The remote link's records: the access method's control block (AMCB), the
// link element (QLNK), the conversation control block (QCCB) and the socket
// element every connection and listen socket is held in, and the trace
// record. The positions the communications manager shares are fixed in
// rlink_access_method.h and checked here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rlink_access_method.h"
#include "rlink_conversations.h"
#include "socket_services.h"
#include "tasks_ecb.h"
#include "tasks_queues.h"
#include "tasks_sem.h"
#include "tasks_services.h"

struct ScriptControlBlock;  // include/script_control_block.h

namespace zyn::rlink {

struct AMCB;
struct QLNK;
struct QCCB;
struct Screen3270;

constexpr int32_t kDefaultMessageLength = 32767;  // TCPMSGLEN when not set
constexpr int64_t kFirstElementSlots = 6;         // the element table's first size
constexpr int32_t kReadPairs = 100;               // read sizes recorded per message
constexpr int32_t kHostNameRoom = 128;
constexpr int32_t kPortWordRoom = 33;             // 32 characters and the NUL
// A frame header's receive asks for this much: the header and, behind it,
// room for a description and a small message.
constexpr int32_t kReadAheadRoom = 512;

// Trace flags of the AMCB and of every element.
constexpr uint64_t kTraceCalls = 0x10;      // one line per routine entered
constexpr uint64_t kTraceVerbose = 0x20;
constexpr uint64_t kTraceAddresses = 0x40;
constexpr uint64_t kTraceStatistics = 0x100;
constexpr uint64_t kTraceDumpWritten = 4;
constexpr uint64_t kTraceDumpRead = 2;

// Interrupt state of the AMCB.
constexpr uint32_t kInterruptNone = 0;
constexpr uint32_t kInterruptAbort = 1;
constexpr uint32_t kInterruptContinue = 2;
constexpr uint32_t kInterruptIgnore = 3;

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
// Credentials may cross the connection now (its hello exchange, a password
// a sign-on script types): the raw data it sends and reads is dumped masked.
constexpr int32_t kElementFlagCredentials = 0x100;

struct SocketElement {
  uint8_t header[48];           // the frame header being received or sent
  void *trace_record;           // the AMCB's, copied when handed out
  uint64_t trace_flags;
  uint8_t message_information[16 + 8 * 3 + 32];  // a wire minfo of at most three elements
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
  int32_t hello_kind;           // hello state 1 to 14; 0 when greeted
  void *hello_buffer;           // freed on close
  int32_t hello_length;
  int32_t reserved_hello;
  void *secure_buffer;
  int64_t secure_capacity;
  int32_t flags;
  uint8_t prefix[8];
  int32_t registered;           // 1 while registered with the gate
  int64_t discard_count;        // data of a dropped request still to be read
  uint32_t client_flags;        // of the hello, as the client sent them
  uint32_t server_flags;        // of the hello answer
  uint8_t challenge[8];         // the sign-on terminal's last challenge from the host
  // Bytes of the frame stream received behind a header and not asked for
  // yet: ahead[held_from, held_to). Every read takes them before the socket.
  int32_t held_from;
  int32_t held_to;
  uint8_t ahead[kReadAheadRoom];
  // Bytes accepted for the partner that its socket has not taken yet:
  // out_buffer[0, out_length). Nothing else is sent while some wait.
  uint8_t *out_buffer;
  int64_t out_capacity;
  int64_t out_length;
  int64_t out_since_ms;         // when the partner last took bytes of them
  int32_t writer;               // a task other than the send/receive task is sending a frame
  int32_t overflowed;           // the queue passed its bound: the link is to be severed
  ECB *writer_wait;             // that task's ECB for the socket taking bytes again
  int64_t deadline_ms;          // the hello's end, or when a refusal is due; 0 none
  uint32_t peer_address;        // the accepted connection's peer (IPv4, host order)
  int32_t refusal_length;       // bytes of a delayed refusal in the hello buffer
  // A client's connection: its hello, cipher exchange and log-on end by
  // then (monotonic ms, as the send/receive task's clock); 0 none.
  int64_t exchange_deadline_ms;
  void *logon_check;            // the log-on check under way for it (logon_checks.cpp)
  int32_t startup;              // 1: counted against the start-up bound (startup_bound.cpp)
  int32_t reserved_startup;
};

// The trace record: the line being built, the open
// trace file, the flags and the most bytes a dump shows.
constexpr int32_t kTraceLineRoom = 256;
struct TraceRecord {
  char line[kTraceLineRoom];    // blank-filled at start
  void *file;                   // the open trace file (an FCB); null: off
  uint64_t flags;
  int64_t dump_maximum;         // TCPDUMPM, default 512
};
static_assert(sizeof(TraceRecord) == 280);

// 24 bytes of a data representation, as destination 2 describes it.
struct DataRepBytes {
  uint8_t bytes[24];
};
static_assert(sizeof(DataRepBytes) == 24);

// A host's identity as the hello carries it.
struct HostIdentity {
  uint8_t bytes[56];
};
static_assert(sizeof(HostIdentity) == 56);

// The sign-on terminal's line buffer: text from the host that the script
// has not taken yet, and behind it the start of a telnet command that is
// still arriving (a subnegotiation waits for its end within the buffer).
constexpr int32_t kTerminalLineRoom = 1024;
struct TerminalLine {
  uint8_t bytes[kTerminalLineRoom];
  int32_t filled;               // text bytes
  int32_t consumed;             // of those, handed to the script
  int32_t held;                 // command bytes behind the text
  uint8_t skipping;             // a subnegotiation too long to hold is passed over up to its end
  uint8_t tn3270;               // the terminal is a 3270 screen (TCPTN3270)
  uint8_t options;              // the script's terminal options (their third byte)
};

// Frames of request codes no request has, counted by kind on their link.
constexpr int32_t kUnknownKinds = 4;
struct UnknownCodes {
  uint16_t code[kUnknownKinds];
  int32_t count[kUnknownKinds];  // 0: the kind's place is free
  int32_t others;                // frames of kinds past the table
};

// The link element. The queue element comes first: FLNK and ALNK hold the
// link through it, and ALNK is searched by correlator at its offset.
struct QLNK {
  TaskQueueElement queue;
  char eye[4];                  // "QLNK"
  int16_t remote_length;
  char partner[8];
  char remote_text[64];
  char eye2[4];                 // "QTCP"
  AMCB *owner;
  void *remote_definition;
  uint32_t flag_word;           // bit 1: severed
  uint8_t flag_byte;            // bit 0: expected to go; bit 2: partner on a grid
  uint8_t user_flags;           // bit 6: credentials from the remote definition; bit 7: the partner's user was verified
  char user_name[8];            // the verified user's short name, blank-padded
  void *user_identity;          // the verified user's identity, released when the link forgets its user
  int64_t receive_size;         // the two buffer sizes of a connect
  int64_t send_size;
  TaskQueue conversations;      // "ACCB"
  QLNK *joined;
  DataRepBytes peer_reps[2];
  void *spawn_request;
  char *script_text;
  void *application;
  void *trace_record;
  uint64_t trace_flags;
  HostIdentity client_identity;
  HostIdentity server_identity;
  SocketElement *element;
  uint32_t header_length;
  uint32_t max_message;         // agreed maximum message length; 0: none yet
  int32_t partner_release;      // 600 .. 900, -1 unknown
  uint32_t reserved_release;
  uint64_t link_flags;          // 2 ZYNMERL, 4 keep, 8 no farewell frame
  HostRecord peer;
  char host_name[129];
  char port_word[kPortWordRoom];
  uint32_t peer_port;
  uint8_t correlator[8];
  int32_t one_shot_port;        // a port learned for the next connect only
  uint64_t alignment_mask;
  ECB session_ready;
  void *child_wait;
  void *cipher;                 // null: clear text
  char cipher_name[32];
  uint32_t hello_status;
  void *owner_reb;              // REB whose macro variables name partners and
                                // whose log gets the messages for the link's owner
  ECB ready;                    // the link's ECB, posted on readability
  char32_t *kernel_host;        // the resolved host name in kernel text
  int64_t kernel_host_bytes;
  void *grid_wait;
  SocketElement *script_element;  // the sign-on terminal's connection, if any
  Screen3270 *screen;           // the sign-on terminal's 3270 screen, if any
  TaskSemaphore semaphore;      // initialised by link allocation
  uint8_t break_enabled;        // the allocation takes the break trap
  uint8_t break_counted;        // this allocation counts a use of the break trap
  TerminalLine terminal;        // the sign-on terminal's text from the host
  // A partner session started for the link (rlink/local_session.cpp,
  // rlink/grid_session.cpp).
  int32_t child_pid;
  SocketElement *output_element;  // the started child's output pipe
  ECB grid_started;
  ECB grid_ended;
  ExternalPostRecord grid_start_post;
  ExternalPostRecord grid_end_post;
  void *grid_end_event;         // the kernel event of grid_ended
  void *job;                    // the grid job's handle
  char32_t *exec_host;          // the execution host in kernel text
  int64_t exec_host_bytes;
  char32_t *grid_command;       // the job's command line in kernel text
  int64_t grid_command_bytes;
  // The sign-on script's control block (rlink/script_run.cpp).
  ::ScriptControlBlock *script_block;
  UnknownCodes unknown_codes;   // rlink/unknown_codes.cpp
};
static_assert(sizeof(QLNK::partner) == 8 && sizeof(QLNK::host_name) == 129 && sizeof(QLNK::port_word) == 33);
static_assert(sizeof(QLNK::correlator) == 8 && sizeof(QLNK::peer_reps) == 48);
static_assert(offsetof(QLNK, queue) == 0);

using MinfoElement = RlinkMinfoElement;
using MessageInfo = RlinkMessageInfo;
constexpr int32_t kMinfoElements = kRlinkMinfoElements;
// The wire form of a message description: 16 fixed bytes, two lengths per
// element, the 32-byte block.
constexpr int32_t kWireMinfoFixed = 16;
constexpr int32_t kWireMinfoBlock = 32;
constexpr int32_t kWireMinfoMost = kWireMinfoFixed + 8 * kMinfoElements + kWireMinfoBlock;

// The conversation control block. Its first part is what the
// communications manager reads and writes (rlink_conversations.h).
struct QCCB {
  char eye[4];                  // "QCCB"
  void *application;            // RlinkApplicationRecord
  QLNK *link;
  AMCB *owner;
  ECB gate;                     // the requester waits on it for an answer
  uint8_t flags;                // 8 ended, 0x10 severed, 0x20 application ended, 0x40 sever-all
  uint8_t role;                 // 2: accepted from the partner
  TaskQueueElement element;
  int64_t sequence;             // the application's number of the request
  uint8_t posted;
  uint8_t event_flags;          // bit 7: an event is pending
  char application_key[8];
  char target[8];               // the target application's name
  int16_t request_code;
  MessageInfo minfo;
  uint32_t return_code;
  // The per-request area, cleared by each new conversation except the CCB
  // index and the message buffer.
  uint8_t request_header[48];   // the last header received for it
  void *trace_record;
  uint64_t trace_flags;
  MessageInfo inbound;          // the partner's description as received
  SocketElement *socket;
  uint32_t conversation_sequence;
  uint32_t index;               // position in the AMCB's CCB table
  uint32_t partner_index;       // the partner's index and sequence of it; 0 until it answered
  uint32_t partner_sequence;
  uint32_t segment_count;       // elements of the request received
  uint32_t minfo_length;        // memory length of `minfo`
  uint8_t outbound_minfo[kWireMinfoMost];
  void *message_buffer;         // received data, aligned from `message_data`
  int64_t message_size;
  uint8_t *message_data;
  int64_t data_remaining;       // of the request's data, not yet received
  int64_t received_length;      // bytes of the request's data in the message buffer
  uint8_t queued;
  uint8_t ended;
  uint32_t conversion;          // 1: the request's data is converted
  int64_t receive_sizes[kMinfoElements];     // answer rooms kept when the request went out
  int64_t converted_lengths[kMinfoElements];
  uint32_t pending_event;       // 0 none, 1 data waits for conversion, 2 warning
  int32_t answer_elements;      // elements whose answer buffers the request that went out offered
  int32_t receive_element;      // the element being received
  int32_t receive_stage;        // 0 its data, 1 what is discarded after it
  // Its place on the link's conversation queue ("ACCB"), apart from
  // `element`, which the free queue and the application's queues use: a
  // conversation stays findable from its link while its application holds
  // it. Not part of the per-request area.
  TaskQueueElement link_element;
};
static_assert(offsetof(QCCB, application) == kRlinkCcbApplicationOffset && offsetof(QCCB, link) == kRlinkCcbLinkOffset);
static_assert(offsetof(QCCB, gate) == kRlinkCcbGateOffset && offsetof(QCCB, flags) == kRlinkCcbFlagsOffset);
static_assert(offsetof(QCCB, role) == kRlinkCcbRoleOffset && offsetof(QCCB, element) == kRlinkCcbQueueOffset);
static_assert(offsetof(QCCB, sequence) == kRlinkCcbSequenceOffset && offsetof(QCCB, application_key) == kRlinkCcbKeyOffset);
static_assert(offsetof(QCCB, target) == kRlinkCcbTargetOffset && offsetof(QCCB, request_code) == kRlinkCcbRequestCodeOffset);
static_assert(offsetof(QCCB, minfo) == kRlinkCcbMinfoOffset && offsetof(QCCB, return_code) == kRlinkCcbReturnCodeOffset);

// One (bytes asked, bytes received) pair of the read table.
struct ReadPair {
  int64_t asked;
  int64_t received;
};

using BreakRoutine = int32_t (*)(AMCB *);
using AmRoutine = RlinkOperation;

constexpr int kBreakTexts = 5;

// The access method's control block. `manager` is the communications
// manager's queue linkage: the AMCB is found on its queue by `name`.
struct AMCB {
  TaskQueueElement manager;
  char eye[4];                  // "AMCB"
  char name[3];                 // "TCP", written by the manager
  uint8_t method_options;       // bit 1: hellos carry the address block
  uint8_t secure_flags;         // bit 0: users are authenticated
  uint8_t server_flags;         // bit 0: ZYNMERL server, no call-back
  uint8_t reserved14[2];
  TaskQueue free_links;         // "FLNK"
  TaskQueue active_links;       // "ALNK"
  TaskQueue free_ccbs;          // "FCCB"
  void *definition;             // the manager's access-method definition
  char service[8];              // the configured service word
  AmRoutine vector[kRlinkSlots];
  TraceRecord trace;
  void *trace_record;           // &trace
  uint64_t trace_flags;
  void *connection;             // first word of the entry's parameter block
  void *message_vector;
  void *owner_task;             // 1: the main task
  void *pool;                   // everything the module allocates
  char host_name[kHostNameRoom];
  HostRecord host;
  uint32_t listen_port;
  int64_t element_slots;        // capacity of `elements`
  SocketElement **elements;
  uint32_t max_message;         // TCPMSGLEN
  uint32_t ccb_count;
  QCCB **ccbs;
  uint32_t ccb_sequence;
  uint32_t reserved_sequence;
  void *task;                   // the send/receive task; null when not running
  void *task_entry;
  AmRoutine task_routine;
  AmRoutine task_exit;
  ECB task_ended;
  uint32_t listen_users;
  uint32_t reserved_users;
  SocketElement main_listen;    // state 256: no further connections
  SocketElement session_listen;
  uint32_t session_port;
  uint32_t client_counter;
  BreakRoutine break_routine;
  void *saved_break_trap;
  char *break_texts[kBreakTexts];
  uint32_t break_lengths[kBreakTexts];
  void *current_link;
  void *current_script;
  uint32_t interrupt_state;
  uint32_t break_trap_uses;
  uint32_t sever_all;
  uint32_t reserved_sever;
  DataRepBytes local_reps[2];
  uint8_t padding_sink[8];
  uint8_t padding_source[8];
  uint32_t security_flags;
  int32_t counting;             // a message is being counted (statistics)
  int64_t totals[5];            // messages, segments, selects, ready polls, blocks
  int64_t message_segments;
  int64_t message_reads;
  int64_t message_selects;
  int64_t message_ready_polls;
  int64_t message_blocks;
  int64_t total_segments;
  int32_t read_pairs;
  ReadPair reads[kReadPairs + 1];
  uint32_t daemon_port;
  SocketElement *daemon_element;
  QLNK *daemon_link;
  uint64_t correlator_seed;
  uint32_t first_port;
  uint32_t last_port;
  TaskQueue secure_buffers;     // "ENCB"
  char *algorithms;
  uint32_t algorithm_count;
  uint32_t algorithm_bytes;
  ECB task_started;
  void *reb;                    // the access method's REB "WQSREB"
  ECB gate;                     // posted by the socket services on readiness
  void *session_parent;
  void *target_reb;             // REB current when the target role started: the
                                // owner's log of the links partners start
  void *kernel;                 // the kernel handle
  void *kernel_pool;
  void *cipher_extension;
  void *nls;
  void *sockhub_extension;
  void *grid_extension;
  void *to_kernel_text;         // transcoder to kernel text
  void *from_kernel_text;
  void *locale;
  char *local_name;             // the local host name, cached once
  int64_t local_name_length;
  void *journal;
  void *socket_image;           // ZYNPOR for the owning task
  bool session_listen_everywhere;  // the session listener takes every address, not loopback only
  int32_t held_elements;        // elements holding bytes read ahead (no readiness tells of them)
  // What peers may cost (start_settings.cpp reads them at a start and an
  // allocation).
  bool scrambled_logon;         // NETSCRAMBLEDLOGON: credentials may go scrambled after a cipher offer
  int64_t hello_wait_ms;        // TCPHELLOWAIT: a connection's hello and log-on, either side
  int64_t send_stall_ms;        // TCPSENDSTALL: a partner that takes nothing of what waits for it
  int64_t send_queue_bytes;     // TCPSENDQUEUE: what a link may hold unsent
  int64_t logon_delay_ms;       // TCPLOGONDELAY: before a failed log-on is answered
  void *serving;                // the send/receive task while its loop runs
  int64_t next_deadline_ms;     // the first deadline of an element; 0 none
  int32_t queued_elements;      // elements holding bytes their partner has not taken
  int32_t reserved_queued;
  // Peer addresses with recent failed log-ons (link_deadlines.cpp).
  struct FailedLogons {
    uint32_t address;
    int32_t failures;
    int64_t last_ms;
  } failed_logons[16];
  void *logon_pool;             // the log-on checks' workers (logon_checks.cpp)
  int32_t startups;             // connections accepted that have not finished their log-on
  int32_t reserved_startups;
  // Rate-limited notes of refused partners (logon_notes.cpp).
  struct NoteBudget {
    int64_t next_ms;            // when the next note may be written
    int32_t held;               // notes held back since the last one written
    int32_t reserved;
  } logon_notes, startup_notes;
  struct LastRefusal {
    uint32_t address;
    int32_t from_address;
    int32_t total;
    bool unchecked;
    char user[40];
  } last_logon_refusal, last_startup_refusal;
};
static_assert(sizeof(AMCB::host_name) == 128 && sizeof(AMCB::local_reps) == 48);
static_assert(sizeof(AMCB::totals) == 40 && sizeof(AMCB::reads) == 101 * 16);
static_assert(sizeof(AMCB::vector) == 21 * 8 && sizeof(AMCB::break_texts) == 5 * 8);
static_assert(offsetof(AMCB, manager) == 0 && offsetof(AMCB, name) == kAmcbNameOffset);
static_assert(offsetof(AMCB, method_options) == kAmcbMethodOptionsOffset);
static_assert(offsetof(AMCB, server_flags) == kAmcbServerFlagsOffset);
static_assert(offsetof(AMCB, definition) == kAmcbDefinitionOffset && offsetof(AMCB, vector) == kAmcbVectorOffset);
static_assert(offsetof(AMCB, free_links) == kAmcbFreeLinksOffset && offsetof(AMCB, free_ccbs) == kAmcbFreeCcbsOffset &&
              offsetof(AMCB, listen_port) == kAmcbListenPortOffset);
static_assert(offsetof(QLNK, owner) == kQlnkOwnerOffset &&
              offsetof(QLNK, remote_definition) == kQlnkRemoteDefinitionOffset);
static_assert(offsetof(QCCB, owner) == kRlinkCcbOwnerOffset && offsetof(QCCB, posted) == kRlinkCcbPostedOffset);

}  // namespace zyn::rlink
