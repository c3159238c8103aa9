// The attention key, the ABORT actions after a fault, the task manager's
// error policy, the deadlock dialog and the task-manager options: the
// entry points and the task-manager block words they keep.
//
// The attention catcher and vtAttentionNotify run in signal context and
// write only single words and the atomic wake-up word; everything else
// runs in task context.
#pragma once
#include <signal.h>

#include <cstdint>

#include "tasks_tcb.h"

struct WYR_CALLBACK;

extern "C" {

// ---- Flag-word bits (TaskManagerBlock::flags) set by ABORT and WTDEBUG ----
// (ABORT TRACEBACK and WTDEBUG FPSYNC are TM_FAULT_TRACEBACK and
// TM_FAULT_RECORDING of the fault path.)
constexpr int32_t TM_ERROR_REPORT = 0x100;       // WTDEBUG ERROR R: vterror logs its text
constexpr int32_t TM_ERROR_TRACEBACK = 0x200;    // ERROR T: vterror prints a traceback
constexpr int32_t TM_ERROR_STATES = 0x400;       // ERROR S: vterror dumps the task states
constexpr int32_t TM_ABORT_CORE = 0x20000;
constexpr int32_t TM_ABORT_SYSLOG = 0x40000;
constexpr int32_t TM_ABORT_DUMP = 0x80000;
constexpr int32_t TM_ABORT_DEADLOCK = 0x200000;   // a deadlock applies the ABORT actions
constexpr int32_t TM_CNTLCV = 0x1000000;
constexpr int32_t TM_FPSYNC = 0x4000000;
constexpr int32_t TM_WQS = 0x10000000;

// ABORT actions (TaskManagerBlock::abort_action).
constexpr int32_t ABORT_RECOVER = 1;
constexpr int32_t ABORT_ABEND = 2;
constexpr int32_t ABORT_TERMINATE = 3;

// Exit codes of the ABORT actions.
constexpr int kAbortExit = 1;        // ABEND, and TERMINATE when the crash returns
constexpr int kAbortCoreExit = 6;    // a SIGABRT that did not end the process

// Words of the Ctrl-C emulation (TaskManagerBlock::cntlc_words) and its
// response characters (cntlc_bytes).
constexpr int kCntlcActive = 0;
constexpr int kCntlcBegin = 1;
constexpr int kCntlcEnd = 2;
constexpr int kCntlcInterval = 3;
constexpr int kCntlcIntervalCountdown = 4;
constexpr int kCntlcBeginCountdown = 5;
constexpr int kCntlcRemaining = 6;
constexpr int kCntlcInitialResponse = 0;
constexpr int kCntlcEndResponse = 1;
constexpr int kCntlcCurrentResponse = 2;
constexpr int32_t kCntlcEndAtStart = 0x7FFFFFFF;

// WMSNAP state bits (TaskManagerBlock::wmsnap_state).
constexpr int32_t WMSNAP_ON = 0x1;
constexpr int32_t WMSNAP_DUE = 0x2;
constexpr int32_t WMSNAP_TAKEN = 0x4;
constexpr int32_t WMSNAP_TIMED = 0x8;
constexpr int32_t WMSNAP_EACH = 0x10;
constexpr int32_t WMSNAP_REPORT_KEYWORD = 0x10000;

// Message-vector slot that may hold the console's attention ECB.
constexpr int kMvAttentionEcb = 25;

// ---- Attention ----
void htctbrk(int32_t signal, siginfo_t *information, void *context);
void vtbreak(void);
void htbreak(const void *code_address);
int64_t htbrgint(int64_t value);
int32_t vt_emulate_cntlc(void);
void vtAttentionNotify(void);
void vtAttentionRequest(void);
int32_t htsvini(void **record);
int32_t htsvrun(void *ignored, int32_t *request_word);
int32_t htsvtrm(void);

// ---- ABORT actions and the error policy ----
void ht_handle_abort(TCB *task, const char *text);
void ht_abort_syslog(TCB *task, const char *text);
[[noreturn]] void ht_abort_core(void);
int32_t vterror(int32_t code, const char *where, const char *text, int32_t extra, int32_t lowest, int32_t highest);

// ---- Deadlock ----
void vvtdeadlock_detected(void);
TCB *vvtrqtid(void);
// Services of other layers the dialog uses: the display's reply prompt
// (kind 0 a choice among the text's lines, 1 a key, 3 a line of at most
// `size` characters; 0 when shown and answered) and the debugger.
int32_t vurrqst(int32_t kind, const char *text, const char *title, char *reply, int32_t *result, int32_t size);
void ht_invoke_debugger(void);

// ---- Options (notify routines of the option tables) ----
int32_t vtopt_abort(WYR_CALLBACK *record);
int32_t vtopt_minstack(WYR_CALLBACK *record);
int32_t vtsfmt(WYR_CALLBACK *record);
int32_t htopt_wtdebug(WYR_CALLBACK *record);
int32_t ht_stimer_value(void *context);
void vt_wmsnap_off(REB *reb, int64_t slot);

}  // extern "C"

namespace zyn::tasks {

// Where ht_abort_syslog's line goes: the host's system log at error
// priority unless a test installs its own sink; null restores the host's.
using SyslogSink = void (*)(int priority, const char *line);
void set_syslog_sink(SyslogSink sink);

// An emulated attention: what the attention catcher does, in task context.
void raise_attention();

}  // namespace zyn::tasks
