// Creates an lxloc instance on a fake kernel in a process of its own, so
// that the test can choose the locale environment, and prints what the
// instance chose beside what the C library says of the same environment:
//   codeset=<nl_langinfo(CODESET)> session=<id> reported=<0|1>
#include <langinfo.h>
#include <locale.h>

#include <cstdio>

#include "fake_kernel.h"
#include "nls.h"

int main() {
  zyntest::FakeKernel kernel;
  zyntest::RecordingJournal journal;
  NLSExtension *nls = lxloc(kernel.handle(), journal.journal());
  if (!nls) return 2;
  // The probe may change its own locale: lxloc has already made its choice.
  setlocale(LC_ALL, "");
  printf("codeset=%s session=%u reported=%d\n", nl_langinfo(CODESET), nls->session_encoding,
         journal.has_status(NLS_E_CODESET) ? 1 : 0);
  NLSDestroy(nls);
  return 0;
}
