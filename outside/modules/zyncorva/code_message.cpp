// The text of a return code's message (see code_message.h).
#include "code_message.h"
#include "message_fill.h"

#include <cstring>

#include "base_gcb.h"
#include "options_services.h"
#include "qkrn.h"
#include "rc.h"

namespace zyn::zyncorva {

namespace {

constexpr uint32_t kFirstKernelSet = 2040;
constexpr uint32_t kLastKernelSet = 2047;
constexpr int32_t kMostValues = 12;
constexpr uint32_t kFormatterFlags = 0x40010000;
constexpr uint64_t kStatusRoom = 512;

// The kernel's wording of one of its statuses.
std::string kernel_status_text(int32_t code) {
  TKHandle *h = v_global_gcb_anchor ? v_global_gcb_anchor->tk_handle : nullptr;
  if (!h || !h->create_formatter) return "";
  TKFormatterAttr attr{};
  attr.flags = kFormatterFlags;
  TKFormatter *f = h->create_formatter(h, &attr, nullptr, "zyncorva status formatter");
  if (!f) return "";
  char32_t text[kStatusRoom];
  uint64_t length = 0;
  std::string out;
  if (f->status_to_buf && f->status_to_buf(f, code, text, kStatusRoom, &length, nullptr) == TK_OK)
    for (uint64_t i = 0; i < length && i < kStatusRoom; ++i) out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  if (f->release) f->release(f);
  return out;
}

// The substitution values the running task's current code carries.
std::vector<std::string> substitution_values() {
  std::vector<std::string> values;
  for (int32_t i = 0; i < kMostValues; ++i) {
    const char *address = nullptr;
    int32_t length = 0;
    if (wrgtsub(nullptr, i, &address, &length) != 0 || !address || length < 0) break;
    values.emplace_back(address, static_cast<size_t>(length));
  }
  return values;
}

}  // namespace

std::string code_message(int32_t code) {
  const uint32_t set = rc_set(code);
  if (set == 0) return "";
  if (set >= kFirstKernelSet && set <= kLastKernelSet) return kernel_status_text(code);
  // The values first: reading the text must not be what they come from.
  return set_message(static_cast<int32_t>(set), static_cast<int32_t>(rc_number(code)), substitution_values());
}

std::string set_message(int32_t set, int32_t number, const std::vector<std::string> &values) {
  char *text = nullptr;  // the task's message buffer
  int32_t length = 0;
  if (wkrread(set, number, &text, &length, nullptr) != 0 || !text || length <= 0) return "";
  std::string message = filled_message(std::string(text, static_cast<size_t>(length)), values);
  message.erase(0, message.find_first_not_of(' '));
  message.erase(message.find_last_not_of(' ') + 1);
  return message;
}

}  // namespace zyn::zyncorva
