/*
 * Hands out the extension cached in the AMCB and loads it only while that pointer is null, so a
 * load that yields null is tried again later.
 */
#include "cipher_extension.h"

namespace zyn::rlink {

CiphkitExtension *cipher_extension(AMCB *amcb) {
  if (!amcb) return nullptr;
  if (amcb->cipher_extension) return static_cast<CiphkitExtension *>(amcb->cipher_extension);
  auto *kernel = static_cast<TKHandle *>(amcb->kernel);
  if (!kernel || !kernel->load_extension) return nullptr;
  TKInstance *instance = kernel->load_extension(kernel, U"ciphkit", 7, static_cast<TKJournal *>(amcb->journal));
  amcb->cipher_extension = instance;
  return reinterpret_cast<CiphkitExtension *>(instance);
}

}  // namespace zyn::rlink
