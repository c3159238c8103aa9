// Lists, the registry object, the file object, the converter, the host time
// record and the umask word.
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <vector>

#include "kernel_fixture.h"

using namespace qkrntest;

namespace {

class qkrnObjects : public KernelTest {};

// A global because the destroy routine below is a plain function pointer and cannot capture
// anything.
std::vector<void *> g_destroyed;

// Covers insertion order, lookup by key, and when the item destroy routine runs. The entries refer
// to objects owned by the test, so the routine only notes their addresses.
TEST_F(qkrnObjects, ListsKeepOrderKeysAndDuplicates) {
  TKAttr48 attr{};
  attr.a2 = 1;
  attr.a3 = 0xA0000000u;
  TKList *l = h->create_list(h, &attr, nullptr, "Locale instances");
  ASSERT_NE(nullptr, l);
  EXPECT_EQ(TK_KIND_LIST, l->kind);
  int objs[4];
  const char key1[24] = "first key";
  char key2[24] = "second key";
  TKListEntry *a = l->insert(l, 0, 0, &objs[0], 11, key1, sizeof key1, 0);
  TKListEntry *b = l->insert(l, 0, 0, &objs[1], 0, key2, sizeof key2, 7);
  TKListEntry *c = l->insert(l, 0, 0, &objs[2], 0, key1, sizeof key1, 0);
  TKListEntry *d = l->insert(l, 0, 0, &objs[3], 0, nullptr, 0, 0);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(&objs[0], a->object);
  EXPECT_EQ(11u, a->ikey);
  EXPECT_EQ(7u, b->tag);
  EXPECT_EQ(sizeof key2, b->key_bytes);
  EXPECT_NE(static_cast<void *>(key2), b->key) << "the key is copied";
  key2[0] = 'X';
  const char original[24] = "second key";
  // Searched with a separate buffer, since key2 has just been changed. The entry is found by its
  // copied bytes.
  EXPECT_EQ(b, l->find(l, 0, 0, original, sizeof original));
  EXPECT_EQ(a, l->find(l, 0, 0, key1, sizeof key1)) << "the oldest of duplicates";
  // The length is part of the match: the first five bytes of a 24-byte key do not find it.
  EXPECT_EQ(nullptr, l->find(l, 0, 0, key1, 5));
  EXPECT_EQ(nullptr, d->key);
  EXPECT_EQ(4u, l->count(l));
  std::vector<TKListEntry *> order;
  for (TKListEntry *e = l->first(l); e; e = l->next(l, e)) order.push_back(e);
  EXPECT_EQ((std::vector<TKListEntry *>{a, b, c, d}), order);
  EXPECT_EQ(TK_OK, l->setting(l, 0, 1));
  g_destroyed.clear();
  EXPECT_EQ(TK_OK, l->set_item_destroy(l, [](void *o) -> int32_t {
    g_destroyed.push_back(o);
    return 0;
  }));
  EXPECT_EQ(TK_OK, l->remove(l, b));
  // Removing the same entry again is detected and does not call the destroy routine a second time,
  // as the next line checks.
  EXPECT_EQ(TK_E_INVALID, l->remove(l, b));
  EXPECT_EQ((std::vector<void *>{&objs[1]}), g_destroyed);
  EXPECT_EQ(3u, l->count(l));
  // Releasing the list runs the destroy routine on the three entries that are left.
  EXPECT_EQ(TK_OK, l->release(l));
  EXPECT_EQ((std::vector<void *>{&objs[1], &objs[0], &objs[2], &objs[3]}), g_destroyed) << "oldest first";
  ASSERT_EQ(TK_OK, library().set_fail("list:Locale instances"));
  RecordingJournal j;
  EXPECT_EQ(nullptr, h->create_list(h, &attr, j.journal(), "Locale instances"));
  EXPECT_EQ(1u, j.reports.size());
}

// Records are counted: registering holds one reference and each lookup with TK_REGOBJ_ADD_REF adds
// one. Releasing with TK_REGOBJ_UNREGISTER drops the caller's reference and the registration's
// together.
TEST_F(qkrnObjects, RegistryObjectIdsAndReferences) {
  TKAttr48 attr{};
  attr.a1 = 1;
  attr.a2 = 1;
  attr.a3 = 0x40000000u;
  TKRegObject *r = h->create_registry_object(h, &attr, nullptr, nullptr);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(TK_KIND_REGOBJECT, r->kind);
  EXPECT_EQ(TK_OK, r->setup(r, 0, 1));
  int x, y;
  TKRegRecord *rx = r->register_object(r, &x);
  TKRegRecord *ry = r->register_object(r, &y);
  ASSERT_TRUE(rx && ry);
  EXPECT_EQ(1, rx->id);
  EXPECT_EQ(2, ry->id);
  EXPECT_EQ(&x, rx->object);
  // A lookup without the flag takes no reference, so nothing has to be given back for it.
  EXPECT_EQ(rx, r->lookup(r, 1, 0));
  EXPECT_EQ(nullptr, r->lookup(r, 3, 0));
  // The journal's destroy: look up with a reference, then unregister.
  EXPECT_EQ(rx, r->lookup(r, 1, TK_REGOBJ_ADD_REF));
  // The record has two references here, one from registering and one from the lookup. Both go at
  // once, which frees it.
  EXPECT_EQ(TK_OK, r->release_entry(r, rx, TK_REGOBJ_UNREGISTER));
  EXPECT_EQ(nullptr, r->lookup(r, 1, 0));
  EXPECT_EQ(TK_E_INVALID, r->release_entry(r, rx, 0)) << "freed with its last reference";
  // An extra reference keeps an unregistered record alive until dropped.
  EXPECT_EQ(ry, r->lookup(r, 2, TK_REGOBJ_ADD_REF));
  EXPECT_EQ(ry, r->lookup(r, 2, TK_REGOBJ_ADD_REF));
  // Three references become one: the id can no longer be found, but the record lives until the
  // plain release below.
  EXPECT_EQ(TK_OK, r->release_entry(r, ry, TK_REGOBJ_UNREGISTER));
  EXPECT_EQ(nullptr, r->lookup(r, 2, 0));
  EXPECT_EQ(TK_OK, r->release_entry(r, ry, 0));
  EXPECT_EQ(TK_E_INVALID, r->release_entry(r, ry, 0));
  TKRegRecord *rz = r->register_object(r, &x);
  EXPECT_EQ(3, rz->id) << "ids only increase";
  EXPECT_EQ(TK_OK, r->release(r));
  ASSERT_EQ(TK_OK, library().set_fail("regobj"));
  EXPECT_EQ(nullptr, h->create_registry_object(h, &attr, nullptr, nullptr));
}

TEST_F(qkrnObjects, FileObject) {
  RecordingJournal j;
  int attr = 0;
  // Any attribute record is refused here, even an all-zero one, and the reason goes to the journal
  // passed in.
  EXPECT_EQ(nullptr, h->create_file_object(h, &attr, j.journal(), nullptr));
  EXPECT_EQ(TK_E_INVALID, j.reports.at(0).status);
  TKFileObject *f = h->create_file_object(h, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(TK_KIND_FILEOBJECT, f->kind);
  ASSERT_NE(nullptr, f->pool);
  EXPECT_STREQ("qkrn file object", f->pool->name);
  EXPECT_EQ(nullptr, f->path);
  EXPECT_EQ(0u, f->page_size);
  EXPECT_EQ(0u, f->state);
  EXPECT_EQ(TK_OK, f->set_path(f, U"/tmp/a.dat", 10, 0));
  // Compared by its stored length, so the test does not assume a terminator.
  EXPECT_EQ(std::u32string(U"/tmp/a.dat"), std::u32string(f->path, f->path_len));
  EXPECT_EQ(TK_OK, f->set_path(f, U"/b", 2, 0));
  EXPECT_EQ(std::u32string(U"/b"), std::u32string(f->path, f->path_len));
  // The path lives in the file object's own pool. One block in use after two calls shows that the
  // first path was given back.
  EXPECT_EQ(1u, f->pool->blocks_in_use) << "the old path is freed";
  EXPECT_EQ(TK_E_INVALID, f->set_path(f, nullptr, 3, 0));
  void *b = f->pool->allocate(f->pool, 100, 0);  // clients use its pool
  EXPECT_NE(nullptr, b);
  f->page_size = 8192;
  f->page_count = 3;
  // The 100 bytes taken from the pool are still allocated, and the release succeeds all the same.
  EXPECT_EQ(TK_OK, f->release(f));
  TKFileObject *g = h->create_file_object(h, nullptr, nullptr, "named");
  EXPECT_STREQ("named", g->pool->name);
  g->release(g);
  ASSERT_EQ(TK_OK, library().set_fail("fileobj"));
  EXPECT_EQ(nullptr, h->create_file_object(h, nullptr, nullptr, nullptr));
}

TEST_F(qkrnObjects, ConverterIsLatin1) {
  TKConverter *c = h->converter;
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(TK_KIND_CONVERTER, c->kind);
  EXPECT_EQ(nullptr, c->nls_instance);
  const char src[] = "A\xE9\xFF";
  char32_t out[4] = {9, 9, 9, 9};
  uint64_t written = 0;
  EXPECT_EQ(TK_OK, c->transcode(c, src, 3, out, sizeof out, &written, 0));
  // The count is in bytes, not characters: three characters of 4 bytes make 12.
  EXPECT_EQ(12u, written);
  EXPECT_EQ(U'A', out[0]);
  EXPECT_EQ(U'\u00e9', out[1]);
  EXPECT_EQ(U'\u00ff', out[2]);
  // The fourth cell keeps its 9, so nothing is written past the converted text and no terminator
  // is added.
  EXPECT_EQ(9u, static_cast<uint32_t>(out[3]));
  // Eight bytes hold two of the three characters. They are converted and counted, and the status
  // says that room ran out.
  EXPECT_EQ(TK_E_ROOM, c->transcode(c, src, 3, out, 8, &written, 0));
  EXPECT_EQ(8u, written);
  // An exact fit succeeds, and the count may be left out by passing null.
  EXPECT_EQ(TK_OK, c->transcode(c, src, 3, out, 12, nullptr, 0));
  EXPECT_EQ(TK_OK, c->stream(c, src, 1, out, 4, &written, nullptr, 0));
  EXPECT_EQ(TK_OK, c->release(c));
  EXPECT_EQ(h->converter, c) << "the kernel's own";
}

TEST_F(qkrnObjects, HostTimeAndUmask) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // The offset has the opposite sign to tm_gmtoff: one hour east of UTC is 3600 there and -3600
  // here.
  EXPECT_EQ(static_cast<int32_t>(-local.tm_gmtoff), h->host_time->tz_offset);
  // Spoiled on purpose, so that the right value afterwards proves clock_change worked it out
  // again.
  h->host_time->tz_offset = 12345;
  h->host_time->clock_change();
  EXPECT_EQ(static_cast<int32_t>(-local.tm_gmtoff), h->host_time->tz_offset);
  // The mask can only be read by setting it, so it is set to 0 and put back at once.
  mode_t m = umask(0);
  umask(m);
  EXPECT_EQ(static_cast<uint32_t>(m), h->umask);
}

}  // namespace
