// ZYNCORVA's actions that make the run-time deliverables do their job, for
// an operator trying an installation (README) and the tests that run the
// same command lines:
//
//   transcode       converts a Latin-1 sample to UTF-8 through the
//                   supervisor's transcoder, which loads the transcoding
//                   module for it: "NOTE: ZYNCORVA transcoded Latin-1 to
//                   UTF-8 through <module>: <text>.";
//   fxfil=<file>    reads the host file's lines through the file extension
//                   fxfil: one "NOTE: ZYNCORVA fxfil record <n>: <text>."
//                   per line (the first 20), then "NOTE: ZYNCORVA read <n>
//                   records through fxfil.";
//   library=<path>  assigns the library at <path> (a folder, or a WebDAV
//                   URL) as OPERLIB with the library options that the
//                   environment variable ZYNCORVA_LIBOPTS holds (WEBDAV,
//                   USER, PASSWORD ...: kept out of the command line) and
//                   lists its members: "NOTE: ZYNCORVA OPERLIB member
//                   <name> <type>." each, then "NOTE: ZYNCORVA OPERLIB
//                   holds <n> members.".
#include "deliverable_actions.h"

#include "action_lines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base_gcb.h"
#include "fileext_fxfil_open.h"
#include "libio_libraries.h"
#include "libio_records.h"
#include "libio_services.h"
#include "option_tokens.h"
#include "qkrn.h"
#include "rc.h"
#include "rc_fxfil.h"
#include "rc_libio.h"
#include "tasks_services.h"
#include "util_transcoding.h"

namespace zyn::zyncorva {
namespace {

using Log = ActionLog;

constexpr int32_t kTranscodingDestination = 21;
constexpr int kRecordsShown = 20;
constexpr int32_t kOptionTokens = 64;

void transcode(Log log) {
  static const char kSample[] = "Gr\xFC\xDF Gott, caf\xE9";
  Transcoder t{};
  t.from = kEncLatin1;
  t.to = kEncUtf8;
  t.substitution = '?';
  char out[64] = {};
  int64_t room = sizeof out - 1;
  const int32_t rc = vztxtr(&t, kSample, static_cast<int64_t>(sizeof kSample - 1), out, &room);
  if (rc != 0) {
    action_failed(log, "could not transcode Latin-1 to UTF-8", rc);
    return;
  }
  if (room < 0) {
    action_failed(log, "could not transcode Latin-1 to UTF-8: the text did not fit");
    return;
  }
  const GCB *g = v_global_gcb_anchor;
  std::string module(g->dest_names[kTranscodingDestination], 8);
  module.erase(module.find_last_not_of(' ') + 1);
  action_line(log, "NOTE: ZYNCORVA transcoded Latin-1 to UTF-8 through " + module + ": " +
                std::string(out, static_cast<size_t>(room)) + ".");
}

void read_with_fxfil(const char *path, Log log) {
  TKHandle *h = v_global_gcb_anchor->tk_handle;
  TKInstance *instance = h && h->load_extension ? h->load_extension(h, U"fxfil", 5, nullptr) : nullptr;
  if (!instance) {
    action_failed(log, "could not load the file extension fxfil");
    return;
  }
  auto *fx = reinterpret_cast<FxfilExtension *>(instance);
  // The kernel's text is UTF-32; the path's bytes are taken one by one.
  std::u32string name;
  for (const char *c = path; *c; ++c) name.push_back(static_cast<unsigned char>(*c));
  FxfilOpenOptions o{};
  o.mode = FXFIL_MODE_INPUT;
  o.buffered = 1;
  o.record_length = 4096;
  o.record_format = FXFIL_RECFM_VARIABLE;
  o.session_encoding = kEncLatin1;
  TKStatus status = TK_OK;
  FxfilFile *f = fx->fxfilopen(fx, name.data(), static_cast<int64_t>(name.size()), &o, nullptr, nullptr, nullptr,
                               &status);
  if (!f) {
    action_failed(log, "could not open " + std::string(path) + " through fxfil", status);
    instance->release(instance);
    return;
  }
  int records = 0;
  for (;;) {
    void *data = nullptr;
    int64_t length = 0;
    status = f->read(f, &data, &length, nullptr, nullptr);
    if (status != TK_OK) break;
    if (++records <= kRecordsShown)
      action_line(log, "NOTE: ZYNCORVA fxfil record " + std::to_string(records) + ": " +
                    std::string(static_cast<const char *>(data), static_cast<size_t>(length)) + ".");
  }
  if (status != TK_OK && !rc_same(status, FXFIL_E_END))
    action_failed(log, "could not read " + std::string(path) + " through fxfil", status);
  f->close(f);
  instance->release(instance);
  action_line(log, "NOTE: ZYNCORVA read " + std::to_string(records) + " records through fxfil.");
}

// A library's location as a line shows it: the user and password a URL
// may carry ("http://user:password@host/...") never show.
std::string shown_location(const char *path) {
  std::string text(path);
  const size_t scheme = text.find("://");
  if (scheme == std::string::npos) return text;
  const size_t host = scheme + 3;
  const size_t at = text.find('@', host);
  if (at != std::string::npos && at < text.find('/', host)) text.replace(host, at - host, "...");
  return text;
}

// The options of ZYNCORVA_LIBOPTS, parsed as the library statement's are.
int32_t library_options(LibraryNameEntry *entry, vc_libopts **options) {
  const char *text = getenv("ZYNCORVA_LIBOPTS");
  if (!text || !*text) return 0;
  StatementToken tokens[kOptionTokens] = {};
  OptionTokenSource source{};
  if (!option_tokens(text, static_cast<int32_t>(strlen(text)), tokens, kOptionTokens, &source))
    return RC_INVALID_VALUE;
  LibraryOptionBag bag{&source, option_first(&source)};
  for (int k = 0; k < kOptionTokens && bag.current && bag.current->kind != kTokenEndOfInput; ++k) {
    int32_t count = 0;
    if (const int32_t rc = wclpars(entry, &bag, &count, options)) return rc;
    if (count == 0) return RC_INVALID_VALUE;  // a word no library option takes
    for (int32_t n = 0; n < count && bag.current; ++n) bag.current = option_next(&source, bag.current, 0);
  }
  return 0;
}

void list_library(const char *path, Log log) {
  LibraryNameEntry entry{};
  memcpy(entry.lib_name, "OPERLIB ", 8);
  entry.owner = wtselfo();
  vc_libopts *options = nullptr;
  if (const int32_t rc = library_options(&entry, &options)) {
    wclpfre(options);
    action_failed(log, "could not read the library options of ZYNCORVA_LIBOPTS", rc);
    return;
  }
  const char *at = path;
  int32_t length = static_cast<int32_t>(strlen(path));
  uint32_t flags = 0;
  const int32_t assigned = wclasgn(&entry, "ZYNE7   ", &at, &length, options, &flags);
  wclpfre(options);
  if (assigned < 0 || !entry.pdi) {
    action_failed(log, "could not assign OPERLIB to " + shown_location(path), assigned);
    return;
  }
  VC_DIR *dir = nullptr;
  int members = 0;
  if (const int32_t rc = wcdopen(&dir, &entry, nullptr); rc < 0 || !dir) {
    action_failed(log, "could not list OPERLIB at " + shown_location(path), rc);
  } else {
    for (;;) {
      MemberListEntry e{};
      char type[9] = {};
      const int32_t rc = wcdread(dir, &e, type, nullptr);
      if (rc_same(rc, RC_NO_SUBSTITUTION)) break;
      if (rc < 0) {
        action_failed(log, "could not list OPERLIB at " + shown_location(path) + " to its end", rc);
        break;
      }
      std::string kind(type, 8);
      kind.erase(kind.find_last_not_of(' ') + 1);
      ++members;
      action_line(log, "NOTE: ZYNCORVA OPERLIB member " + std::string(e.name, static_cast<size_t>(e.name_len)) + " " +
                    kind + ".");
    }
    wcdclos(dir, 0);
    action_line(log, "NOTE: ZYNCORVA OPERLIB holds " + std::to_string(members) + " members.");
  }
  wcldasn(&entry);
}

}  // namespace

bool run_deliverable_action(const char *what, void (*log)(const char *format, ...)) {
  if (strcmp(what, "transcode") == 0) {
    transcode(log);
    return true;
  }
  if (strncmp(what, "fxfil=", 6) == 0) {
    read_with_fxfil(what + 6, log);
    return true;
  }
  if (strncmp(what, "library=", 8) == 0) {
    list_library(what + 8, log);
    return true;
  }
  return false;
}

}  // namespace zyn::zyncorva
