// The tree of files this process holds through the older lock services,
// rooted in hx_state's lock_tree: one node per file, ordered by device then
// inode (lower left, equal or higher right).
//
// Inode numbers of files made one after another tend to rise, which would
// turn a plain search tree into a list that every lookup walks. The tree is
// therefore a treap: each node's priority is a hash of its key, and a node
// sits above every node of lower priority, which keeps the expected depth
// logarithmic in any key order, without a field for balance in the node.
#include <cstdint>

#include "extio_host.h"
#include "extio_services.h"
#include "system_storage.h"

using namespace zyn::extio;

namespace {

HxIntralock *&root() { return reinterpret_cast<HxIntralock *&>(hx_host_state()->lock_tree); }

// Negative, 0 or positive as (dev, ino) orders before, with or after the
// node: the 16 bytes dev then ino as unsigned big-endian numbers.
int compare(uint64_t dev, uint64_t ino, const HxIntralock *n) {
  if (dev != n->dev) return dev < n->dev ? -1 : 1;
  if (ino != n->ino) return ino < n->ino ? -1 : 1;
  return 0;
}

uint64_t priority(const HxIntralock *n) {
  uint64_t z = n->dev * 0x9E3779B97F4A7C15ull ^ n->ino;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The link that points to the node: its parent's left or right, or the root.
HxIntralock *&link_to(HxIntralock *n) {
  if (!n->parent) return root();
  return n->parent->left == n ? n->parent->left : n->parent->right;
}

// Turns the tree at the node's parent so that the node takes its place.
void rotate_up(HxIntralock *n) {
  HxIntralock *p = n->parent;
  HxIntralock *&slot = link_to(p);
  if (p->left == n) {
    p->left = n->right;
    if (n->right) n->right->parent = p;
    n->right = p;
  } else {
    p->right = n->left;
    if (n->left) n->left->parent = p;
    n->left = p;
  }
  slot = n;
  n->parent = p->parent;
  p->parent = n;
}

void insert(HxIntralock *n) {
  HxIntralock *parent = nullptr;
  HxIntralock **place = &root();
  while (*place) {
    parent = *place;
    place = compare(n->dev, n->ino, parent) < 0 ? &parent->left : &parent->right;
  }
  n->parent = parent;
  n->left = n->right = nullptr;
  *place = n;
  const uint64_t mine = priority(n);
  while (n->parent && priority(n->parent) < mine) rotate_up(n);
}

// Takes the node out: turned down below its children until it has at most
// one, which then takes its place.
void detach_node(HxIntralock *n) {
  while (n->left && n->right) rotate_up(priority(n->left) > priority(n->right) ? n->left : n->right);
  HxIntralock *child = n->left ? n->left : n->right;
  link_to(n) = child;
  if (child) child->parent = n->parent;
  n->parent = n->left = n->right = nullptr;
}

}  // namespace

extern "C" {

int32_t hx_find_intralock(uint64_t dev, uint64_t ino, HxIntralock **node) {
  HxIntralock *n = root();
  while (n) {
    const int c = compare(dev, ino, n);
    if (c == 0) break;
    n = c < 0 ? n->left : n->right;
  }
  if (node) *node = n;
  return n ? 0 : -1;
}

int32_t hx_add_intralock(uint64_t dev, uint64_t ino, uint32_t flags, HxIntralock **node) {
  auto *n = static_cast<HxIntralock *>(system_alloc(sizeof(HxIntralock)));
  if (node) *node = n;
  if (!n) return -1;
  n->flags = flags;
  n->count = 1;
  n->dev = dev;
  n->ino = ino;
  insert(n);
  return 0;
}

void hx_rm_intralock(HxIntralock **node) {
  if (!node || !*node) return;
  detach_node(*node);
  system_free(*node, sizeof(HxIntralock));
  *node = nullptr;
}

}  // extern "C"
