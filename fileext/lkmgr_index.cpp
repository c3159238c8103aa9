// The lock manager's node index: hash tables by path and by file identity.
#include "lkmgr_index.h"

#include <algorithm>

namespace zyn::fileext {

namespace {

// The view borrows the node's own bytes. by_path_ keeps such views as keys, so the path must
// neither change nor be freed until remove has taken the node out.
std::string_view path_of(const ResourceNode *node) { return {node->path, node->path_length}; }

}  // namespace

void NodeIndex::add(ResourceNode *node) {
  const Identity identity{node->device, node->inode};
  // The identity is kept as filed, because the node's device and inode can change before settle
  // runs.
  keys_.emplace(node, Keys{next_sequence_++, identity});
  by_path_.emplace(path_of(node), node);
  if (identity == Identity{0, 0})
    unsettled_.insert(node);
  else
    by_identity_.emplace(identity, node);
}

void NodeIndex::unfile_identity(ResourceNode *node, const Identity &identity) {
  if (identity == Identity{0, 0}) {
    unsettled_.erase(node);
    return;
  }
  // Several nodes can share one identity, so only the entry holding this very node is erased.
  auto [first, last] = by_identity_.equal_range(identity);
  for (auto it = first; it != last; ++it)
    if (it->second == node) {
      by_identity_.erase(it);
      return;
    }
}

void NodeIndex::remove(ResourceNode *node) {
  auto keys = keys_.find(node);
  if (keys == keys_.end()) return;
  // Looks under the filed identity, since the node's current fields may no longer match its entry.
  unfile_identity(node, keys->second.identity);
  auto [first, last] = by_path_.equal_range(path_of(node));
  for (auto it = first; it != last; ++it)
    if (it->second == node) {
      by_path_.erase(it);
      break;
    }
  keys_.erase(keys);
}

void NodeIndex::candidates(std::string_view path, bool examined, uint64_t device, uint64_t inode,
                           std::vector<ResourceNode *> *out) const {
  out->clear();
  auto [first, last] = by_path_.equal_range(path);
  for (auto it = first; it != last; ++it) out->push_back(it->second);
  if (examined) {
    auto [id_first, id_last] = by_identity_.equal_range(Identity{device, inode});
    for (auto it = id_first; it != id_last; ++it) out->push_back(it->second);
  }
  out->insert(out->end(), unsettled_.begin(), unsettled_.end());
  // Sequences are unique per node, so sorting also brings duplicates together for unique. A node
  // found by path and by identity gives, say, sequences 7, 4, 7, sorted to 7, 7, 4 and cut to 7,
  // 4.
  std::sort(out->begin(), out->end(), [this](ResourceNode *a, ResourceNode *b) {
    return keys_.at(a).sequence > keys_.at(b).sequence;
  });
  out->erase(std::unique(out->begin(), out->end()), out->end());
}

void NodeIndex::settle(ResourceNode *node) {
  auto keys = keys_.find(node);
  if (keys == keys_.end()) return;
  const Identity now{node->device, node->inode};
  if (now == keys->second.identity) return;
  // The new entry goes in before the old one is taken out, so a failed insertion leaves the node
  // findable.
  if (now == Identity{0, 0})
    unsettled_.insert(node);
  else
    by_identity_.emplace(now, node);
  unfile_identity(node, keys->second.identity);
  keys->second.identity = now;
}

}  // namespace zyn::fileext
