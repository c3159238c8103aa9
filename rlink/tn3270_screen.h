// The emulated 3278 model 2 display of a sign-on terminal in TN3270 mode:
// the screen a link keeps, the decoding of the host's commands and orders,
// the inbound records answering them and the typing of a script's text.
#pragma once
#include <cstdint>

#include "records.h"
#include "telnet_terminal.h"

namespace zyn::rlink {

constexpr int32_t kScreenRows = 24;
constexpr int32_t kScreenColumns = 80;
constexpr int32_t kScreenCells = kScreenRows * kScreenColumns;
constexpr int32_t kScreenReceiveRoom = 6144;
// A Write may address every cell with an order and set an extended
// attribute per cell; a longer record is no display's and is dropped.
constexpr int32_t kScreenRecordRoom = 16384;
// The longest inbound record: AID, cursor, every cell as SF and attribute
// or as a doubled 0xFF, IAC EOR, with room to spare.
constexpr int32_t kScreenSendRoom = 4 + 3 * kScreenCells + 16;
// Subnegotiation bytes kept before IAC SE; more are skipped unread.
constexpr int32_t kSubnegotiationRoom = 64;

// Attribute map values.
constexpr uint8_t kAttributeCell = 0x80;
constexpr uint8_t kAttributeProtected = 0x20;
constexpr uint8_t kAttributeNumeric = 0x10;
constexpr uint8_t kAttributeModified = 0x01;

// Telnet bytes of a TN3270 connection beside those of every terminal.
constexpr uint8_t kBreak = 243;
constexpr uint8_t kEor = 239;

// Orders of the data stream.
constexpr uint8_t kOrderSf = 0x1D;
constexpr uint8_t kOrderSfe = 0x29;
constexpr uint8_t kOrderMf = 0x2C;
constexpr uint8_t kOrderSba = 0x11;
constexpr uint8_t kOrderIc = 0x13;
constexpr uint8_t kOrderPt = 0x05;
constexpr uint8_t kOrderEua = 0x12;
constexpr uint8_t kOrderRa = 0x3C;

// AIDs.
constexpr uint8_t kAidNone = 0x60;
constexpr uint8_t kAidEnter = 0x7D;
constexpr uint8_t kAidSysReq = 0xF0;
constexpr uint8_t kAidClear = 0x6D;

// Where the telnet parser of the reader is between two bytes.
enum class TelnetState : uint8_t { data, command, verb, subnegotiation, subnegotiation_command };

struct Screen3270 {
  uint8_t characters[kScreenCells];  // EBCDIC as written; 0 an empty cell
  char text[kScreenCells];           // ASCII, NUL shown as blank
  uint8_t attributes[kScreenCells];  // 0, or 0x80 and the attribute's low 6 bits
  uint8_t record[kScreenRecordRoom];
  int32_t record_length;
  int32_t record_overflow;           // the record outgrew its room: dropped at its end
  uint8_t receive[kScreenReceiveRoom];
  uint8_t send[kScreenSendRoom];
  int32_t cursor;
  int32_t write_address;
  uint8_t wcc;
  int32_t formatted;                 // the screen holds a field attribute: fields > 0
  int32_t fields;                    // attribute cells in the map
  int32_t last_aid;
  int32_t keyboard_locked;
  int32_t order_flag;
  TelnetState telnet;
  uint8_t telnet_verb;
  uint8_t subnegotiation[kSubnegotiationRoom];
  int32_t subnegotiation_length;
};

// Every cell index the screen code computes is taken through here: host
// data choose only among the cells, so an index outside the map is a fault
// of ours, and it ends the session rather than touch the bytes beside the
// map.
[[noreturn]] void screen_index_fault(int32_t at);
inline int32_t in_map(int32_t at) {
  if (static_cast<uint32_t>(at) >= static_cast<uint32_t>(kScreenCells)) screen_index_fault(at);
  return at;
}
inline uint8_t &attribute_at(Screen3270 *s, int32_t at) { return s->attributes[in_map(at)]; }
inline uint8_t attribute_at(const Screen3270 *s, int32_t at) { return s->attributes[in_map(at)]; }
inline uint8_t &character_at(Screen3270 *s, int32_t at) { return s->characters[in_map(at)]; }

// The link's screen; null when the link has none.
Screen3270 *screen_of(const QLNK *link);
// Gives the link a screen (from the access method's pool) blanked as a
// newly opened terminal shows it; RC_NOMEM when none can be had.
int32_t open_screen(AMCB *amcb, QLNK *link);
void close_screen(AMCB *amcb, QLNK *link);

// The 12-bit address code.
int32_t screenaddr(uint8_t first, uint8_t second);
void bldaddr(int32_t address, uint8_t *two);

// Screen state, without I/O.
void clear_screen_buffer(Screen3270 *s);
void rebuild_text(Screen3270 *s);
int32_t next_cell(int32_t address);
int32_t previous_cell(int32_t address);
// Writing a cell keeps the count of fields and so `formatted` true: the
// last attribute overwritten leaves an unformatted screen, as a display
// has it.
void set_field_attribute(Screen3270 *s, int32_t at, uint8_t attribute);
void set_character(Screen3270 *s, int32_t at, uint8_t c);
// The first attribute cell in [from, end), or `end`; the lowest attribute
// cell, or -1 on a screen without one.
int32_t next_attribute(const Screen3270 *s, int32_t from, int32_t end);
int32_t first_attribute(const Screen3270 *s);
// The address of the field attribute governing the cell (searching
// backwards, wrapping); -1 on an unformatted screen.
int32_t field_attribute_of(const Screen3270 *s, int32_t address);
// First character position of the first unprotected field whose attribute
// lies at `from` or after it (wrapping once around) and is not followed by
// another attribute; -1 when there is none.
int32_t next_unprotected(const Screen3270 *s, int32_t from);
void erase_all_unprotected(Screen3270 *s);
int32_t do_tab(Screen3270 *s);
int32_t do_backtab(Screen3270 *s);
int32_t do_home(Screen3270 *s);
// 0, or 1 when the cursor is on an attribute or in a protected field.
int32_t do_eeof(QLNK *link, Screen3270 *s);

// Writes a report line to the owning session's log, with one value.
void report_3270(const QLNK *link, const char *format, int64_t value = 0);
void report_3270(const QLNK *link, const char *format, const char *value);

// The orders of a Write, at the write address; pairs are whole.
int32_t int_sba(const uint8_t *two);
void int_start_field(Screen3270 *s, uint8_t attribute);
void int_start_field_ext(Screen3270 *s, const uint8_t *pairs, int32_t count);
void mf_attr(const QLNK *link, Screen3270 *s, const uint8_t *pairs, int32_t count);
void program_tab(Screen3270 *s);
void repeat_to(Screen3270 *s, int32_t to, uint8_t c);
void erase_unprotected_to(Screen3270 *s, int32_t to);

// Decoders of inbound data; the record is the screen's record buffer.
void decode_3270(AMCB *amcb, QLNK *link, int32_t length);
void decode_write(AMCB *amcb, QLNK *link, const uint8_t *bytes, int32_t length);

// Outbound records, each written on the link's script connection.
int32_t send_mf(AMCB *amcb, QLNK *link, uint8_t aid);
int32_t send_all_fields(AMCB *amcb, QLNK *link);
int32_t send_pa(AMCB *amcb, QLNK *link, uint8_t aid);
int32_t send_attn(AMCB *amcb, QLNK *link);
int32_t send_mf_all(int32_t argument);
// Appends to the send buffer doubling 0xFF; false when it would not fit.
bool put_outbound(Screen3270 *s, int32_t *length, const uint8_t *bytes, int32_t count);

// Reads and decodes host data: flags bit 0 on entry skips the wait; on
// return bit 1 tells that the screen changed, bit 2 that nothing arrived
// within the wait.
int32_t rd3270(AMCB *amcb, QLNK *link, SocketElement *element, int32_t timeout_ms, void *unused, int32_t *flags);
// Telnet bytes of one receive through the parser; answers are written at once.
int32_t parse_telnet(AMCB *amcb, QLNK *link, SocketElement *element, const uint8_t *bytes, int32_t count,
                     int32_t *records);

// Types a script's text (decoded already): 0, 1 when a 3270 input error
// stopped the typing, or a socket failure.
int32_t type_3270(AMCB *amcb, QLNK *link, const char *text);

}  // namespace zyn::rlink

// The script terminal's open, typing and read on a 3270 connection; the
// read's time-out in seconds as the line terminal's.
extern "C" {
int32_t tn3270_open(zyn::rlink::ScriptContext *context);
int32_t tn3270_type(zyn::rlink::ScriptContext *context, const char *text);
int32_t tn3270_read(zyn::rlink::ScriptContext *context, int32_t timeout, int32_t *timed_out);
}
