// Sign-on scripts and the break menu (script_run.cpp, terminal_output.cpp,
// break_menu.cpp, interrupt_check.cpp): the interrupt states, the remote
// terminal's lines in the log, and the tear-down of a terminal.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

constexpr int32_t kRemotePiece = 132;     // characters of one logged remote line
constexpr int32_t kBreakLineRoom = 59;    // characters of a line typed from the break menu

// The break texts of the AMCB: the three menus, their title and the prompt
// for a typed line.
constexpr int kBreakMenuRows = 3;
constexpr int kBreakTitle = 3;
constexpr int kBreakPrompt = 4;

// True when the message vector can write the log line of a link's owner.
bool can_show_remote();
// "REMOTE(<remote name>): " and `length` bytes of `text` in the log of the
// link's owner.
void show_remote(const QLNK *link, const char *text, int32_t length);
// After a sign-on: the terminal text the script left unread is shown as
// the host's later output is (complete lines now, an unfinished one kept).
void show_terminal_rest(QLNK *link);

}  // namespace zyn::rlink

extern "C" {
// A message of set 11 as a NUL-terminated copy from `pool`.
int32_t get_string(void *pool, int32_t number, char **text, int32_t *length);
int32_t dflt_brk(zyn::rlink::AMCB *amcb);
void clean_script(zyn::rlink::AMCB *amcb, zyn::rlink::QLNK *link);
void do_noise(zyn::rlink::SocketElement *element);
int32_t do_script(zyn::rlink::QLNK *link, int32_t signon);
int32_t do_break(zyn::rlink::AMCB *amcb);
}
