// Members handed to kernel clients as paged kernel files: the kernel's file
// object of an open member and of a new temporary member of WORK, its path
// read back as kernel text, its pages read through it, and the refusals.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "extio_kernel.h"
#include "libio_host.h"
#include "open_member_fixture.h"
#include "qkrn.h"
#include "rc_common.h"

namespace libiotest {
namespace {

// A file object of the live kernel, released at the end.
struct KernelFile {
  // Stays null when there is no kernel handle or the create call fails. path() uses it unchecked,
  // so each test asserts that it is set first.
  TKFileObject *object = nullptr;
  KernelFile() {
    TKHandle *h = zyn::extio::kernel_handle();
    if (h) object = h->create_file_object(h, nullptr, nullptr, "libio kernel file");
  }
  ~KernelFile() {
    if (object) object->release(object);
  }
  // The path as the kernel holds it, one byte per character; "<wide>" when
  // a character is outside one byte.
  std::string path() const {
    std::string s;
    // path_len counts characters of the kernel's wider text, so the loop goes by that length and
    // looks for no terminator.
    for (uint64_t i = 0; i < object->path_len; ++i) {
      if (object->path[i] > 0xFF) return "<wide>";
      s.push_back(static_cast<char>(object->path[i]));
    }
    return s;
  }
};

class KernelFiles : public OpenMembers {
 protected:
  // A member of `pages` pages, written, then opened for input.
  MemberOpen *written_and_opened(const std::string &name, int64_t pages) {
    // The pages have to be in the file before the input open, because the tests compare the
    // object's page count with the number written here.
    write_member(name, pages);
    return opened(MEMBER_OPEN_INPUT, name);
  }
};

TEST_F(KernelFiles, AnOpenMemberIsDescribedAndItsPagesReadThroughTheObjectsPath) {
  MemberOpen *o = written_and_opened("paged", 3);
  ASSERT_NE(nullptr, o->wclf);
  KernelFile k;
  ASSERT_NE(nullptr, k.object);
  ASSERT_EQ(0, wctkopn(o->wclf, k.object));
  EXPECT_EQ(member_path("paged.zyn7bdat"), k.path());
  // The member's own path is taken by its stored length, so this comparison does not depend on a
  // terminator.
  EXPECT_EQ(std::string(o->wclf->wcpf->path, static_cast<size_t>(o->wclf->wcpf->path_len)), k.path());
  EXPECT_EQ(static_cast<uint32_t>(kTestPage), k.object->page_size);
  EXPECT_EQ(3, k.object->page_count);
  EXPECT_EQ(kTestHeader, k.object->header_length);
  EXPECT_EQ(1, k.object->paged_file);
  EXPECT_EQ(1u, k.object->state);

  // A kernel client reads page p at header + (p - 1) * page size.
  const int fd = ::open(k.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string page(static_cast<size_t>(kTestPage), '\0');
  for (int64_t p = 1; p <= k.object->page_count; ++p) {
    // Pages count from 1: page 1 starts right at header_length, and page 3 at header_length plus
    // two page sizes.
    const off_t at = static_cast<off_t>(k.object->header_length + (p - 1) * k.object->page_size);
    ASSERT_EQ(kTestPage, pread(fd, page.data(), page.size(), at)) << "page " << p;
    // Each page is expected to hold page_byte(p) throughout, so a wrong offset or page size shows
    // up as foreign bytes.
    EXPECT_EQ(std::string(page.size(), page_byte(p)), page) << "page " << p;
  }
  ::close(fd);
  // The kernel side is closed before the member it was described from. The object itself lives on
  // until KernelFile releases it.
  EXPECT_EQ(0, wctkcls(k.object));
  EXPECT_EQ(0, close(o));
}

TEST_F(KernelFiles, AStateTheClientSetIsKeptAndAPathSetBeforeIsReplaced) {
  MemberOpen *o = written_and_opened("again", 1);
  ASSERT_NE(nullptr, o->wclf);
  KernelFile k;
  ASSERT_NE(nullptr, k.object);
  const char32_t old_path[] = U"/somewhere/else/entirely/longer/than/the/member";
  // The object already has a path when wctkopn gets it, so any text or length left over would show
  // in the path comparison below.
  ASSERT_EQ(TK_OK, k.object->set_path(k.object, old_path, std::char_traits<char32_t>::length(old_path), 0));
  // A value other than 1, which is what the first test finds when the client sets no state.
  k.object->state = 7;
  ASSERT_EQ(0, wctkopn(o->wclf, k.object));
  EXPECT_EQ(7u, k.object->state);
  EXPECT_EQ(member_path("again.zyn7bdat"), k.path());
  EXPECT_EQ(1, k.object->page_count);
  EXPECT_EQ(0, close(o));
}

TEST_F(KernelFiles, WithoutAMemberTheObjectGetsANewTemporaryUtilityMemberOfWork) {
  const VC_GCB *g = vc_gcb();
  ASSERT_NE(nullptr, g);
  auto *work = static_cast<const VC_PDI *>(g->work_pdi);
  ASSERT_NE(nullptr, work) << "the main image assigns WORK at its start";
  const std::string work_dir(work->path, static_cast<size_t>(work->path_len));
  // The extension depends on the engine of WORK and on the member type, whose name is blank-padded
  // to eight characters.
  const std::string ext = std::string(".") + hc_extensions[work->engine][vc_memtype_to_idx("UTILITY ")];
  std::string first;
  for (int round = 0; round < 2; ++round) {
    KernelFile k;
    ASSERT_NE(nullptr, k.object);
    ASSERT_EQ(0, wctkopn(nullptr, k.object));
    const std::string path = k.path();
    // This must hold before the substr calls below: the name's length is a difference of unsigned
    // sizes and would wrap around on a shorter path.
    ASSERT_GT(path.size(), work_dir.size() + 1 + ext.size());
    EXPECT_EQ(work_dir + "/", path.substr(0, work_dir.size() + 1));
    EXPECT_EQ(ext, path.substr(path.size() - ext.size()));
    // What lies between the slash and the extension: "#tf" and four digits, seven characters in
    // all.
    const std::string name = path.substr(work_dir.size() + 1, path.size() - work_dir.size() - 1 - ext.size());
    ASSERT_EQ(7u, name.size()) << name;
    EXPECT_EQ("#tf", name.substr(0, 3));
    EXPECT_EQ(std::string::npos, name.find_first_not_of("0123456789", 3)) << name;
    struct stat st {};
    // lstat does not follow links, so a symbolic link under this name would fail the regular-file
    // check.
    ASSERT_EQ(0, lstat(path.c_str(), &st)) << "a new name, taken by its own empty file";
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0, st.st_size);
    EXPECT_EQ(4096u, k.object->page_size);
    EXPECT_EQ(0, k.object->page_count);
    EXPECT_EQ(0, k.object->header_length);
    EXPECT_EQ(1, k.object->paged_file);
    EXPECT_EQ(1u, k.object->state);
    // The first round's object is released before the second is made, and the names must differ
    // even so.
    if (round == 0)
      first = path;
    else
      EXPECT_NE(first, path) << "each request gets a name of its own";
  }
}

// A file object of the test's own whose pool or set-path operation fails.
struct FailingPool {
  TKPool pool{};
  bool refuse = false;
  int live = 0;  // blocks handed out and not given back
};
// The pool operations reach the current case's counters through this pointer, so it has to be set
// before each wctkopn call that may allocate.
FailingPool *g_failing;

void *pool_allocate(TKPool *, uint64_t size, uint32_t) {
  // A refused request returns before it is counted, so live stays 0 in those cases.
  if (g_failing->refuse) return nullptr;
  ++g_failing->live;
  return ::operator new(size);
}
TKStatus pool_free(TKPool *, void *block, uint64_t) {
  // A block that is not given back leaves the count above zero, and one given back too often takes
  // it below.
  --g_failing->live;
  ::operator delete(block);
  return TK_OK;
}
TKStatus set_path_refused(TKFileObject *, const char32_t *, uint64_t, uint64_t) { return TK_E_NOMEM; }
TKStatus set_path_kept(TKFileObject *f, const char32_t *, uint64_t length, uint64_t) {
  // Keeps the length and not the text pointer, since the text block is expected back in the pool
  // by the time wctkopn returns.
  f->path_len = length;
  return TK_OK;
}

TEST_F(KernelFiles, NoStorageARefusedPathAndABrokenMemberAreRefused) {
  MemberOpen *o = written_and_opened("refused", 2);
  ASSERT_NE(nullptr, o->wclf);
  // The broken members are shallow copies. Changing their pointers leaves the real open intact, so
  // it still serves the good case and the close at the end.
  WCLF headless = *o->wclf;
  WCPF no_header = *o->wclf->wcpf;
  no_header.header = nullptr;
  headless.wcpf = &no_header;
  WCLF fileless = *o->wclf;
  fileless.wcpf = nullptr;
  const struct {
    const char *what;
    WCLF *wclf;
    bool refuse_storage;
    TKFileObjectSetPathOp set_path;
    int32_t rc;
    int64_t path_len;
  } cases[] = {
      {"the member", o->wclf, false, set_path_kept, 0, static_cast<int64_t>(member_path("refused.zyn7bdat").size())},
      {"no storage for the kernel text", o->wclf, true, set_path_kept, RC_NOMEM, 0},
      {"the set-path operation fails", o->wclf, false, set_path_refused, RC_NOMEM, 0},
      {"a member without a header", &headless, false, set_path_kept, RC_LIB_FILE_FAILED, 0},
      {"an open without a member file", &fileless, false, set_path_kept, RC_LIB_FILE_FAILED, 0},
      {"no member and no storage", nullptr, true, set_path_kept, RC_NOMEM, 0},
  };
  for (const auto &c : cases) {
    FailingPool pool;
    pool.refuse = c.refuse_storage;
    pool.pool.allocate = pool_allocate;
    pool.pool.free = pool_free;
    g_failing = &pool;
    // path_len starts at 0, so an expected length of 0 means that no path was stored.
    TKFileObject f{};
    f.pool = &pool.pool;
    f.set_path = c.set_path;
    EXPECT_EQ(c.rc, wctkopn(c.wclf, &f)) << c.what;
    EXPECT_EQ(0, pool.live) << c.what << ": the kernel text goes back to the object's pool";
    EXPECT_EQ(static_cast<uint64_t>(c.path_len), f.path_len) << c.what;
  }
  EXPECT_EQ(RC_LIB_NULL_CURSOR, wctkopn(o->wclf, nullptr));
  EXPECT_EQ(0, close(o));
}

}  // namespace
}  // namespace libiotest
