// Message queues between tasks: queues named by numbers, handles opened on
// them for reading and writing, messages sent and received through handles,
// selects over several handles and synchronous messages.
//
// Queues and handles are named by ids: a queue id is 0x10000000 plus a
// running number, a handle id 0x20000000 plus one; the low 10 bits pick the
// slot of the kind's table, and an id is valid only while its slot holds a
// record carrying that same id, so a stale or forged id is refused without
// touching freed storage. Everything runs in task context without locks;
// every routine checks its queue and handle again after anything that may
// wait (a wait, an allocation).
//
// Every record comes from the one pool whinit creates, except the copies of
// received messages, which come from the pool of the receiving handle's
// owner task and are given back with whfree.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_ecb.h"

extern "C" {

struct TCB;
struct MemoryPool;

// Message descriptor (the caller's record for a send and a receive).
struct WhDescriptor {
  int32_t type;
  int32_t reserved0;
  void *address;      // send: the data; receive: the caller's buffer (null: a copy), then the data
  int64_t length;     // send: data bytes; receive: buffer size, then bytes delivered (or needed)
  int32_t flags;      // WH_MSG_*
  int32_t reserved1;
  int64_t sync_number;  // receive: what to give whsync for a synchronous message
};
static_assert(sizeof(WhDescriptor) == 40 && offsetof(WhDescriptor, flags) == 24);

// Message flags.
constexpr int32_t WH_MSG_BROADCAST = 1;
constexpr int32_t WH_MSG_PRIORITY = 2;
constexpr int32_t WH_MSG_SYNC = 4;
constexpr int32_t WH_MSG_BY_REFERENCE = 8;
// Send, receive, select and open flags.
constexpr int32_t WH_SEND_WAIT = 1;
constexpr int32_t WH_RECV_WAIT = 1;
constexpr int32_t WH_RECV_TRUNCATE = 2;
constexpr int32_t WH_SELECT_WAIT = 1;
constexpr int32_t WH_SELECT_ALL = 4;
constexpr int32_t WH_ACCESS_READ = 1;
constexpr int32_t WH_ACCESS_WRITE = 2;
constexpr int32_t WH_ACCESS_FROM_START = 4;
constexpr int32_t WH_QUEUE_SINGLE_READER = 1;

constexpr int32_t kWhQueueTag = 0x10000000;
constexpr int32_t kWhHandleTag = 0x20000000;
constexpr int32_t kWhIdSlots = 1024;
constexpr int32_t kWhTaskWaits = 10;

// Fixed-capacity id list. The capacities the lists start with (100 queues
// of the service, 20 handles of a queue, 10 handles and 10 queues of a
// task) double when full, so every queue stays findable by name and every
// handle and queue is cleaned up.
struct WhIdList {
  int32_t highest;   // highest index used, -1 when none
  int32_t next;      // next index to try
  int32_t capacity;
  int32_t reserved;
  int32_t *ids;      // 0 = empty entry
};
static_assert(sizeof(WhIdList) == 24);

// Links every message node begins with; a queue's two lists each have a
// sentinel of this form inside the queue record (next = first node, previous
// = last node). Nodes of a list are linked from first to last, the first
// node's previous and the last node's next being null.
struct WhLinks {
  WhLinks *next;
  WhLinks *previous;
  int32_t cursors;   // readers' cursors standing on it
  int32_t reserved;
};
static_assert(sizeof(WhLinks) == 24);

// Message node.
struct WhMessage {
  WhLinks links;
  int32_t type;
  int32_t reserved0;
  void *address;
  int64_t length;
  int32_t flags;         // WH_MSG_*
  int32_t available;     // 1 until consumed
  int32_t sync_receivers;
  int32_t sender_handle; // 0: nobody is told
  ECB *ecb;              // posted once when the message is done with
  int32_t reserved_for;  // handle id that may take it next, or 0
  int32_t reserved1;
};
static_assert(sizeof(WhMessage) == 80);

struct WhTaskWait;

// Waiter node (32 bytes).
struct WhWaiter {
  int32_t handle_id;
  int32_t reserved;
  TCB *task;
  WhTaskWait *wait;
  WhWaiter *next;
};
static_assert(sizeof(WhWaiter) == 32);

// Task-wait record (48 bytes), up to ten per task.
struct WhTaskWait {
  ECB *ecb;
  int32_t *ids;          // select: the caller's handle-id array, else null
  int32_t id_count;
  int32_t reserved;
  WhDescriptor *descriptor;  // receive: the caller's descriptor, else null
  int32_t references;    // waiter nodes that still point here
  int32_t needed;        // messages still needed
  int32_t state;         // WH_WAIT_*
  int32_t flags;         // the receive or select flags
};
static_assert(sizeof(WhTaskWait) == 48);
constexpr int32_t WH_WAIT_WAITING = 1;
constexpr int32_t WH_WAIT_DONE_REFERENCED = 2;
constexpr int32_t WH_WAIT_FREE = 3;
constexpr int32_t WH_WAIT_ORPHANED = 4;

// Sync record (32 bytes): a synchronous message a handle received and has
// not completed yet.
struct WhSync {
  WhSync *next;
  WhLinks *sentinel;
  int64_t number;
  WhMessage *message;
};
static_assert(sizeof(WhSync) == 32);

struct WhQueue {
  WhLinks priority;          // the record is the priority list's sentinel
  WhLinks normal;
  WhWaiter *receive_first;   // FIFO
  WhWaiter **receive_last;   // link of the last receive waiter
  WhWaiter *select_first;    // newest first
  int32_t name;              // 0: anonymous
  int32_t id;
  WhIdList handles;
  TCB *owner;
  int64_t message_length;    // 0: any
  int32_t depth_limit;       // 0: unlimited
  int32_t message_count;
  int32_t writers;
  int32_t readers;
  int32_t flags;             // WH_QUEUE_SINGLE_READER
  int32_t reserved;
};
static_assert(offsetof(WhQueue, priority) == 0);

struct WhHandle {
  WhQueue *queue;
  int32_t id;
  int32_t access;            // WH_ACCESS_READ | WH_ACCESS_WRITE
  TCB *owner;
  WhLinks *priority_cursor;  // a reader reads after these
  WhLinks *normal_cursor;
  WhSync *syncs;
};

// Per-task block, on the task's service-block list kTaskBlockMessageQueues.
struct WhTaskBlock {
  void *link;
  TCB *task;
  WhTaskWait *waits[kWhTaskWaits];
  WhIdList handles;
  WhIdList queues;
};
constexpr int32_t kTaskBlockMessageQueues = 8;

// Service control block (word 2 of the per-process extension block).
struct WhControlBlock {
  MemoryPool *pools[8];  // lists, data, nodes, queues, handles, waiters, task waits, syncs: one pool
  uint32_t sync_counter;
  int32_t reserved0;
  WhIdList queues;
  int32_t queue_counter;
  int32_t queue_mask;
  WhQueue **queue_table;
  int32_t handle_counter;
  int32_t handle_mask;
  WhHandle **handle_table;
};
constexpr int kExtensionWordMessageQueues = 2;

// Queue information (whqinfo).
struct WhQueueInfo {
  TCB *owner;
  int64_t message_length;
  int32_t depth_limit;
  int32_t message_count;
  int32_t writers;
  int32_t readers;
};
static_assert(sizeof(WhQueueInfo) == 32);

int32_t whinit(void);
int32_t whterm(void);
int32_t whcreat(int32_t name, int32_t *queue_id, int64_t message_length, int32_t depth_limit, void *owner,
                int32_t flags);
int32_t whfind(int32_t name, int32_t *queue_id);
int32_t whopen(int32_t queue_id, int32_t *handle_id, int32_t access, void *owner);
int32_t whclose(int32_t handle_id);
int32_t whdstry(int32_t queue_id);
int32_t whqinfo(int32_t queue_id, WhQueueInfo *information);
int32_t whfree(int32_t handle_id, void *buffer, int64_t length);
int32_t whhook(void);
int32_t whpeek(void);
int32_t whuhook(void);
int32_t whtterm(void *task);
int32_t whsend(int32_t handle_id, WhDescriptor *descriptor, int32_t flags, ECB *ecb);
int32_t whrecv(int32_t handle_id, WhDescriptor *descriptor, int32_t flags, ECB *ecb);
int32_t whslct(int32_t count, int32_t *handle_ids, int32_t flags, ECB *ecb);
int32_t whsync(int32_t handle_id, int64_t sync_number, int32_t status);

}  // extern "C"
