/*
 * Provides pools, lists, extension loading, registry reads and a journal through C function slots,
 * and keeps a record behind each object so that tests can count what is still live. A callback
 * gets only the public struct, so pools, lists, journals and the handle store a self pointer
 * behind it, reached by casting the struct back. Records stay in the kernel's vectors after
 * release with their state cleared, and the live counts read that state. Extension instances have
 * no self pointer; their release callback finds the kernel through a thread-local pointer set at
 * construction and at each new load.
 */
#include "fake_kernel.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace nlstest {

// ---- Journal ------------------------------------------------------------------

namespace {

// The cast holds because pub is the first member of JournalObject. The journal must therefore
// belong to a RecordingJournal.
RecordingJournal *journal_of(TKJournal *j) { return static_cast<RecordingJournal *>(reinterpret_cast<JournalObject *>(j)->self); }

TKStatus message_to_jnl(TKJournal *j, int32_t level, const char32_t *text, uint64_t len, va_list *) {
  // The text is copied by its length, so it needs no terminator. The variable arguments are
  // ignored, which leaves any format text unexpanded in the report.
  journal_of(j)->reports.push_back({level, 0, std::u32string(text, len)});
  return TK_OK;
}

TKStatus status_to_jnl(TKJournal *j, int32_t level, int32_t status, va_list *) {
  journal_of(j)->reports.push_back({level, status, {}});
  return TK_OK;
}

}  // namespace

RecordingJournal::RecordingJournal() {
  // The object points back at this address, which is why the header deletes copying: a copied
  // journal would still report into the original.
  object.self = this;
  TKJournal &pub = object.pub;
  pub.tag = TK_TAG;
  pub.kind = TK_KIND_JOURNAL;
  pub.message_to_jnl = message_to_jnl;
  pub.status_to_jnl = status_to_jnl;
}

bool RecordingJournal::has_status(int32_t status) const {
  for (const Report &r : reports)
    if (r.status == status) return true;
  return false;
}

bool RecordingJournal::has_message(const std::u32string &text) const {
  // Status reports store an empty text, so the test for status 0 keeps them from matching a search
  // for an empty message.
  for (const Report &r : reports)
    if (r.status == 0 && r.text == text) return true;
  return false;
}

// ---- Pools --------------------------------------------------------------------

struct FakeKernel::Pool {
  // The object the kernel hands out, with the way back to its record.
  struct Object {
    // This must stay the first member, because the TKPool pointer handed out is cast back to
    // Object to find the record.
    TKPool pub;
    Pool *self;
  } object{};
  FakeKernel *kernel = nullptr;
  std::string name;
  bool live = true;
  std::set<void *> blocks;

  static Pool *of(TKPool *p) { return reinterpret_cast<Object *>(p)->self; }

  static void *allocate(TKPool *p, uint64_t size, uint32_t flags) {
    Pool *pool = of(p);
    // Each request counts, including the one that fails. With fail_allocation at 1 the first
    // request returns null and the second succeeds; the default 0 matches no request because the
    // count is already 1 at the first test.
    if (++pool->kernel->allocations_ == pool->kernel->fail_allocation) return nullptr;
    // A request for zero bytes still gets a one-byte block, so null is left to mean failure.
    void *b = malloc(size ? size : 1);
    // Fresh blocks are not zero unless asked: fill them with a pattern.
    memset(b, (flags & TK_ALLOC_ZERO) ? 0 : 0xA5, size ? size : 1);
    pool->blocks.insert(b);
    return b;
  }
  static TKStatus free_block(TKPool *p, void *block, uint64_t) {
    Pool *pool = of(p);
    if (!block) return TK_OK;
    // A block that this pool does not hold, or has already freed, is refused before free can see
    // it.
    if (!pool->blocks.erase(block)) return TK_E_INVALID;
    free(block);
    return TK_OK;
  }
  static TKStatus release(TKPool *p) {
    Pool *pool = of(p);
    // Releasing the pool frees the blocks still in it, so blocks need not be freed one by one. The
    // record itself stays, marked not live, and the destructor then skips it.
    for (void *b : pool->blocks) free(b);
    pool->blocks.clear();
    pool->live = false;
    pool->kernel->released.push_back("pool " + pool->name);
    return TK_OK;
  }
};

TKPool *FakeKernel::create_pool(TKHandle *h, const TKPoolAttr *, TKJournal *, const char *name) {
  FakeKernel *k = of(h);
  std::string n = name ? name : "";
  if (k->fail_pool.count(n)) return nullptr;
  // The record is allocated on its own so that its address, and with it the pointer handed out,
  // survives growth of the pools_ vector.
  auto pool = std::make_unique<Pool>();
  pool->object.self = pool.get();
  pool->kernel = k;
  pool->name = n;
  TKPool &pub = pool->object.pub;
  pub.tag = TK_TAG;
  pub.kind = TK_KIND_POOL;
  pub.release = Pool::release;
  pub.allocate = Pool::allocate;
  pub.free = Pool::free_block;
  k->pools_created.push_back(n);
  k->pools_.push_back(std::move(pool));
  return &k->pools_.back()->object.pub;
}

// ---- Lists ----------------------------------------------------------------------

struct FakeKernel::List {
  struct Object {
    TKList pub;
    List *self;
  } object{};
  FakeKernel *kernel = nullptr;
  std::string name;
  bool live = true;

  static TKStatus release(TKList *l) {
    List *list = reinterpret_cast<Object *>(l)->self;
    list->live = false;
    list->kernel->released.push_back("list " + list->name);
    return TK_OK;
  }
};

TKList *FakeKernel::create_list(TKHandle *h, const TKAttr48 *attr, TKJournal *, const char *name) {
  FakeKernel *k = of(h);
  std::string n = name ? name : "";
  if (k->fail_list.count(n)) return nullptr;
  auto list = std::make_unique<List>();
  list->object.self = list.get();
  list->kernel = k;
  list->name = n;
  list->object.pub.tag = TK_TAG;
  list->object.pub.kind = TK_KIND_LIST;
  list->object.pub.release = List::release;
  k->lists_created.push_back(n);
  // A null attribute is stored as zeros, which keeps this vector in step with lists_created, entry
  // for entry.
  k->list_attributes.push_back(attr ? *attr : TKAttr48{});
  k->lists_.push_back(std::move(list));
  return &k->lists_.back()->object.pub;
}

// ---- Extensions -------------------------------------------------------------------

// Records each instance the loader handed out, so that releases can be
// counted; the kernel's release operation destroys on the last release.
struct FakeKernel::Instance {
  FakeKernel *kernel = nullptr;
  std::string name;
  TKInstance *inst = nullptr;
  int references = 0;
};

namespace {
// A lambda without captures becomes a plain function pointer and cannot carry its kernel, so the
// release callback looks here. Each thread has its own copy, so an instance must be released on
// the thread that loaded it.
thread_local FakeKernel *current_kernel = nullptr;

}  // namespace

TKInstance *FakeKernel::load_extension(TKHandle *h, const char32_t *name, uint64_t len, TKJournal *jnl) {
  FakeKernel *k = of(h);
  std::u32string n(name, len);
  k->loads.emplace_back(n, jnl);
  // Each character is cut to one byte, so the names match fail_load correctly only when they are
  // ASCII.
  std::string narrow(n.begin(), n.end());
  if (k->fail_load.count(narrow)) return nullptr;
  // Loading a name that is still held returns the same instance with one more reference and does
  // not run its create entry. Once the count is back to 0, the next load creates a new instance.
  for (auto &i : k->instances_) {
    if (i->name == narrow && i->references > 0) {
      ++i->references;
      return i->inst;
    }
  }
  auto it = k->extensions.find(n);
  if (it == k->extensions.end()) return nullptr;
  TKInstance *inst = it->second(h, jnl);
  if (!inst) return nullptr;
  auto rec = std::make_unique<Instance>();
  rec->kernel = k;
  rec->name = narrow;
  rec->inst = inst;
  rec->references = 1;
  current_kernel = k;
  inst->release = [](TKInstance *i) -> TKStatus {
    FakeKernel *kk = current_kernel;
    for (auto &r : kk->instances_) {
      // Records at zero references are passed over because the address of a destroyed instance can
      // be given to a later one.
      if (r->inst != i || r->references == 0) continue;
      kk->released.push_back("extension " + r->name);
      // The release is logged each time, but destroy runs only on the last: two loads need two
      // releases, giving two log entries and one destroy.
      if (--r->references == 0 && i->destroy) return i->destroy(i);
      return TK_OK;
    }
    return TK_E_INVALID;
  };
  k->instances_.push_back(std::move(rec));
  return inst;
}

// ---- Registry ---------------------------------------------------------------------

TKStatus FakeKernel::registry_read(TKHandle *h, const char32_t *key, uint64_t keylen, uint32_t type, void *buf,
                                   uint64_t *len) {
  FakeKernel *k = of(h);
  std::u32string kk(key, keylen);
  if (!len) return TK_E_INVALID;
  if (type == TK_REG_INT) {
    auto it = k->integers.find(kk);
    if (it == k->integers.end()) return TK_E_NOTFOUND;
    if (*len < 8) return TK_E_INVALID;
    memcpy(buf, &it->second, 8);
    *len = 8;
    return TK_OK;
  }
  if (type == TK_REG_TEXT) {
    auto it = k->texts.find(kk);
    if (it == k->texts.end()) return TK_E_NOTFOUND;
    // Lengths are in bytes, four to a character. A 20-byte buffer takes 5 characters of a
    // 7-character text, with no terminator and still TK_OK. A 3-character text gets a zero at
    // index 3, and the length becomes 12.
    uint64_t chars = std::min<uint64_t>(*len / 4, it->second.size());
    memcpy(buf, it->second.data(), chars * 4);
    if ((chars + 1) * 4 <= *len) static_cast<char32_t *>(buf)[chars] = 0;
    *len = chars * 4;
    return TK_OK;
  }
  return TK_E_INVALID;
}

// ---- The handle -------------------------------------------------------------------

namespace {

// The stand-in locale database: the header and nothing else.
struct FakeQelvarin {
  TKInstance header;
};

TKInstance *make_qelvarin(TKHandle *h, TKJournal *) {
  auto *q = new FakeQelvarin{};
  q->header.tag = TK_TAG;
  q->header.handle = h;
  q->header.destroy = [](TKInstance *i) -> TKStatus {
    // The header is the first member, so its address is that of the whole object. The release slot
    // is left to load_extension, which fills it after creation.
    delete reinterpret_cast<FakeQelvarin *>(i);
    return TK_OK;
  };
  return &q->header;
}

}  // namespace

FakeKernel::FakeKernel() {
  // The function of() casts the public handle straight back to Handle, which needs pub at offset
  // 0.
  static_assert(offsetof(Handle, pub) == 0);
  handle_.self = this;
  TKHandle &h = handle_.pub;
  h.magic = TK_HANDLE_MAGIC;
  h.layout_version = TK_LAYOUT_VERSION;
  h.create_pool = create_pool;
  h.create_list = create_list;
  h.load_extension = load_extension;
  h.registry_read = registry_read;
  extensions[U"qelvarin"] = make_qelvarin;
  current_kernel = this;
}

FakeKernel::~FakeKernel() {
  for (auto &p : pools_)
    if (p->live) Pool::release(&p->object.pub);
  // Calling destroy directly ends an instance once whatever its reference count, and does not
  // depend on current_kernel.
  for (auto &i : instances_)
    if (i->references > 0 && i->inst->destroy) i->inst->destroy(i->inst);
}

int FakeKernel::live_pools() const {
  int n = 0;
  for (auto &p : pools_) n += p->live;
  return n;
}

int FakeKernel::live_blocks() const {
  size_t n = 0;
  for (auto &p : pools_) n += p->blocks.size();
  return static_cast<int>(n);
}

int FakeKernel::live_lists() const {
  int n = 0;
  for (auto &l : lists_) n += l->live;
  return n;
}

int FakeKernel::live_instances() const {
  int n = 0;
  // This counts instances and not references, so an extension loaded twice adds one.
  for (auto &i : instances_) n += i->references > 0;
  return n;
}

}  // namespace nlstest
