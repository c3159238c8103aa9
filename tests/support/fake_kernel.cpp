// The configurable fake kernel handle's operations. Objects made on request
// find their way back to their record through the word after the public
// object; the recording handle words find the fake through `recording`, the
// last fake made (one per test).
#include "fake_kernel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zyntest {

namespace {
// Set by the constructor and cleared by the destructor. The operations use it without a check, so
// they may be called only while a fake is alive.
FakeKernel *recording = nullptr;
}  // namespace

// ---- Pools ----------------------------------------------------------------------

struct PoolOps {
  // allocations_ runs over all pools of the kernel and is compared for equality, so
  // fail_allocation = 3 refuses the third request alone and the fourth succeeds. fail_next refuses
  // earlier and does not move the count.
  static void *allocate(TKPool *p, uint64_t size, uint32_t flags) {
    FakeKernel::Pool *pool = FakeKernel::pool_of(p);
    if (pool->fail_next) return nullptr;
    if (++pool->kernel->allocations_ == pool->kernel->fail_allocation) return nullptr;
    // One byte at least: malloc(0) may return null, which a caller would take for a failure.
    void *b = malloc(size ? size : 1);
    // Fresh blocks are not zero unless asked: fill them with a pattern.
    memset(b, (flags & TK_ALLOC_ZERO) ? 0 : 0xA5, size ? size : 1);
    // What is in this map is what the pool owns; free_block and release go by it.
    pool->blocks[b] = size;
    return b;
  }
  // A block this pool does not hold, such as one freed twice or taken from another pool, is
  // counted and refused without touching the heap, so the test can report it. The size passed is
  // not compared with the recorded one.
  static TKStatus free_block(TKPool *p, void *block, uint64_t) {
    FakeKernel::Pool *pool = FakeKernel::pool_of(p);
    if (!block) return TK_OK;
    if (!pool->blocks.erase(block)) {
      ++pool->kernel->foreign_frees;
      return TK_E_INVALID;
    }
    free(block);
    return TK_OK;
  }
  // Frees the blocks the caller left and clears the map, but keeps the Pool record with live
  // false, so that its name and state can still be examined after the release.
  static TKStatus release(TKPool *p) {
    FakeKernel::Pool *pool = FakeKernel::pool_of(p);
    for (auto &[b, size] : pool->blocks) free(b);
    pool->blocks.clear();
    pool->live = false;
    pool->kernel->released.push_back("pool " + pool->name);
    return TK_OK;
  }
};

// A refused pool leaves no trace in pools_created, which lists successes only.
TKPool *FakeKernel::create_pool(TKHandle *h, const TKPoolAttr *, TKJournal *, const char *name) {
  FakeKernel *k = of(h);
  std::string n = name ? name : "";
  if (k->no_pool || k->fail_pool.count(n)) return nullptr;
  auto pool = std::make_unique<Pool>();
  // The record sits on the heap, so this pointer and the public address stay good while the pools_
  // vector grows.
  pool->object.self = pool.get();
  pool->kernel = k;
  pool->name = n;
  TKPool &pub = pool->object.pub;
  pub.tag = TK_TAG;
  pub.kind = TK_KIND_POOL;
  pub.release = PoolOps::release;
  pub.allocate = PoolOps::allocate;
  pub.free = PoolOps::free_block;
  k->pools_created.push_back(n);
  k->pools_.push_back(std::move(pool));
  // Taken from the vector, as the local pointer is empty after the move.
  return &k->pools_.back()->object.pub;
}

// ---- Lists ----------------------------------------------------------------------

struct FakeKernel::List {
  // pub must stay first: release gets only its address and casts it to the Object around it to
  // reach self.
  struct Object {
    TKList pub;
    List *self;
  } object{};
  FakeKernel *kernel = nullptr;
  std::string name;
  bool live = true;

  // Marks and logs only; the record stays until the fake is destroyed, so reading it after the
  // release is valid.
  static TKStatus release(TKList *l) {
    List *list = reinterpret_cast<Object *>(l)->self;
    list->live = false;
    list->kernel->released.push_back("list " + list->name);
    return TK_OK;
  }
};

// As with pools, a refused name is not logged.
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
  // A null attribute is stored as zeros, which keeps this vector in step with lists_created: entry
  // k of both belongs to the same list.
  k->list_attributes.push_back(attr ? *attr : TKAttr48{});
  k->lists_.push_back(std::move(list));
  return &k->lists_.back()->object.pub;
}

// ---- Formatter and registry objects ----------------------------------------------

struct ObjectOps {
  // The comma yields TK_OK; the counter is only the side effect.
  static TKStatus formatter_release(TKJournal *) { return ++recording->formatter_releases, TK_OK; }
  static TKStatus registry_setup(TKRegObject *, uint64_t a, uint64_t b) {
    recording->setup_a = a;
    recording->setup_b = b;
    return TK_OK;
  }
  static TKStatus registry_release(TKRegObject *) { return ++recording->registry_releases, TK_OK; }
};

// The flags are noted before the refusal, so a test sees them in both cases. The same formatter
// object is handed out each time.
TKFormatter *FakeKernel::create_formatter(TKHandle *h, const TKFormatterAttr *attr, TKJournal *, const char *) {
  FakeKernel *k = of(h);
  k->formatter_flags = attr ? attr->flags : 0;
  return k->no_formatter ? nullptr : &k->formatter;
}

TKRegObject *FakeKernel::create_registry(TKHandle *h, const TKAttr48 *attr, TKJournal *, const char *) {
  FakeKernel *k = of(h);
  k->registry_attr = attr ? *attr : TKAttr48{};
  return k->no_registry ? nullptr : &k->registry;
}

// ---- Extensions -------------------------------------------------------------------

// Each instance the loader handed out, so that releases can be counted; the
// kernel's release operation destroys on the last release.
struct FakeKernel::Instance {
  FakeKernel *kernel = nullptr;
  std::string name;
  // Dangles once destroy has run, so it may be used only while references is above 0.
  TKInstance *inst = nullptr;
  int references = 0;

  // Looks the instance up by address among the records of the fake in `recording`. After two loads
  // the first release lowers the count to 1 and answers TK_OK; the second reaches 0 and returns
  // what destroy answers.
  static TKStatus release(TKInstance *i) {
    FakeKernel *k = recording;
    for (auto &r : k->instances_) {
      // Records at 0 are skipped because they stay in the vector, and a later instance can be
      // given the same address as a destroyed one.
      if (r->inst != i || r->references == 0) continue;
      // Logged at each release, not just the last, so the log shows how many there were.
      k->released.push_back("extension " + r->name);
      if (--r->references == 0 && i->destroy) return i->destroy(i);
      return TK_OK;
    }
    return TK_E_INVALID;
  }
};

// The request is logged before anything can refuse it. A name in fail_load is refused even when it
// is already loaded; otherwise a live instance is shared, and only then is the factory called.
TKInstance *FakeKernel::load_extension(TKHandle *h, const char32_t *name, uint64_t len, TKJournal *jnl) {
  FakeKernel *k = of(h);
  std::u32string n(name, len);
  k->loads.emplace_back(n, jnl);
  // Keeps the low byte of each character, so names are expected to be ASCII.
  std::string narrow(n.begin(), n.end());
  if (k->fail_load.count(narrow)) return nullptr;
  for (auto &i : k->instances_) {
    // An instance at 0 references is already destroyed, so it is passed over and a new one made.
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
  // Set after the factory has run, replacing whatever release it put there, or the references
  // would not be counted.
  inst->release = Instance::release;
  k->instances_.push_back(std::move(rec));
  return inst;
}

// ---- Registry ---------------------------------------------------------------------

TKStatus FakeKernel::registry_read(TKHandle *h, const char32_t *key, uint64_t keylen, uint32_t type, void *buf,
                                   uint64_t *len) {
  FakeKernel *k = of(h);
  std::u32string kk(key, keylen);
  // *len is the buffer's size in bytes on entry and the bytes of the value on return, without the
  // terminator.
  if (!len) return TK_E_INVALID;
  if (type == TK_REG_INT) {
    auto it = k->integers.find(kk);
    if (it == k->integers.end()) return TK_E_NOTFOUND;
    // Looked at after the key, so a missing key answers TK_E_NOTFOUND even with a short buffer.
    if (*len < 8) return TK_E_INVALID;
    memcpy(buf, &it->second, 8);
    *len = 8;
    return TK_OK;
  }
  if (type == TK_REG_TEXT) {
    auto it = k->texts.find(kk);
    if (it == k->texts.end()) return TK_E_NOTFOUND;
    // Text that does not fit is cut and still answers TK_OK. With *len 16, "abcdef" gives four
    // characters, no terminator and *len 16; "abc" gets its terminator, since (3 + 1) * 4 fits,
    // and *len 12.
    uint64_t chars = std::min<uint64_t>(*len / 4, it->second.size());
    memcpy(buf, it->second.data(), chars * 4);
    if ((chars + 1) * 4 <= *len) static_cast<char32_t *>(buf)[chars] = 0;
    *len = chars * 4;
    return TK_OK;
  }
  return TK_E_INVALID;
}

// ---- Recording handle words ---------------------------------------------------------

namespace {

// Text past 255 characters is cut off.
std::string fmt(const char *format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// Each operation that ends here returns `answer`, so one setting makes them all fail while the
// calls are still logged.
TKStatus record(std::string call) {
  recording->calls.push_back(std::move(call));
  return recording->answer;
}

// Thread block.
TKStatus set_task_value(TKThreadBlock *, void *value) { return record(fmt("set_task_value(%p)", value)); }
TKStatus set_signal_table(TKThreadBlock *, void *const *table) {
  return record(fmt("set_signal_table(%p)", static_cast<const void *>(table)));
}
TKStatus set_async_thread(TKThreadBlock *, TKThread *t) {
  return record(fmt("set_async_thread(%p)", static_cast<void *>(t)));
}
TKStatus clear_async_thread(TKThreadBlock *) { return record("clear_async_thread()"); }

// Handle.
TKStatus install_signal_handlers(TKHandle *) { return record("install_signal_handlers()"); }
TKStatus configure_signals(TKHandle *, void (*routine)(void), uint32_t mode) {
  return record(fmt("configure_signals(%p,%u)", reinterpret_cast<void *>(routine), mode));
}
// Not logged; a test clears has_current to play a thread the kernel does not know.
TKThread *current_thread(TKHandle *) { return recording->has_current ? &recording->current : nullptr; }

// Wait, shared by the thread and the default wait object.
TKStatus wait(void *waiter, uint32_t count, void *const *objects, uint32_t *out, uint8_t flag, uint32_t timeout) {
  // The shared routine cannot be told apart by the logged text, so the object it was called on is
  // kept here.
  recording->waiter_seen = waiter;
  // Written whatever the answer is, so a test can check that the result is passed on.
  if (out) *out = 7;
  return record(fmt("wait(%u,%p,%u,%u)", count, static_cast<const void *>(objects), flag, timeout));
}

// Child operations.
TKStatus register_pid(TKChildOps *, int32_t pid, uint32_t flags) { return record(fmt("register_pid(%d,%u)", pid, flags)); }
int32_t pid_status(TKChildOps *, int32_t pid, int32_t *wstatus) {
  // Filled in even when `answer` is a failure.
  if (wstatus) *wstatus = 0x100;
  return record(fmt("pid_status(%d)", pid));
}
TKStatus cancel_pid(TKChildOps *, int32_t pid) { return record(fmt("cancel_pid(%d)", pid)); }
TKStatus fork_notify(TKChildOps *, int32_t pid) { return record(fmt("fork_notify(%d)", pid)); }

// The handle's journal: each operation formats its further arguments with
// vsnprintf so the test sees that they arrived intact.
std::string narrow(const char32_t *text, uint64_t len) {
  std::string s;
  for (uint64_t i = 0; i < len; ++i) s.push_back(static_cast<char>(text[i]));
  return s;
}
TKStatus message_to_buf(TKJournal *, const char32_t *text, uint64_t len, char32_t *out, uint64_t cap,
                        uint64_t *outlen, va_list *args) {
  char body[128];
  vsnprintf(body, sizeof body, narrow(text, len).c_str(), *args);
  uint64_t n = 0;
  // Stops at cap characters and adds no terminator: "abcdef" with cap 4 gives "abcd" and length 4.
  // The log below still has the whole body.
  for (; body[n] && n < cap; ++n) out[n] = static_cast<unsigned char>(body[n]);
  if (outlen) *outlen = n;
  return record(fmt("message_to_buf(%s)", body));
}
TKStatus message_to_jnl(TKJournal *, int32_t level, const char32_t *text, uint64_t len, va_list *args) {
  char body[128];
  vsnprintf(body, sizeof body, narrow(text, len).c_str(), *args);
  return record(fmt("message_to_jnl(%d,%s)", level, body));
}
// Writes no text, only a length of 0. The arguments must be read in the order and with the types
// the caller passed, a string and then an int; any other va_arg type is undefined.
TKStatus status_to_buf(TKJournal *, int32_t status, char32_t *out, uint64_t cap, uint64_t *outlen, va_list *args) {
  const char *s = va_arg(*args, const char *);
  int v = va_arg(*args, int);
  if (outlen) *outlen = 0;
  return record(fmt("status_to_buf(%08X,%llu,%s,%d)", static_cast<unsigned>(status),
                    static_cast<unsigned long long>(cap), s, v));
}
TKStatus status_to_jnl(TKJournal *, int32_t level, int32_t status, va_list *args) {
  // Read as 64 bits, so a value cut to an int on its way would show in the log.
  long long v = va_arg(*args, long long);
  return record(fmt("status_to_jnl(%d,%08X,%lld)", level, static_cast<unsigned>(status), v));
}

// The handle's default pool: hands out one static block.
void *allocate_static(TKPool *, uint64_t size, uint32_t flags) {
  // Logged before the checks, so refused requests show too. The answer that record returns is not
  // used: only pool_refuses or a size too large makes this fail.
  record(fmt("allocate(%llu,%u)", static_cast<unsigned long long>(size), flags));
  if (recording->pool_refuses || size > sizeof recording->pool_block) return nullptr;
  ++recording->pool_allocations;
  // A second allocation gets the same bytes as the first, and they are not cleared whatever the
  // flags say.
  return recording->pool_block;
}

// The stand-in locale database: the header and nothing else.
struct FakeQelvarin {
  // First member, so that destroy can cast the header's address back to the whole object.
  TKInstance header;
};

TKInstance *make_qelvarin(TKHandle *h, TKJournal *) {
  auto *q = new FakeQelvarin{};
  q->header.tag = TK_TAG;
  q->header.handle = h;
  // Without captures the lambda converts to the plain function pointer destroy needs.
  // Instance::release calls it when the last reference goes.
  q->header.destroy = [](TKInstance *i) -> TKStatus {
    delete reinterpret_cast<FakeQelvarin *>(i);
    return TK_OK;
  };
  return &q->header;
}

}  // namespace

// ---- The handle -------------------------------------------------------------------

FakeKernel::FakeKernel() {
  // The operations are given only the TKHandle. With pub at offset 0 its address is also that of
  // the Handle around it, whose self leads to the fake.
  static_assert(offsetof(Handle, pub) == 0);
  recording = this;
  handle_.self = this;
  TKHandle &h = handle_.pub;
  h.magic = TK_HANDLE_MAGIC;
  h.layout_version = TK_LAYOUT_VERSION;
  h.create_pool = create_pool;
  h.create_list = create_list;
  h.create_formatter = create_formatter;
  h.create_registry_object = create_registry;
  h.load_extension = load_extension;
  h.registry_read = registry_read;
  // Present from the start; a test adds further factories to the same map before it loads them.
  extensions[U"qelvarin"] = make_qelvarin;

  h.install_signal_handlers = install_signal_handlers;
  h.configure_signals = configure_signals;
  h.current_thread = current_thread;
  h.thread_block = &thread_block;
  h.mem_stats = &stats;
  h.tracker = &tracker;
  h.child_ops = &child_ops;
  h.default_wait = &default_wait;
  h.journal = &journal;
  h.default_pool = &pool;

  thread_block.set_task_value = set_task_value;
  thread_block.set_signal_table = set_signal_table;
  thread_block.set_async_thread = set_async_thread;
  thread_block.clear_async_thread = clear_async_thread;

  child_ops.register_pid = register_pid;
  child_ops.pid_status = pid_status;
  child_ops.cancel_pid = cancel_pid;
  child_ops.fork_notify = fork_notify;

  // Both objects share one wait routine; their kinds, set below, and waiter_seen tell them apart.
  for (TKThread *t : {&current, &default_wait}) {
    t->tag = TK_TAG;
    t->wait = wait;
  }
  current.kind = TK_KIND_THREAD;
  default_wait.kind = TK_KIND_DEFAULT_WAIT;

  journal.tag = TK_TAG;
  journal.kind = TK_KIND_JOURNAL;
  journal.message_to_buf = message_to_buf;
  journal.message_to_jnl = message_to_jnl;
  journal.status_to_buf = status_to_buf;
  journal.status_to_jnl = status_to_jnl;

  pool.tag = TK_TAG;
  pool.kind = TK_KIND_POOL;
  pool.allocate = allocate_static;

  formatter.tag = TK_TAG;
  formatter.release = ObjectOps::formatter_release;
  registry.setup = ObjectOps::registry_setup;
  registry.release = ObjectOps::registry_release;
}

// Ends what the test left over, so the fake itself leaks neither blocks nor instances.
FakeKernel::~FakeKernel() {
  for (auto &p : pools_)
    if (p->live) PoolOps::release(&p->object.pub);
  // Calls destroy directly and once: going through release would take as many calls as there are
  // references.
  for (auto &i : instances_)
    if (i->references > 0 && i->inst->destroy) i->inst->destroy(i->inst);
  // Cleared last, since a destroy above may release other extensions, which looks them up through
  // `recording`. A newer fake that has taken over is left in place.
  if (recording == this) recording = nullptr;
}

// Released pools are included; the pointers are valid only as long as the fake.
std::vector<FakeKernel::Pool *> FakeKernel::pools() const {
  std::vector<Pool *> v;
  for (auto &p : pools_) v.push_back(p.get());
  return v;
}

int FakeKernel::live_pools() const {
  int n = 0;
  for (auto &p : pools_) n += p->live;
  return n;
}

// Released pools add nothing, as release empties their maps.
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

// Counts instances, not references: one loaded three times counts once.
int FakeKernel::live_instances() const {
  int n = 0;
  for (auto &i : instances_) n += i->references > 0;
  return n;
}

// Together with live_pools this gives the number of pools created, as refused ones never enter
// pools_.
int FakeKernel::released_pools() const {
  int n = 0;
  for (auto &p : pools_) n += !p->live;
  return n;
}

}  // namespace zyntest
