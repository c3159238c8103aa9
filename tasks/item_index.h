// The item registry's index: the registry's items by name, so that finding
// the newest item whose name begins with a text (or is the beginning of
// one) costs a tree search instead of a walk of every item. The circular
// list stays the registry's order for walks; the index follows it and is
// rebuilt from it when the list belongs to another block or was emptied
// behind its back (a block made afresh).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tasks_items.h"

namespace zyn::tasks {

class ItemIndex {
 public:
  // Makes the index follow the list at `head` (first when it changed).
  void follow(RegistryItem *head);
  void add(RegistryItem *item);
  void remove(RegistryItem *item);
  // The newest item whose name begins with `prefix`.
  RegistryItem *newest_beginning_with(std::string_view prefix) const;
  // The newest item whose whole name is the beginning of `text`.
  RegistryItem *newest_beginning_of(std::string_view text) const;

 private:
  using Entries = std::vector<std::pair<uint64_t, RegistryItem *>>;  // oldest first
  std::map<std::string, Entries, std::less<>> by_name_;
  RegistryItem *head_ = nullptr;
  uint64_t next_ = 0;
};

}  // namespace zyn::tasks
