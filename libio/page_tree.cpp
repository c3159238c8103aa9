// The page tree of a member file: an AVL tree of its buffer control blocks
// keyed by page number. Insertion and deletion record the links they follow
// in the file's `tree_path` and rebalance back up along it; a balance found
// out of range means the tree was damaged and is reported, never repaired.
// Both keep the page index beside the tree (page_index.h) in step.
#include "libio_buffers.h"
#include "page_index.h"
#include "rc_libio.h"

namespace {

WCBC **link_at(const WcTreeStep &step) { return static_cast<WCBC **>(step.link); }

void note_step(WCPF *f, int depth, WCBC **link, int32_t direction) {
  f->tree_path[depth].link = link;
  f->tree_path[depth].direction = direction;
  f->tree_path[depth].reserved = 0;
}

// Rotates the subtree at *link whose `side` (-1 left, +1 right) is two
// levels higher. Answers true when the subtree got lower (every case but a
// child in balance, which only a deletion meets).
bool rotate(WCBC **link, int32_t side) {
  WCBC *node = *link;
  WCBC *child = side < 0 ? node->left : node->right;
  if (child->balance == side || child->balance == 0) {
    const bool lower = child->balance != 0;
    if (side < 0) {
      node->left = child->right;
      child->right = node;
    } else {
      node->right = child->left;
      child->left = node;
    }
    if (lower) {
      node->balance = child->balance = 0;
    } else {
      node->balance = side;
      child->balance = -side;
    }
    *link = child;
    return lower;
  }
  // Double rotation through the grandchild on the inner side.
  WCBC *g = side < 0 ? child->right : child->left;
  if (side < 0) {
    child->right = g->left;
    node->left = g->right;
    g->left = child;
    g->right = node;
  } else {
    child->left = g->right;
    node->right = g->left;
    g->right = child;
    g->left = node;
  }
  child->balance = g->balance == -side ? side : 0;
  node->balance = g->balance == side ? -side : 0;
  g->balance = 0;
  *link = g;
  return true;
}

int32_t tree_add(WCPF *f, WCBC *block) {
  block->left = block->right = nullptr;
  block->balance = 0;
  WCBC **link = &f->tree_root;
  int depth = 0;
  while (*link) {
    WCBC *node = *link;
    const int32_t direction = block->page < node->page ? -1 : 1;
    if (depth == kTreePathSteps) return direction < 0 ? RC_LIB_TREE_ADD_LEFT : RC_LIB_TREE_ADD_RIGHT;
    note_step(f, depth++, link, direction);
    link = direction < 0 ? &node->left : &node->right;
  }
  *link = block;
  while (depth-- > 0) {
    WCBC **at = link_at(f->tree_path[depth]);
    const int32_t direction = f->tree_path[depth].direction;
    WCBC *node = *at;
    node->balance += direction;
    if (node->balance == 0) return 0;
    if (node->balance == direction) continue;
    if (node->balance != 2 * direction) return direction < 0 ? RC_LIB_TREE_ADD_LEFT : RC_LIB_TREE_ADD_RIGHT;
    WCBC *child = direction < 0 ? node->left : node->right;
    if (!child) return direction < 0 ? RC_LIB_TREE_ADD_LEFT : RC_LIB_TREE_ADD_RIGHT;
    rotate(at, direction);
    return 0;
  }
  return 0;
}

int32_t tree_del(WCPF *f, WCBC *block) {
  WCBC **link = &f->tree_root;
  int depth = 0;
  while (*link && (*link)->page != block->page) {
    WCBC *node = *link;
    const int32_t direction = block->page < node->page ? -1 : 1;
    if (depth == kTreePathSteps) return RC_LIB_TREE_NO_PAGE;
    note_step(f, depth++, link, direction);
    link = direction < 0 ? &node->left : &node->right;
  }
  WCBC *node = *link;
  if (!node) return RC_LIB_TREE_NO_PAGE;
  if (!node->left || !node->right) {
    *link = node->left ? node->left : node->right;
  } else {
    // The in-order successor takes the node's place; the path runs on down
    // the successor's right link to where the successor was.
    const int node_level = depth;
    if (depth == kTreePathSteps) return RC_LIB_TREE_DEL_RIGHT;
    note_step(f, depth++, link, 1);
    WCBC **s_link = &node->right;
    while ((*s_link)->left) {
      if (depth == kTreePathSteps) return RC_LIB_TREE_DEL_LEFT;
      note_step(f, depth++, s_link, -1);
      s_link = &(*s_link)->left;
    }
    WCBC *s = *s_link;
    *s_link = s->right;
    s->left = node->left;
    s->right = node->right;
    s->balance = node->balance;
    *link = s;
    if (node_level + 1 < depth) f->tree_path[node_level + 1].link = &s->right;
  }
  int32_t rc = 0;
  while (depth-- > 0) {
    WCBC **at = link_at(f->tree_path[depth]);
    const int32_t direction = f->tree_path[depth].direction;
    WCBC *n = *at;
    n->balance -= direction;
    if (n->balance == 0) continue;
    if (n->balance == -direction) break;
    if (n->balance != -2 * direction) {
      rc = direction < 0 ? RC_LIB_TREE_DEL_LEFT : RC_LIB_TREE_DEL_RIGHT;
      break;
    }
    WCBC *child = -direction < 0 ? n->left : n->right;
    if (!child) {
      rc = direction < 0 ? RC_LIB_TREE_DEL_LEFT : RC_LIB_TREE_DEL_RIGHT;
      break;
    }
    if (!rotate(at, -direction)) break;
  }
  node->left = node->right = nullptr;
  return rc;
}

}  // namespace

extern "C" {

int32_t wcbadd(WCLF *wclf, WCBC *block) {
  WCPF *f = wclf->wcpf;
  zyn::libio::index_catch_up(f);
  const int32_t rc = tree_add(f, block);
  if (rc == 0)
    zyn::libio::index_added(f, block);
  else
    zyn::libio::index_damaged(f);
  return rc;
}

int32_t wcbdel(WCLF *wclf, WCBC *block) {
  WCPF *f = wclf->wcpf;
  zyn::libio::index_catch_up(f);
  const int64_t page = block->page;
  const int32_t rc = tree_del(f, block);
  if (rc == 0)
    zyn::libio::index_removed(f, page);
  else if (rc != RC_LIB_TREE_NO_PAGE)
    zyn::libio::index_damaged(f);
  return rc;
}

WCBC *vc_find_page(WCBC *n, int64_t page) {
  while (n && n->page != page) n = page < n->page ? n->left : n->right;
  return n;
}

WCBC *vc_traverse_btree(WCBC **out, WCBC *subtree, int64_t low, int64_t high, uint32_t filter) {
  WCBC *head = nullptr;
  WCBC **tail = &head;
  if (low < 1) low = 1;
  // In-order walk with a stack of the nodes whose left side is being
  // walked; subtrees wholly outside [low, high] are not entered.
  WCBC *stack[2 * kTreePathSteps];
  int top = 0;
  WCBC *n = high >= low ? subtree : nullptr;
  while (n || top > 0) {
    while (n) {
      if (n->page < low) {
        n = n->right;
        continue;
      }
      if (top == 2 * kTreePathSteps) break;
      stack[top++] = n;
      n = n->left;
    }
    if (top == 0) break;
    n = stack[--top];
    if (n->page > high) break;
    const bool keep = (!(filter & 1) || n->pins == 0) && (!(filter & 2) || (n->flags & WCBC_DIRTY));
    if (keep) {
      *tail = n;
      tail = &n->chain;
    }
    n = n->right;
  }
  *tail = nullptr;
  if (out) *out = head;
  return head;
}

}  // extern "C"
