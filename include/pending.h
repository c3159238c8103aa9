// Entry points that the start-up sequence or other services already call but
// whose service is not built yet. Each is defined in its own subsystem's
// folder as the least that lets callers run (success, nothing done) and is
// listed here with its subsystem. Building a service removes its lines.
//
// X(subsystem folder, entry point)
#pragma once

#define ZYN_PENDING_ENTRY_POINTS(X) \
  /* supervisor: small host services, traces, communications, images */ \
  X(boot, hainitbc)      \
  X(boot, vatrhlt)       \
  X(boot, vatrres)       \
  X(boot, vartrcs)       \
  X(boot, vartrcf)       \
  X(boot, vqinit)        \
  X(boot, vqterm)        \
  X(boot, wobinit)       \
  X(boot, httpStop)      \
  X(boot, viinbc)        \
  X(boot, viinit)        \
  X(boot, viterm)        \
  X(boot, hiterm)        \
  X(boot, wiinstl)       \
  X(boot, wiloadv)       \
  X(boot, vacde)         \
  X(boot, vartm)         \
  /* memory manager: reports of the host statements */ \
  X(memory, vm_mark)     \
  X(memory, vm_leak)     \
  X(memory, vmsnap2)     \
  /* task manager */     \
  X(tasks, vtinitbc)     \
  X(tasks, vtinit)       \
  X(tasks, vtterm)       \
  X(tasks, vtfixir)      \
  X(tasks, vtusethr)     \
  X(tasks, vvtuini)      \
  X(tasks, wqskidle)     \
  X(tasks, whinit)       \
  X(tasks, whterm)       \
  X(tasks, vtheap)       \
  X(tasks, wtmerge)      \
  X(tasks, wtgpost)      \
  X(tasks, wtgwait)      \
  X(tasks, wtgclr)       \
  X(tasks, vtptime)      \
  X(tasks, vttrcbk)      \
  /* utility services */ \
  X(util, vzinitbc)      \
  X(util, vzinit)        \
  X(util, vzterm)        \
  X(util, wztxfree)      \
  /* options, messages, return codes, display */ \
  X(options, vyrterm)    \
  X(options, hyrcfg)     \
  X(options, hyr_verbose) \
  X(options, vyr_create_core_msg) \
  X(options, wkinit)     \
  X(options, wkterm)     \
  X(options, wkrread)    \
  X(options, wurdstr)    \
  X(options, wyrcget)    \
  X(options, wyrfree)    \
  X(options, wyrnget)    \
  X(options, vuinit)     \
  X(options, vuterm)     \
  X(options, hyinitad)   \
  /* external file I/O */ \
  X(extio, vxinitbc)     \
  X(extio, hxinitbc)     \
  X(extio, hxtinit)      \
  X(extio, hxinit)       \
  X(extio, vxinit)       \
  X(extio, hxinit2)      \
  X(extio, vxterm)       \
  /* library and member I/O */ \
  X(libio, vcinitbc)     \
  X(libio, vcinit)       \
  X(libio, vcterm)       \
  X(libio, vcsxrtn)      \
  /* national-language extension: locales, character data, names */ \
  X(nls, NLSGetUnidata)  \
  X(nls, NLSToUpper)     \
  X(nls, NLSToLower)     \
  X(nls, NLSLocaleCreate) \
  X(nls, NLSSerializeLocale) \
  X(nls, NLSUnserializeLocale) \
  X(nls, NLSDestroyStreamHandle) \
  X(nls, NLSValidLocName) \
  /* code generator */   \
  X(codegen, vginit)     \
  X(codegen, vgterm)
