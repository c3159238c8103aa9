// The item registry's index: a hash table by name, each name with its items
// oldest first (stamped with the order they came), its newest item and the
// count of other names that begin with it, and the names in order for the
// rest.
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

void ItemIndex::clear() {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].hash) delete extras_[i].named;
  slots_.clear();
  extras_.clear();
  names_count_ = 0;
  names_.clear();
  small_.clear();
  count_ = 0;
}

void ItemIndex::follow(RegistryItem *head) {
  if (head_ == head && !(head->next == head && names_count_ != 0)) return;
  clear();
  head_ = head;
  // The list runs newest first: the oldest is stamped first.
  for (RegistryItem *it = head->previous; it != head; it = it->previous) add(it);
}

// Eight bytes at a time, multiplied and folded; never 0 (an empty slot),
// top bit clear (kExtended). The last word of a name of eight bytes or
// more is its last eight bytes.
uint64_t ItemIndex::hash_of(std::string_view name) {
  constexpr uint64_t kMultiplier = 0xBF58476D1CE4E5B9ull;
  const char *p = name.data();
  const size_t n = name.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  uint64_t word = 0;
  if (n >= 8) {
    size_t k = 0;
    for (; k + 8 < n; k += 8) {
      memcpy(&word, p + k, 8);
      h = (h ^ word) * kMultiplier;
      h ^= h >> 31;
    }
    memcpy(&word, p + n - 8, 8);
  } else {
    for (size_t k = 0; k < n; ++k) word = word << 8 | static_cast<unsigned char>(p[k]);
  }
  h = (h ^ word) * kMultiplier;
  h ^= h >> 29;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 32;
  h &= ~kExtended;
  return h + (h == 0);
}

size_t ItemIndex::find(std::string_view name) const {
  if (slots_.empty()) return kNone;
  const uint64_t h = hash_of(name);
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot &s = slots_[i];
    if ((s.hash & ~kExtended) == h) [[likely]] {
      const RegistryItem *item = s.newest;
      if (static_cast<size_t>(item->name_length) == name.size() && memcmp(item->name, name.data(), name.size()) == 0)
        return i;
    } else if (!s.hash) {
      return kNone;
    }
  }
}

void ItemIndex::grow() {
  const size_t size = slots_.size() < 32 ? 64 : 2 * slots_.size();
  std::vector<Slot> old(size, Slot{});
  std::vector<Extra> old_extras(size, Extra{});
  old.swap(slots_);
  old_extras.swap(extras_);
  const size_t mask = size - 1;
  for (size_t j = 0; j < old.size(); ++j) {
    if (!old[j].hash) continue;
    size_t i = old[j].hash & mask;
    while (slots_[i].hash) i = (i + 1) & mask;
    slots_[i] = old[j];
    extras_[i] = old_extras[j];
  }
}

// A slot for a name not in the table, its item still to be set.
size_t ItemIndex::insert(std::string_view name) {
  if (2 * (names_count_ + 1) > slots_.size()) grow();
  const uint64_t h = hash_of(name);
  const size_t mask = slots_.size() - 1;
  size_t i = h & mask;
  while (slots_[i].hash) i = (i + 1) & mask;
  ++names_count_;
  slots_[i] = Slot{h, nullptr};
  extras_[i] = Extra{0, new Named};
  return i;
}

// Empties a slot and moves back the later slots of its run that may stand
// there (their home at or before it), so that no probe stops short.
void ItemIndex::erase(size_t slot) {
  delete extras_[slot].named;
  --names_count_;
  const size_t mask = slots_.size() - 1;
  size_t hole = slot;
  for (size_t j = (hole + 1) & mask; slots_[j].hash; j = (j + 1) & mask) {
    const size_t home = slots_[j].hash & mask;
    const bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
    if (movable) {
      slots_[hole] = slots_[j];
      extras_[hole] = extras_[j];
      hole = j;
    }
  }
  slots_[hole] = Slot{};
  extras_[hole] = Extra{};
}

void ItemIndex::count_extension(size_t slot, int64_t change) {
  Extra &e = extras_[slot];
  e.extended_by += static_cast<uint64_t>(change);
  slots_[slot].hash = e.extended_by ? slots_[slot].hash | kExtended : slots_[slot].hash & ~kExtended;
}

// Counts a name that came (+1) or went (-1) on every shorter name it
// begins with.
void ItemIndex::count_on_beginnings(std::string_view name, int64_t change) {
  for (size_t n = 0; n < name.size(); ++n) {
    const size_t at = find(name.substr(0, n));
    if (at != kNone) count_extension(at, change);
  }
}

void ItemIndex::add(RegistryItem *item) {
  const std::string_view name = name_of(item);
  size_t slot = find(name);
  if (slot == kNone) {
    int64_t extended_by = 0;
    auto at = names_.emplace(name).first;
    for (++at; at != names_.end() && at->starts_with(name); ++at) ++extended_by;
    count_on_beginnings(name, 1);
    slot = insert(name);
    count_extension(slot, extended_by);
  }
  extras_[slot].named->items.emplace_back(next_++, item);
  slots_[slot].newest = item;
  if (++count_ <= kSmall) {
    small_.insert(small_.begin(), small_entry(item));
  } else {
    small_.clear();
  }
}

void ItemIndex::remove(RegistryItem *item) {
  const std::string_view name = name_of(item);
  const size_t slot = find(name);
  if (slot == kNone) return;
  auto &items = extras_[slot].named->items;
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
  if (!items.empty()) {
    slots_[slot].newest = items.back().second;
    return;
  }
  // The name's text lives in the item, which is still readable here.
  const std::string text(name);
  erase(slot);
  names_.erase(names_.find(text));
  count_on_beginnings(text, -1);
}

const std::pair<uint64_t, RegistryItem *> *ItemIndex::newest_named(std::string_view name) const {
  const size_t at = find(name);
  return at == kNone ? nullptr : &extras_[at].named->items.back();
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
  const size_t found = find(prefix);
  if (found != kNone && !(slots_[found].hash & kExtended)) return slots_[found].newest;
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
