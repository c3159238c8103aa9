// The lock manager's index of its file nodes, so that a request finds its
// node without walking (and locking) every node the instance holds: by
// path bytes, by device and inode, and a short list of the nodes made for a
// path that could not be examined, whose identity the open that creates the
// file fills in later under the node's own mutex. Every operation runs
// under the manager mutex; the final comparison stays with the caller,
// under the candidate's node mutex.
#pragma once
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fileext_lkmgr.h"

namespace zyn::fileext {

class NodeIndex {
 public:
  // Adds a node (its path and identity as made).
  void add(ResourceNode *node);
  // Takes a node out before it is freed or kept as a spare.
  void remove(ResourceNode *node);
  // The nodes that may stand for the file (by path, by identity when the
  // path was examined, and every node whose identity is not settled),
  // newest first.
  void candidates(std::string_view path, bool examined, uint64_t device, uint64_t inode,
                  std::vector<ResourceNode *> *out) const;
  // Files the node under the identity it has now. The caller holds the
  // node's mutex (the identity changes under it).
  void settle(ResourceNode *node);

 private:
  struct Identity {
    uint64_t device;
    uint64_t inode;
    bool operator==(const Identity &) const = default;
  };
  struct IdentityHash {
    size_t operator()(const Identity &id) const { return std::hash<uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device); }
  };
  struct Keys {
    uint64_t sequence;  // newer nodes have larger ones
    Identity identity;  // as filed; {0, 0}: not settled
  };
  std::unordered_multimap<std::string_view, ResourceNode *> by_path_;
  std::unordered_multimap<Identity, ResourceNode *, IdentityHash> by_identity_;
  std::unordered_set<ResourceNode *> unsettled_;
  std::unordered_map<ResourceNode *, Keys> keys_;
  uint64_t next_sequence_ = 0;

  void unfile_identity(ResourceNode *node, const Identity &identity);
};

// The index of an instance (kept in the instance's block).
NodeIndex *node_index(LkmgrExtension *lm);

}  // namespace zyn::fileext
