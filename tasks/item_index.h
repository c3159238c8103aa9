// The item registry's index: the registry's items by name, so that finding
// the newest item whose name begins with a text (or is the beginning of
// one) costs hash lookups (a tree search when several names begin with
// it) instead of a walk of every item. The circular
// list stays the registry's order for walks; the index follows it and is
// rebuilt from it when the list belongs to another block or was emptied
// behind its back (a block made afresh). A registry of a few items is
// searched in a small array of the names' first eight bytes instead, newest
// first: there a scan costs less than hashing the name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tasks_items.h"

namespace zyn::tasks {

class ItemIndex {
 public:
  ItemIndex() = default;
  ItemIndex(const ItemIndex &) = delete;
  ItemIndex &operator=(const ItemIndex &) = delete;
  ~ItemIndex() { clear(); }
  // Makes the index follow the list at `head` (first when it changed).
  void follow(RegistryItem *head);
  void add(RegistryItem *item);
  void remove(RegistryItem *item);
  // The newest item whose name begins with `prefix`.
  RegistryItem *newest_beginning_with(std::string_view prefix) const;
  // The newest item whose whole name is the beginning of `text`.
  RegistryItem *newest_beginning_of(std::string_view text) const;

 private:
  // A small registry's item: its name's first eight bytes (zero-padded)
  // and the mask of those that are the name's.
  struct Small {
    uint64_t head;
    uint64_t mask;
    uint32_t length;
    RegistryItem *item;
  };
  static constexpr size_t kSmall = 16;
  struct Named {
    std::vector<std::pair<uint64_t, RegistryItem *>> items;  // oldest first
  };
  // A name in the hash table (open addressing, probed linearly, at most
  // half full): what a lookup needs is in the slot and the newest item, so
  // that a name no other name begins with costs the slot and the item. The
  // hash's top bit says that other names begin with this one; what only
  // additions and deletions need lies in a parallel table.
  static constexpr uint64_t kExtended = uint64_t{1} << 63;
  struct Slot {
    uint64_t hash;          // 0: the slot is empty
    RegistryItem *newest;   // the newest item of the name
  };
  struct Extra {
    uint64_t extended_by;   // how many other names begin with this one
    Named *named;
  };
  static constexpr size_t kNone = SIZE_MAX;
  std::vector<Slot> slots_;
  std::vector<Extra> extras_;
  size_t names_count_ = 0;
  // The names in order, for a text that begins several names or none.
  std::set<std::string, std::less<>> names_;
  RegistryItem *head_ = nullptr;
  uint64_t next_ = 0;
  size_t count_ = 0;
  std::vector<Small> small_;  // newest first, while count_ <= kSmall

  static Small small_entry(RegistryItem *item);
  void rebuild_small(const RegistryItem *leaving);
  void clear();

  static uint64_t hash_of(std::string_view name);
  size_t find(std::string_view name) const;  // the slot's index, or kNone
  size_t insert(std::string_view name);
  void erase(size_t slot);
  void grow();
  void count_extension(size_t slot, int64_t change);

  const std::pair<uint64_t, RegistryItem *> *newest_named(std::string_view name) const;
  void count_on_beginnings(std::string_view name, int64_t change);
};

}  // namespace zyn::tasks
