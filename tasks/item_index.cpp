// The item registry's index: a tree by name, each name with its items
// oldest first and stamped with the order they came in.
#include "item_index.h"


namespace zyn::tasks {

namespace {

std::string_view name_of(const RegistryItem *item) {
  return {item->name, static_cast<size_t>(item->name_length)};
}

}  // namespace

void ItemIndex::follow(RegistryItem *head) {
  if (head_ == head && !(head->next == head && !by_name_.empty())) return;
  by_name_.clear();
  head_ = head;
  // The list runs newest first: the oldest is stamped first.
  for (RegistryItem *it = head->previous; it != head; it = it->previous) add(it);
}

void ItemIndex::add(RegistryItem *item) {
  auto found = by_name_.find(name_of(item));
  if (found == by_name_.end()) found = by_name_.emplace(std::string(name_of(item)), Entries{}).first;
  found->second.emplace_back(next_++, item);
}

void ItemIndex::remove(RegistryItem *item) {
  auto found = by_name_.find(name_of(item));
  if (found == by_name_.end()) return;
  Entries &entries = found->second;
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (it->second == item) {
      entries.erase(it);
      break;
    }
  if (entries.empty()) by_name_.erase(found);
}

RegistryItem *ItemIndex::newest_beginning_with(std::string_view prefix) const {
  if (prefix.empty()) return head_ && head_->next != head_ ? head_->next : nullptr;
  const std::pair<uint64_t, RegistryItem *> *newest = nullptr;
  for (auto it = by_name_.lower_bound(prefix); it != by_name_.end() && it->first.starts_with(prefix); ++it)
    if (!newest || it->second.back().first > newest->first) newest = &it->second.back();
  return newest ? newest->second : nullptr;
}

RegistryItem *ItemIndex::newest_beginning_of(std::string_view text) const {
  const std::pair<uint64_t, RegistryItem *> *newest = nullptr;
  for (size_t n = 0; n <= text.size(); ++n) {
    auto it = by_name_.find(text.substr(0, n));
    if (it != by_name_.end() && (!newest || it->second.back().first > newest->first)) newest = &it->second.back();
  }
  return newest ? newest->second : nullptr;
}

}  // namespace zyn::tasks
