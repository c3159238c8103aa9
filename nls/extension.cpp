// The extension entry of lxloc: the create entry the kernel calls, the
// instance it returns (one per kernel), its version operations and its
// destruction.
#include <cstring>

#include "kernelhelp.h"
#include "nls_internal.h"

namespace {

constexpr char32_t kInitFailed[] = U"LXLOC initialization failed";
constexpr char32_t kLocaleDatabase[] = U"qelvarin";

// The prebuilt pipelines, in instance order. Their UTF-32 side is kernel
// text: the instance's UTF operations and the Latin-1 pipelines convert to
// and from the kernel's own characters.
struct PrebuiltPair {
  int32_t from, to;
  bool kernel_source, kernel_target;
};
constexpr PrebuiltPair kPrebuilt[NLS_PREBUILT_PIPELINES] = {
    {24, 26, false, true}, {26, 24, true, false}, {24, 20, false, false}, {20, 24, false, false},
    {24, 161, false, false}, {161, 24, false, false}, {29, 26, false, true}, {26, 29, true, false},
};

template <size_t N>
constexpr uint64_t length_of(const char32_t (&)[N]) {
  return N - 1;
}

void report_failure(TKJournal *jnl) {
  if (jnl) tklMessageToJnl(jnl, NLS_REPORT_LEVEL, kInitFailed, length_of(kInitFailed));
}

// The kernel version this extension needs, and its own.
TKStatus reqVersion(TKInstance *, uint64_t *major, uint64_t *minor, uint64_t *patch) {
  if (major) *major = 3;
  if (minor) *minor = 1;
  if (patch) *patch = 1;
  return TK_OK;
}

TKStatus version(TKInstance *, uint64_t *major, uint64_t *minor, uint64_t *patch) {
  if (major) *major = 3;
  if (minor) *minor = 0;
  if (patch) *patch = 0;
  return TK_OK;
}

TKStatus destroy_entry(TKInstance *inst) { return NLSDestroy(reinterpret_cast<NLSExtension *>(inst)); }

// The list attribute record of the two instance lists.
TKAttr48 list_attributes() {
  TKAttr48 a;
  memset(&a, 0, sizeof a);
  a.a2 = 1;
  a.a3 = 0xA0000000u;
  return a;
}

void fill_operations(NLSExtension *nls) {
  nls->header.req_version = reqVersion;
  nls->header.version = version;
  nls->header.destroy = destroy_entry;
  nls->NLSByteEstimate = NLSByteEstimate;
  nls->NLSNeedsTranscoding = NLSNeedsTranscoding;
  nls->NLSGetCei = NLSGetCei;
  nls->NLSGetEncodingProperties = NLSGetEncodingProperties;
  nls->NLSTPCreate = NLSTPCreate;
  nls->NLSTPCreateToTKChar = NLSTPCreateToTKChar;
  nls->NLSTPCreateFromTKChar = NLSTPCreateFromTKChar;
  nls->NLSTPDestroy = NLSTPDestroy;
  nls->NLSUtf16ToUtf32 = NLSUtf16ToUtf32;
  nls->NLSUtf32ToUtf16 = NLSUtf32ToUtf16;
  nls->NLSUtf16ToUtf8 = NLSUtf16ToUtf8;
  nls->NLSUtf8ToUtf16 = NLSUtf8ToUtf16;
  nls->NLSUtf16ToUtfe = NLSUtf16ToUtfe;
  nls->NLSUtfeToUtf16 = NLSUtfeToUtf16;
  nls->NLSUtf16ToUtf32Stream = NLSUtf16ToUtf32Stream;
  nls->NLSUtf32ToUtf16Stream = NLSUtf32ToUtf16Stream;
  nls->NLSUtf16ToUtf8Stream = NLSUtf16ToUtf8Stream;
  nls->NLSUtf8ToUtf16Stream = NLSUtf8ToUtf16Stream;
  nls->NLSUtf16ToUtfeStream = NLSUtf16ToUtfeStream;
  nls->NLSUtfeToUtf16Stream = NLSUtfeToUtf16Stream;
  nls->NLSGetUnidata = NLSGetUnidata;
  nls->NLSToUpper = NLSToUpper;
  nls->NLSToLower = NLSToLower;
  nls->NLSLocaleCreate = NLSLocaleCreate;
  nls->NLSSerializeLocale = NLSSerializeLocale;
  nls->NLSUnserializeLocale = NLSUnserializeLocale;
  nls->NLSDestroyStreamHandle = NLSDestroyStreamHandle;
  nls->NLSGetCeiDBCSCompatible = NLSGetCeiDBCSCompatible;
  nls->NLSGetDBCSCompatible = NLSGetDBCSCompatible;
  nls->NLSValidLocName = NLSValidLocName;
}

void release_instance(TKInstance *inst) {
  if (inst && inst->release) inst->release(inst);
}

}  // namespace

extern "C" {

// The create entry: builds the instance in a pool of its own, makes the
// two instance lists, loads the locale database, prepares the prebuilt
// pipelines and settles the session encoding. Null on failure, reported to
// `jnl` when one is given (status and "LXLOC initialization failed").
NLSExtension *lxloc(TKHandle *h, TKJournal *jnl) {
  if (!h) return nullptr;
  TKPoolAttr pattr;
  memset(&pattr, 0, sizeof pattr);
  TKPool *pool = h->create_pool(h, &pattr, jnl, "lxloc pool");
  if (!pool) {
    if (jnl) tklStatusToJnl(jnl, NLS_REPORT_LEVEL, TK_E_NOMEM);
    report_failure(jnl);
    return nullptr;
  }
  auto *nls = static_cast<NLSExtension *>(pool->allocate(pool, sizeof(NLSExtension), TK_ALLOC_ZERO));
  if (!nls) {
    if (jnl) tklStatusToJnl(jnl, NLS_REPORT_LEVEL, TK_E_NOMEM);
    report_failure(jnl);
    pool->release(pool);
    return nullptr;
  }
  memset(nls, 0, sizeof *nls);
  nls->pool = pool;
  nls->header.handle = h;
  nls->header.tag = TK_TAG;
  fill_operations(nls);

  TKAttr48 lattr = list_attributes();
  nls->locale_list = h->create_list(h, &lattr, jnl, "Locale instances");
  if (nls->locale_list) {
    lattr = list_attributes();
    nls->pipeline_list = h->create_list(h, &lattr, jnl, "Pipeline instances");
  }
  if (nls->pipeline_list && !nls->qelvarin)
    nls->qelvarin = h->load_extension(h, kLocaleDatabase, length_of(kLocaleDatabase), nullptr);
  if (!nls->locale_list || !nls->pipeline_list || !nls->qelvarin) {
    report_failure(jnl);
    NLSDestroy(nls);
    return nullptr;
  }

  nls->default_encoding = NLS_CEI_LATIN1;
  for (int i = 0; i < NLS_PREBUILT_PIPELINES; ++i) {
    TranscodePipeline *tp = &nls->prebuilt[i];
    const PrebuiltPair &p = kPrebuilt[i];
    if (nls_init_pipeline(nls, p.from, p.to, tp, p.kernel_source, p.kernel_target) != TK_OK) nls_mark_unavailable(tp);
  }
  nls->session_encoding = static_cast<uint32_t>(nls_detect_session_encoding(nls, jnl));
  return nls;
}

// Releases, when present, the pipeline list, the locale list, the
// multi-byte and single-byte transcoders, the locale database and last the
// pool, which frees the instance and every block it handed out. Pipelines
// and locales still held by clients go with the pool.
TKStatus NLSDestroy(NLSExtension *nls) {
  if (!nls) return TK_OK;
  TKList *pipelines = nls->pipeline_list;
  TKList *locales = nls->locale_list;
  TKInstance *pomtrax = __atomic_load_n(&nls->pomtrax, __ATOMIC_ACQUIRE);
  TKInstance *sumvelk = __atomic_load_n(&nls->sumvelk, __ATOMIC_ACQUIRE);
  TKInstance *qelvarin = nls->qelvarin;
  TKPool *pool = nls->pool;
  if (pipelines) pipelines->release(pipelines);
  if (locales) locales->release(locales);
  release_instance(pomtrax);
  release_instance(sumvelk);
  release_instance(qelvarin);
  if (pool) pool->release(pool);
  return TK_OK;
}

}  // extern "C"
