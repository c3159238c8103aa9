// Kernel helper and bridge routines linked into every deliverable that talks
// to the threaded kernel (library zyn_kernelhelp). The helpers work on byte
// strings, kernel text (char32_t) and plain memory and keep no state; the
// bridge routines reach the kernel through this deliverable's own
// `Exported_TKHandle` and answer TK_E_NOOBJECT (or their documented
// fallback) while there is no handle. Counts are signed so that a negative
// count is harmless: it does nothing, like 0.
#pragma once
#include <cstdint>

#include "qkrn.h"

extern "C" {

// ---- Byte and kernel-text helpers -----------------------------------------

// 0x803FC004: the body of kernel operations that do nothing on this host.
TKStatus skUnsup(void);

// Length of a zero-terminated string; 0 for null.
int64_t skStrLen(const char *s);
int64_t skStrTLen(const char32_t *s);

// Copies source to destination, terminator included, and answers the
// address of the source's terminator. A null destination copies nothing and
// answers the source; a null source stores an empty string and answers null.
const char *skStrCpy(const char *src, char *dst);
const char32_t *skStrTCpy(const char32_t *src, char32_t *dst);

// Upper-cases the ASCII letters a-z of n bytes in place.
void skStrUp(char *buf, int64_t n);

// 1 when all n elements equal the value (also for n <= 0), else 0.
int32_t skMemNot(uint8_t value, const void *buf, int64_t n);
int32_t skMemTNot(char32_t value, const char32_t *buf, int64_t n);

// Fill n elements with the value.
void skMemSet(void *buf, uint8_t value, int64_t n);
void skMemTSet(char32_t *buf, char32_t value, int64_t n);

// -1, 0 or 1 at the first difference of n elements: bytes compare unsigned,
// kernel characters signed.
int32_t skMemCmp(const void *first, const void *second, int64_t n);
int32_t skWMemCmp(const char32_t *first, const char32_t *second, int64_t n);

// Copy n bytes; note the order, source first. skMemCpy needs disjoint
// areas; skMemSCpy is correct for overlapping ones.
void skMemCpy(const void *src, void *dst, int64_t n);
void skMemSCpy(const void *src, void *dst, int64_t n);

// n bytes from the pool's allocate operation (pool, n, 0) holding a copy of
// the source; null when source or pool is null, n <= 0, or the pool refuses.
void *skMemDup(const void *src, int64_t n, TKPool *pool);

// Index of the first element equal (skMemScan) or different (the N forms)
// to the given one; -1 when none, for a null buffer or for n <= 0.
int64_t skMemScan(const void *buf, int64_t n, uint8_t byte);
int64_t skMemNScan(const void *buf, int64_t n, uint8_t byte);
int64_t skMemTNScan(const char32_t *buf, int64_t n, char32_t ch);

// 1 when any of n values has all of its top 16 bits set (a missing value);
// 0 otherwise, also for n <= 0.
int32_t skMissArray(const double *values, int64_t n);

// ---- Case mapping and comparison of kernel text ----------------------------

// One character lower- or upper-cased (characters from 0x10000 on and those
// without a mapping come back unchanged).
char32_t tkzLowerChar(char32_t ch);
char32_t tkzUpperChar(char32_t ch);

// Lower- or upper-case n characters in place; n <= 0 does nothing.
void tkzstlo(char32_t *text, int64_t n);
void tkzstup(char32_t *text, int64_t n);

// 1 when the texts are equal ignoring case (operands unchanged); 0 when the
// counts differ; 1 when both are 0.
int32_t tkzseqn(const char32_t *first, int64_t nfirst, const char32_t *second, int64_t nsecond);

// 1 when the texts are exactly equal; 0 when the counts differ.
int32_t tkzsCompare(const char32_t *first, int64_t nfirst, const char32_t *second, int64_t nsecond);

// Lower-cases both operands in place (they stay lower-cased) and compares
// them; 0 when the counts differ.
int32_t tkzsCompareNorm(char32_t *first, int64_t nfirst, char32_t *second, int64_t nsecond);

// The length without trailing blanks: with anySpace non-zero every trailing
// character of the space class is dropped, else only 0x20.
int64_t tkzsStripBlanks(const char32_t *text, int64_t n, int32_t anySpace);

// ---- Character classes of kernel characters: 1 or 0 -------------------------
int32_t lxlocisdigit(char32_t ch);
int32_t lxlocisspace(char32_t ch);
int32_t lxlocislower(char32_t ch);
int32_t lxlocisupper(char32_t ch);
int32_t lxlocisalpha(char32_t ch);
int32_t lxlocisprint(char32_t ch);
int32_t lxlocisalnum(char32_t ch);

// ---- Atomics on 64-bit words ------------------------------------------------
// Signed users pass their values converted; the arithmetic wraps.

// Store the value (Init) or 0 (Destroy); answer 0.
int32_t tkAtomicInit(uint64_t *word, uint64_t value);
int32_t tkAtomicDestroy(uint64_t *word);

// Read-modify-write by compare-and-swap until it sticks; answer the new value.
uint64_t tkAtomicAdd(uint64_t *word, uint64_t operand);
uint64_t tkAtomicSub(uint64_t *word, uint64_t operand);
uint64_t tkAtomicAnd(uint64_t *word, uint64_t operand);
uint64_t tkAtomicOr(uint64_t *word, uint64_t operand);

// One compare-and-swap over all 64 bits: 1 when the word held `expected`
// and now holds `desired`, else 0 and the word is unchanged.
int32_t tkAtomicSet(uint64_t *word, uint64_t expected, uint64_t desired);

// Lock-free stack of nodes linked through the 64-bit word at node +
// linkOffset. Bit 0 of the head is the pop-busy bit, so nodes must be at
// least 2-byte aligned; a head of 0 is empty. Pop answers null when empty.
void tkAStackPush(uint64_t *head, void *node, uint64_t linkOffset);
void *tkAStackPop(uint64_t *head, uint64_t linkOffset);

// ---- Kernel memory, counters and notification -------------------------------

// Hands the kernel's block-memory allocator the region and sets its two
// limits (0xA00000, 0x500000); the third argument is ignored. Answers 0.
int32_t skmPoolBlockMemory(void *base, uint64_t size, uint64_t ignored = 0);

// The kernel memory tracker's high-water marks.
void skmClearHighWaterMark(void);
uint64_t skmGetHighWaterMark(void);
uint64_t skmGetSysHighWaterMark(void);

// Copies the five kernel counters (threads created, waits completed,
// blocking locks, pool allocations, pool frees) into the record; 0, or
// 0x803FC004 while global counting is off (the copy is made in both cases).
TKStatus skGetGlobalCounters(uint64_t record[5]);
void skEnableGlobalCounters(void);
void skDisableGlobalCounters(void);

// Stores the routine the kernel calls for attention.
void skSetAttentionNotify(void (*routine)(void));

// Nothing to dump on this host; answers 0.
int32_t skm_dump_vm_list(void);

// When the kernel is told to abort on exhausted memory: calls its
// out-of-memory routine and aborts with a core image. Otherwise returns.
void skm_debug_nomem_abort(void);

// Floating-point synchronisation point: nothing on this host. Inline, so
// that a task switch, which passes here on every wait, makes no call for it.
inline void fpsync(void) {}

// Sets the calling thread's floating-point mode: traps on invalid
// operation, overflow and division by zero (not under emulation, where
// ZYN_EMULATED=1 keeps traps off), none on underflow and inexact, and
// subnormals flushed to zero.
void bkzfloat(void);

// ---- Journal forwarders -------------------------------------------------
// Each calls the journal's operation with the further arguments as a
// va_list; TK_E_NOOBJECT for a null journal.
TKStatus tklMessageToBuf(TKJournal *journal, const char32_t *text, uint64_t len, char32_t *out, uint64_t cap,
                         uint64_t *outlen, ...);
TKStatus tklMessageToJnl(TKJournal *journal, int32_t level, const char32_t *text, uint64_t len, ...);
TKStatus tklStatusToBuf(TKJournal *journal, int32_t status, char32_t *out, uint64_t cap, uint64_t *outlen, ...);
TKStatus tklStatusToJnl(TKJournal *journal, int32_t level, int32_t status, ...);

// ---- Threads and signals --------------------------------------------------

// Stores the value under the kernel's task key for the calling thread:
// 0, or 0x803FC209 when it cannot be stored.
TKStatus bktThreadInit(void *value);
// Stores the signal-handler table (TK_SIGNAL_TABLE_SLOTS slots) for the
// calling thread; the kernel's signal entry calls its handlers.
TKStatus tktSetSignalHandlers(void *const *table);
// Names the thread that receives asynchronous signals (null: the caller).
TKStatus tktSetAsyncThreadId(TKThread *thread);
TKStatus tktClearAsyncThreadid(void);
// The kernel's install-signal-handlers and configure-signals operations.
TKStatus tktInitializeTKSignalHandlers(void);
TKStatus tktConfigureSignals(void (*routine)(void), uint32_t mode);

// ---- Child processes ---------------------------------------------------
// Forwarders to the kernel's child-process operations. Without them:
// register and cancel 0x803FC004, status 0, unknown-child notify
// 0x803FC009, fork -1.
TKStatus BKT_register_pid(int32_t pid, uint32_t flags);
int32_t BKT_pid_status(int32_t pid, int32_t *wstatus);
TKStatus BKT_cancel_pid(int32_t pid);
TKStatus BKT_unknown_pid_notify(TKUnknownChildRoutine routine);
TKStatus BKT_child_fork(int32_t pid);

// ---- Kernel handle and waiting ------------------------------------------

// Stores the kernel handle in Exported_TKHandle. Kernel extensions export it;
// the kernel calls it when it loads the extension.
QKRN_EXPORT void tkextent(TKHandle *h);

// Waits through a kernel wait object: with `object` null or the handle, the
// calling thread's kernel thread object, else the handle's default object.
// 0x803FC009 when there is neither.
TKStatus tkWait(void *object, uint32_t count, void *const *objects, uint32_t *out, uint8_t flag,
                uint32_t timeout_ms);

// ---- Locale ids -----------------------------------------------------------

// One row of the fixed locale table (92 rows, row n has id n).
struct TKZLocaleRow {
  int32_t id;                 // the system's locale id, 0-91
  char short_name[8];         // "ar_DZ", NUL-padded
  int32_t short_length;       // 5
  char long_name[32];         // "Arabic_Algeria", NUL-padded
  int32_t long_length;
  char32_t kernel_name[5];    // the short name as kernel text
  int64_t kernel_length;      // 5
  int32_t windows_id;         // the published Windows locale id
  int32_t reserved;
};

#define TKZL_LOCALE_ROWS 92
extern const TKZLocaleRow tkzlLocaleTable[TKZL_LOCALE_ROWS];

// Id (or Windows id) to kernel name: 0 after storing the first matching
// row's kernel name and its length, else 0x803FC2BC.
TKStatus tkzlZYNLCIDToTK(int32_t id, const char32_t **name, int64_t *length);
TKStatus tkzlWinLCIDToTK(int32_t windowsId, const char32_t **name, int64_t *length);
// Kernel name to id (or Windows id): 0 after storing the first row whose
// kernel name equals the text exactly, else 0x803FC2BD.
TKStatus tkzlTKToZYNLCID(const char32_t *name, int64_t length, int32_t *id);
TKStatus tkzlTKToWinLCID(const char32_t *name, int64_t length, int32_t *windowsId);

}  // extern "C"

static_assert(offsetof(TKZLocaleRow, short_name) == 4);
static_assert(offsetof(TKZLocaleRow, short_length) == 12);
static_assert(offsetof(TKZLocaleRow, long_name) == 16);
static_assert(offsetof(TKZLocaleRow, long_length) == 48);
static_assert(offsetof(TKZLocaleRow, kernel_name) == 52);
static_assert(offsetof(TKZLocaleRow, kernel_length) == 72);
static_assert(offsetof(TKZLocaleRow, windows_id) == 80);
static_assert(sizeof(TKZLocaleRow) == 88);
