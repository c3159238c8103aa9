// The access method's entry and end. The entry builds the AMCB step by step
// from its own pool; whatever a failing step leaves made is released by the
// same routine that ends an installed access method, so nothing is released
// twice and nothing made is kept.
#include "access_method.h"

#include <cstring>
#include <initializer_list>
#include <tuple>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "boot_images.h"
#include "libio_datarep.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "nls.h"
#include "nls_locale.h"
#include "logon_checks.h"
#include "pending_routines.h"
#include "qkrn.h"
#include "rc_comms.h"
#include "resolution.h"
#include "send_receive.h"
#include "session_services.h"
#include "socket_layer.h"
#include "tasks_services.h"
#include "tasks_tcb.h"
#include "trace.h"
#include "util_services.h"

namespace zyn::rlink {
namespace {

constexpr uint64_t kPoolInitial = 14896;
constexpr uint64_t kPoolSecondary = 1024;
constexpr int32_t kPoolFlags = 0x102;
constexpr uint64_t kJournalCapacity = 8096;
constexpr uint32_t kJournalFlags = 0x04000000;
constexpr int32_t kSessionEncoding = 29;
constexpr int32_t kFirstLinks = 3;
constexpr int32_t kFirstCcbs = 6;
constexpr int32_t kListenClosed = 256;
// Matches any of the low sixteen trace flags, so a line under this mask is written as soon as one
// of them is on.
constexpr uint64_t kTraceAny = 0xFFFF;
constexpr char kSocketModule[] = "ZYNPOR  ";

MemoryPool *amcb_pool(const AMCB *amcb) { return static_cast<MemoryPool *>(amcb->pool); }

// Writes nothing until build has copied the trace flags into the AMCB, because the zeroed block
// matches no mask.
void trace_line(const AMCB *amcb, uint64_t mask, const char *line) {
  if (amcb->trace_flags & mask) vqtdlog(amcb->trace_record, line);
}

// The task a handle names; 1 is the main task here.
TCB *owner_tcb(void *task) {
  const GCB *g = v_global_gcb_anchor;
  // A null handle is treated like 1. The answer is null when there is no GCB or no task block yet,
  // so the caller must test it.
  if (task == reinterpret_cast<void *>(1) || !task) return g && g->task_block ? g->task_block->main_task : nullptr;
  return static_cast<TCB *>(task);
}

// Erases the routine's signature so that routines of different shapes fit one vector. Whoever
// calls through a slot must cast it back to the exact signature first.
template <class R>
AmRoutine slot_routine(R *routine) {
  return reinterpret_cast<AmRoutine>(reinterpret_cast<void *>(routine));
}

void release_instance(void *&word) {
  auto *instance = static_cast<TKInstance *>(word);
  // The word is cleared before the release call, so a second pass over the same field finds null
  // and does nothing.
  word = nullptr;
  if (instance && instance->release) instance->release(instance);
}

// Releases the kernel objects, the image use, the REB and the trace file
// that the entry made, each once; then the pool, which holds the AMCB.
void release_made(AMCB *amcb) {
  // Also runs on an AMCB that build left half made. Each object below is tested for null first,
  // which relies on zynrlnk having zeroed the block.
  end_logon_checks(amcb);
  vqtdtrm(amcb, &amcb->trace);
  if (REB *reb = static_cast<REB *>(amcb->reb)) {
    amcb->reb = nullptr;  // rebxit finds nothing to do
    wtrdel(reb);
  }
  release_instance(amcb->cipher_extension);
  release_instance(amcb->sockhub_extension);
  auto *nls = static_cast<NLSExtension *>(amcb->nls);
  // The pipelines go before the journal further down, because they were created with a pointer to
  // it. They are destroyed through the NLS extension, which is itself only borrowed from the
  // kernel handle and is not released here.
  for (void **pipeline : {&amcb->to_kernel_text, &amcb->from_kernel_text}) {
    if (*pipeline && nls) nls->NLSTPDestroy(static_cast<TranscodePipeline *>(*pipeline));
    *pipeline = nullptr;
  }
  if (auto *locale = static_cast<TKLocale *>(amcb->locale)) {
    amcb->locale = nullptr;
    if (locale->release) locale->release(locale);
  }
  if (amcb->socket_image) {
    widelet(static_cast<ImageUse *>(amcb->socket_image), 0);
    amcb->socket_image = nullptr;
  }
  if (auto *journal = static_cast<TKJournal *>(amcb->journal)) {
    amcb->journal = nullptr;
    // Flushed first, so that lines still held in the journal are written before the object goes.
    journal->flush(journal);
    journal->release(journal);
  }
  if (auto *kernel_pool = static_cast<TKPool *>(amcb->kernel_pool)) {
    amcb->kernel_pool = nullptr;
    kernel_pool->release(kernel_pool);
  }
  // Must stay last: the AMCB lies in this pool, as do the element table, the links and the
  // conversation control blocks, which is why none of them is freed singly. The caller's pointer
  // is dead afterwards.
  wmpoold(amcb_pool(amcb));
}

// Steps 3 to 18 of the entry on a fresh AMCB; a failure leaves what was made
// in the AMCB for release_made.
int32_t build(AMCB *amcb) {
  TCB *owner = owner_tcb(amcb->owner_task);
  if (int32_t rc = wiloadv(&amcb->socket_image, kSocketModule, 0, LOAD_ANY_COMPONENT, 0, amcb->owner_task); rc != 0) {
    // release_made hands any non-null image word to widelet, so the word is cleared after a failed
    // load.
    amcb->socket_image = nullptr;
    return rc;
  }
  REB *reb = nullptr;
  if (int32_t rc = wtrcrt(owner, owner ? owner->current_reb : nullptr, "WQSREB", 6, REB_SHARE_PARENT_POOL, 0, 0, &reb);
      rc != 0)
    return rc;
  // Stored before the exit routine is set, because rebxit acts only for the REB that this field
  // names.
  amcb->reb = reb;
  wtrexit(reb, &rebxit);
  auto *kernel = static_cast<TKHandle *>(Exported_TKHandle);
  if (!kernel) return RC_RLINK_NO_NAME;
  amcb->kernel = kernel;
  vqtdini(amcb, &amcb->trace, amcb->owner_task, 0);
  amcb->trace_record = &amcb->trace;
  // A copy taken once, after vqtdini has filled the trace record. Later changes to the record's
  // flags do not reach trace_line by themselves.
  amcb->trace_flags = amcb->trace.flags;

  TKJournalAttr journal{};
  journal.capacity = kJournalCapacity;
  journal.flags = kJournalFlags;
  amcb->journal = kernel->create_journal(kernel, &journal, nullptr, "journal");
  if (!amcb->journal) return RC_RLINK_NO_NAME;
  TKPoolAttr pool{};
  amcb->kernel_pool = kernel->create_pool(kernel, &pool, nullptr, "zynrlnk");
  if (!amcb->kernel_pool) return RC_NOMEM;

  amcb->element_slots = kFirstElementSlots;
  amcb->elements = static_cast<SocketElement **>(vmalloc_handler(
      amcb_pool(amcb), static_cast<uint64_t>(kFirstElementSlots) * sizeof(SocketElement *), WM_ZERO | WM_NOWAIT));
  if (!amcb->elements) return RC_NOMEM;
  // The queues must exist before linkexp and convexp run, since those put their new blocks on
  // free_links and free_ccbs.
  for (auto [queue, name, lifo] : {std::tuple{&amcb->free_links, "FLNK", 0}, std::tuple{&amcb->active_links, "ALNK", 0},
                                   std::tuple{&amcb->free_ccbs, "FCCB", 1}, std::tuple{&amcb->secure_buffers, "ENCB", 1}})
    if (int32_t rc = wtqcret(queue, name, lifo); rc != 0) return rc;
  if (int32_t rc = linkexp(amcb); rc != 0) return rc;
  if (int32_t rc = convexp(amcb); rc != 0) return rc;
  fill_vector(amcb);
  amcb->secure_flags |= 1;

  amcb->max_message = static_cast<uint32_t>(vqtdnum("TCPMSGLEN", kDefaultMessageLength));
  getports(amcb);
  if (int32_t rc = vqtzini(); rc != 0) return rc;
  for (DataRepBytes &rep : amcb->local_reps) wzxdevq_DEST_2_2(rep.bytes, 0);

  int32_t hour = 0, minute = 0;
  double seconds = 0.0;
  // Reads the clock again while the seconds are exactly zero. The seed is then the whole part
  // alone, so 37.82 gives 37; the hour and minute are not used.
  do {
    wztime(&hour, &minute, &seconds);
  } while (seconds == 0.0);
  amcb->correlator_seed = static_cast<uint64_t>(static_cast<int64_t>(seconds));
  amcb->client_counter = 1;

  auto *nls = static_cast<NLSExtension *>(kernel->nls);
  if (!nls) return RC_RLINK_NO_NAME;
  amcb->nls = nls;
  auto *journal_object = static_cast<TKJournal *>(amcb->journal);
  amcb->to_kernel_text = nls->NLSTPCreateToTKChar(nls, kSessionEncoding, 0, journal_object);
  amcb->from_kernel_text = nls->NLSTPCreateFromTKChar(nls, kSessionEncoding, 0, journal_object);
  amcb->locale = nls->NLSLocaleCreate(nls, U"en_US", 5);
  // The three are checked together. If just one is missing, the other two are already in the AMCB
  // and release_made destroys them.
  if (!amcb->to_kernel_text || !amcb->from_kernel_text || !amcb->locale) return RC_RLINK_NO_NAME;

  wtgclr(&amcb->gate);
  trace_line(amcb, kTraceAny, "TCP-Access Method Installed.");
  return 0;
}

}  // namespace

// Each routine sits at the index its callers use for the request, so the order of these lines does
// not matter but the indexes do. Slots 1 and 19 have no routine and stay null. linkexp and convexp
// are the same routines build calls for the first blocks, so a request for more simply repeats
// them.
void fill_vector(AMCB *amcb) {
  AmRoutine *v = amcb->vector;
  v[kRlinkTerminate] = slot_routine(&tcptrm);
  v[1] = nullptr;
  v[kRlinkLinkAllocate] = slot_routine(&linkalc);
  v[kRlinkLinkDelete] = slot_routine(&linkdel);
  v[kRlinkConversationStart] = slot_routine(&convinit);
  v[kRlinkConversationEnd] = slot_routine(&convterm);
  v[kRlinkMessageSend] = slot_routine(&msgsend);
  v[kRlinkConversationReject] = slot_routine(&convrjct);
  v[kRlinkConversationComplete] = slot_routine(&convdesc);
  v[kRlinkMessageReceive] = slot_routine(&msgrecv);
  v[kRlinkMessageReply] = slot_routine(&msgrepl);
  v[kRlinkTargetStart] = slot_routine(&inittarg);
  v[kRlinkSourceStart] = slot_routine(&initsrc);
  v[kRlinkPeerStart] = slot_routine(&initpeer);
  v[kRlinkTargetEnd] = slot_routine(&termtarg);
  v[kRlinkSourceEnd] = slot_routine(&termsrc);
  v[kRlinkPeerEnd] = slot_routine(&termpeer);
  v[kRlinkConversationsAdd] = slot_routine(&convexp);
  v[kRlinkLinksAdd] = slot_routine(&linkexp);
  v[19] = nullptr;
  v[kRlinkLinkComplete] = slot_routine(&linkcomp);
  amcb->task_routine = slot_routine(&sendrcv);
  amcb->task_exit = slot_routine(&sendxit);
}

// Ends an installed access method. Every step runs even if an earlier one reports an error, and
// the AMCB is gone on return whatever the result says.
int32_t tcptrm(AMCB *amcb) {
  trace_line(amcb, kTraceAny, "TCP-Access Method Termination.");
  // The last two counters are printed out of index order: "Blks" is totals[4] and "Rdys" is
  // totals[3]. The segment figure adds total_segments to totals[1].
  if (amcb->trace_flags & kTraceStatistics)
    vqtdlog(amcb->trace_record, "Total # Msgs: %d  # Segs: %d  # Sels: %d  # Blks: %d # Rdys: %d",
            static_cast<int32_t>(amcb->totals[0]), static_cast<int32_t>(amcb->totals[1] + amcb->total_segments),
            static_cast<int32_t>(amcb->totals[2]), static_cast<int32_t>(amcb->totals[4]),
            static_cast<int32_t>(amcb->totals[3]));
  stop_mp_listen(amcb);
  int32_t result = sever_all(amcb);
  stop_listen(amcb, 1);
  // Released here because release_made does not look at this field; vtdoit is called only when
  // there was such an extension.
  if (amcb->grid_extension) {
    release_instance(amcb->grid_extension);
    vtdoit();
  }
  vqtdtrm(amcb, &amcb->trace);
  // The first error wins: a failure from sever_all is kept, and a negative code from vqtztrm is
  // reported only when the result is still zero.
  if (int32_t rc = vqtztrm(); rc < 0 && result == 0) result = rc;
  release_made(amcb);
  return result;
}

// The state is set to closed even when no listen is open. The open flag is left as it is; tcptrm
// calls stop_listen separately.
int32_t termtarg(AMCB *amcb) {
  trace_line(amcb, kTraceCalls, "TCP-termtarg().");
  if (amcb->main_listen.open) wqsureg_DEST_443_29(amcb->main_listen.socket);
  amcb->main_listen.state = kListenClosed;
  return 0;
}

int32_t termsrc(AMCB *amcb) {
  trace_line(amcb, kTraceCalls, "TCP-termsrc().");
  return 0;
}

// A peer is both target and source, so both trace lines are written. Only the target side has work
// to do, and its result is returned.
int32_t termpeer(AMCB *amcb) {
  trace_line(amcb, kTraceCalls, "TCP-termpeer().");
  trace_line(amcb, kTraceCalls, "TCP-termsrc().");
  return termtarg(amcb);
}

void rebxit(REB *reb) {
  // The exit routine is given just the REB, so the AMCB is looked up by its name.
  AMCB *amcb = vqtzamp("TCP", 3);
  // Only the access method's own REB ends it: a REB made below it inherits
  // this exit routine and must not sever the links when it goes.
  if (!amcb || !amcb->reb || amcb->reb != reb) return;
  sever_all(amcb);
  stop_listen(amcb, 1);
  // The REB is already going, so the field is cleared to keep release_made from deleting it again.
  // The pool and the kernel objects stay until the access method itself ends.
  amcb->reb = nullptr;
}

int32_t linkexp(AMCB *amcb) {
  trace_line(amcb, kTraceCalls, "TCP-linkexp().");
  // The links are made as one block, so a single link can never be freed; it can only go back on a
  // queue. If queueing fails partway, the links already queued stay usable and the block stays
  // with the pool.
  auto *links = static_cast<QLNK *>(
      vmalloc_handler(amcb_pool(amcb), kFirstLinks * sizeof(QLNK), WM_ZERO | WM_NOWAIT));
  if (!links) return RC_NOMEM;
  for (int32_t i = 0; i < kFirstLinks; i++) {
    memcpy(links[i].eye, "QLNK", 4);
    memcpy(links[i].eye2, "QTCP", 4);
    if (int32_t rc = wtqadd(&amcb->free_links, &links[i].queue); rc != 0) return rc;
  }
  return 0;
}

int32_t convexp(AMCB *amcb) {
  trace_line(amcb, kTraceCalls, "TCP-convexp().");
  // The table grows by six pointers a call: with 8-byte pointers, a count of 6 means 48 bytes
  // growing to 96. Only the table may move; the control blocks stay where they are, so pointers to
  // them remain valid.
  const uint64_t old_bytes = static_cast<uint64_t>(amcb->ccb_count) * sizeof(QCCB *);
  const uint64_t new_bytes = old_bytes + kFirstCcbs * sizeof(QCCB *);
  if (amcb->ccb_count > UINT32_MAX - kFirstCcbs) return RC_NOMEM;
  void *table = nullptr;
  if (!amcb->ccbs) {
    table = vmalloc_handler(amcb_pool(amcb), new_bytes, WM_ZERO | WM_NOWAIT);
    if (!table) return RC_NOMEM;
  } else if (int32_t rc = wmrealc(amcb_pool(amcb), amcb->ccbs, old_bytes, &table, new_bytes, WM_ZERO | WM_NOWAIT);
             rc < 0 || !table) {
    return rc < 0 ? rc : RC_NOMEM;
  }
  // Stored at once, because the old table may be gone after wmrealc. If the next allocation fails,
  // the count is unchanged and the larger table does no harm.
  amcb->ccbs = static_cast<QCCB **>(table);
  auto *ccbs = static_cast<QCCB *>(vmalloc_handler(amcb_pool(amcb), kFirstCcbs * sizeof(QCCB), WM_ZERO | WM_NOWAIT));
  if (!ccbs) return RC_NOMEM;
  // Only the blocks on the free queue count: a block that could not be
  // queued is never handed out, and its table entry is taken by the next
  // block added.
  int32_t rc = 0;
  uint32_t queued = 0;
  for (int32_t i = 0; i < kFirstCcbs && rc == 0; i++) {
    memcpy(ccbs[i].eye, "QCCB", 4);
    ccbs[i].index = amcb->ccb_count + queued;
    amcb->ccbs[ccbs[i].index] = &ccbs[i];
    rc = wtqadd(&amcb->free_ccbs, &ccbs[i].element);
    if (rc == 0) queued++;
  }
  // With a count of 6 and the fourth add failing, queued is 3: entries 9 to 11 become null,
  // including the one just set for the failed block, and the count becomes 9.
  for (uint32_t i = queued; i < kFirstCcbs; i++) amcb->ccbs[amcb->ccb_count + i] = nullptr;
  amcb->ccb_count += queued;
  return rc;
}

// Link completion is not a request this access method supports.
int32_t linkcomp(void *) { return RC_RLINK_NO_NAME; }

}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t zynrlnk(void *, RlinkParameterBlock *parameters) {
  // The connection supplies the owning task and the slot receives the result, so neither can be
  // missing.
  if (!parameters || !parameters->connection || !parameters->amcb_slot) return RC_NOT_AVAILABLE;
  void *owner = parameters->connection->owner_task;
  MemoryPool *pool = nullptr;
  if (int32_t rc = wmtpc(&pool, kPoolInitial, kPoolSecondary, kPoolFlags, owner); rc != 0 || !pool)
    return rc != 0 ? rc : RC_NOMEM;
  // Zeroed memory is required: trace_line, convexp and release_made all read a zero field as "not
  // made yet".
  auto *amcb = static_cast<AMCB *>(vmalloc_handler(pool, sizeof(AMCB), WM_ZERO | WM_NOWAIT));
  if (!amcb) {
    wmpoold(pool);
    return RC_NOMEM;
  }
  memcpy(amcb->eye, "AMCB", 4);
  amcb->connection = parameters->connection;
  amcb->owner_task = owner;
  // Set before build, which allocates from this pool, and needed by release_made to end it.
  amcb->pool = pool;
  amcb->message_vector = v_global_gcb_anchor ? v_global_gcb_anchor->message_vector : nullptr;
  if (int32_t rc = build(amcb); rc != 0) {
    release_made(amcb);
    return rc;
  }
  *parameters->amcb_slot = amcb;
  return 0;
}
