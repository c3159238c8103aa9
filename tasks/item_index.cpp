// The item registry's index: a hash table by name, each name with its items
// oldest first (stamped with the order they came) and the count of other
// names that begin with it, and the names in order for the rest.
#include "item_index.h"

#include <cstring>

namespace zyn::tasks {

namespace {

std::string_view name_of(const RegistryItem *item) {
  return {item->name, static_cast<size_t>(item->name_length)};
}

// The first bytes of a text (at most eight) as a word, zero-padded, and
// the mask of those bytes; the same layout on every byte order.
uint64_t head_word(const char *text, size_t length) {
  uint64_t word = 0;
  memcpy(&word, text, length < 8 ? length : 8);
  return word;
}
uint64_t head_mask(size_t length) {
  static const char ones[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  return head_word(ones, length);
}

}  // namespace

ItemIndex::Small ItemIndex::small_entry(RegistryItem *item) {
  const auto length = static_cast<size_t>(item->name_length);
  return {head_word(item->name, length), head_mask(length), static_cast<uint32_t>(length), item};
}

// The array again from the list (newest first), without the item about to leave.
void ItemIndex::rebuild_small(const RegistryItem *leaving) {
  small_.clear();
  for (RegistryItem *it = head_->next; it != head_; it = it->next)
    if (it != leaving) small_.push_back(small_entry(it));
}

void ItemIndex::follow(RegistryItem *head) {
  if (head_ == head && !(head->next == head && !by_name_.empty())) return;
  by_name_.clear();
  names_.clear();
  small_.clear();
  count_ = 0;
  head_ = head;
  // The list runs newest first: the oldest is stamped first.
  for (RegistryItem *it = head->previous; it != head; it = it->previous) add(it);
}

// Counts a name that came (+1) or went (-1) on every shorter name it
// begins with.
void ItemIndex::count_on_beginnings(std::string_view name, int64_t change) {
  for (size_t n = 0; n < name.size(); ++n) {
    auto found = by_name_.find(name.substr(0, n));
    if (found != by_name_.end()) found->second.extended_by += static_cast<uint64_t>(change);
  }
}

void ItemIndex::add(RegistryItem *item) {
  const std::string_view name = name_of(item);
  auto found = by_name_.find(name);
  if (found == by_name_.end()) {
    found = by_name_.emplace(std::string(name), Named{}).first;
    auto at = names_.emplace(name).first;
    for (++at; at != names_.end() && at->starts_with(name); ++at) ++found->second.extended_by;
    count_on_beginnings(name, 1);
  }
  found->second.items.emplace_back(next_++, item);
  if (++count_ <= kSmall) {
    small_.insert(small_.begin(), small_entry(item));
  } else {
    small_.clear();
  }
}

void ItemIndex::remove(RegistryItem *item) {
  const std::string_view name = name_of(item);
  auto found = by_name_.find(name);
  if (found == by_name_.end()) return;
  auto &items = found->second.items;
  for (auto it = items.begin(); it != items.end(); ++it)
    if (it->second == item) {
      items.erase(it);
      break;
    }
  if (count_-- <= kSmall) {
    for (auto it = small_.begin(); it != small_.end(); ++it)
      if (it->item == item) {
        small_.erase(it);
        break;
      }
  } else if (count_ == kSmall) {
    rebuild_small(item);
  }
  if (!items.empty()) return;
  by_name_.erase(found);
  names_.erase(names_.find(name));
  count_on_beginnings(name, -1);
}

const std::pair<uint64_t, RegistryItem *> *ItemIndex::newest_named(std::string_view name) const {
  auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : &found->second.items.back();
}

RegistryItem *ItemIndex::newest_beginning_with(std::string_view prefix) const {
  if (prefix.empty()) return head_ && head_->next != head_ ? head_->next : nullptr;
  if (count_ <= kSmall) {
    const uint64_t mask = head_mask(prefix.size());
    const uint64_t key = head_word(prefix.data(), prefix.size());
    for (const Small &e : small_)
      if ((e.head & mask) == key && e.length >= prefix.size() &&
          (prefix.size() <= 8 || memcmp(e.item->name + 8, prefix.data() + 8, prefix.size() - 8) == 0))
        return e.item;
    return nullptr;
  }
  auto found = by_name_.find(prefix);
  if (found != by_name_.end() && found->second.extended_by == 0) return found->second.items.back().second;
  const std::pair<uint64_t, RegistryItem *> *newest = nullptr;
  for (auto it = names_.lower_bound(prefix); it != names_.end() && it->starts_with(prefix); ++it) {
    const auto *entry = newest_named(*it);
    if (!newest || entry->first > newest->first) newest = entry;
  }
  return newest ? newest->second : nullptr;
}

RegistryItem *ItemIndex::newest_beginning_of(std::string_view text) const {
  if (count_ <= kSmall) {
    const uint64_t key = head_word(text.data(), text.size());
    for (const Small &e : small_)
      if (e.length <= text.size() && (key & e.mask) == e.head &&
          (e.length <= 8 || memcmp(e.item->name + 8, text.data() + 8, e.length - 8) == 0))
        return e.item;
    return nullptr;
  }
  const std::pair<uint64_t, RegistryItem *> *newest = nullptr;
  for (size_t n = 0; n <= text.size(); ++n) {
    const auto *entry = newest_named(text.substr(0, n));
    if (entry && (!newest || entry->first > newest->first)) newest = entry;
  }
  return newest ? newest->second : nullptr;
}

}  // namespace zyn::tasks
