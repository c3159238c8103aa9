// Limits on a server's answer, checked on its bytes as they arrive: neon
// hands every block of a body to its readers before its XML parser or the
// caller sees it, so an answer too large, or a multistatus answer nested
// deeper than a listing ever is (neon's parser pays for each element with a
// walk up to the root), ends the exchange before any of that work is done.
// The shape is read as a tokenizer would, not parsed: what it lets through
// is still parsed, and refused there when it is no XML.
#include <ne_request.h>
#include <string.h>

#include "webcoll_internal.h"

namespace zyn::webcoll {
namespace {

enum State {
  kText,        // character data
  kOpen,        // after "<"
  kStartName,   // a start tag's name
  kInTag,       // a start tag's attributes
  kQuoted,      // an attribute value
  kSlash,       // "/" inside a start tag
  kEndName,     // an end tag
  kBang,        // after "<!"
  kBangDash,    // after "<!-"
  kCDataOpen,   // within "<![CDATA["
  kComment,     // "<!--" ... "-->"
  kCData,       // "<![CDATA[" ... "]]>"
  kPi,          // "<?" ... "?>"
  kRefused,
};

constexpr char kCDataStart[] = "[CDATA[";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool named(const XmlShape &s, const char *what) {
  return s.name_length == strlen(what) && memcmp(s.name, what, s.name_length) == 0;
}

// Each answer of the exchange (neon sends a request again after a
// challenge) is read from its start; only a multistatus one has a shape.
int accept(void *userdata, ne_request *, const ne_status *status) {
  auto *limits = static_cast<AnswerLimits *>(userdata);
  limits->bytes = 0;
  limits->shape = XmlShape{};
  limits->multistatus = limits->xml && status && status->code == 207;
  return !(limits->bulk && status && status->klass == 2);
}

int reader(void *userdata, const char *block, size_t length) {
  auto *limits = static_cast<AnswerLimits *>(userdata);
  limits->bytes += length;
  if (limits->bytes > kAnswerBytes || (limits->multistatus && !limits->shape.accepts(block, length))) {
    limits->refused = true;
    return -1;
  }
  return 0;
}

}  // namespace

void limit_answer(ne_request *req, AnswerLimits *limits) { ne_add_response_body_reader(req, accept, reader, limits); }

// Local names only: a prefix is dropped at its colon.
void XmlShape::name_char(char c) {
  if (c == ':') {
    name_length = 0;
    return;
  }
  if (name_length < sizeof name) name[name_length] = c;
  ++name_length;
}

bool XmlShape::open_element() {
  if (++depth >= kDeepest) return false;
  // neon reads a response's href only as a child of a response of the root.
  if (depth == 2 && named(*this, "response")) {
    in_response = true;
    hrefs = 0;
  } else if (depth == 3 && in_response && named(*this, "href")) {
    // neon takes each href of a response as the start of another
    // response, and loses what it made for the one before.
    if (++hrefs > 1) return false;
    in_href = true;
    href_bytes = 0;
  }
  return true;
}

bool XmlShape::close_element() {
  if (depth == 0) return false;
  if (depth == 3) in_href = false;
  if (depth == 2) in_response = false;
  --depth;
  return true;
}

bool XmlShape::text() {
  // neon keeps an href's first 2 KB and drops what does not fit: a longer
  // one would come out spliced.
  return !in_href || ++href_bytes < kLongestHref;
}

bool XmlShape::accepts(const char *bytes, size_t length) {
  for (size_t i = 0; i < length && state != kRefused; ++i) {
    const char c = bytes[i];
    bool ok = c != '\0';  // no UTF-8 document holds one; UTF-16 and UTF-32 ones do
    switch (state) {
      case kText:
        if (c == '<') state = kOpen;
        else ok = ok && text();
        break;
      case kOpen:
        name_length = 0;
        if (c == '/') state = kEndName;
        else if (c == '?') state = kPi, run = 0;
        else if (c == '!') state = kBang, run = 0;
        else name_char(c), state = kStartName;
        break;
      case kStartName:
        if (is_blank(c)) state = kInTag;
        else if (c == '/') state = kSlash;
        else if (c == '>') ok = ok && open_element(), state = kText;
        else name_char(c);
        break;
      case kInTag:
        if (c == '"' || c == '\'') quote = c, state = kQuoted;
        else if (c == '/') state = kSlash;
        else if (c == '>') ok = ok && open_element(), state = kText;
        break;
      case kQuoted:
        if (c == quote) state = kInTag;
        break;
      case kSlash:
        if (c == '>') ok = ok && open_element() && close_element(), state = kText;
        else state = kInTag;
        break;
      case kEndName:
        if (c == '>') ok = ok && close_element(), state = kText;
        break;
      case kBang:
        // Comments and CDATA only: a DOCTYPE (entities) has no place in an answer.
        if (c == '-') state = kBangDash;
        else if (c == '[') state = kCDataOpen, run = 1;
        else ok = false;
        break;
      case kBangDash:
        if (c == '-') state = kComment, run = 0;
        else ok = false;
        break;
      case kCDataOpen:
        if (c != kCDataStart[run]) ok = false;
        else if (++run == sizeof kCDataStart - 1) state = kCData, run = 0;
        break;
      case kComment:
        if (c == '>' && run >= 2) state = kText;
        else run = c == '-' ? run + 1 : 0;
        break;
      case kCData:
        if (c == '>' && run >= 2) state = kText;
        else run = c == ']' ? run + 1 : 0;
        ok = ok && text();
        break;
      case kPi:
        if (c == '>' && run) state = kText;
        else run = c == '?';
        break;
    }
    if (!ok) state = kRefused;
  }
  return state != kRefused;
}

}  // namespace zyn::webcoll
