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
  X(boot, hiopt_purge) \
  X(boot, hiopt_widebug) \
  X(boot, vartrce) \
  X(boot, vartrcl) \
  X(boot, haignbg) \
  X(boot, vacdeo) \
  X(boot, vio_loadmemsize) \
  X(boot, vatrcls) \
  X(boot, vatrloc) \
  X(boot, vatrtxt) \
  X(boot, vatrsuf) \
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
  X(tasks, vtopt_abort) \
  X(tasks, vtopt_minstack) \
  X(tasks, vtsfmt) \
  X(tasks, htopt_wtdebug) \
  /* utility services */ \
  X(util, vzinitbc)      \
  X(util, vzinit)        \
  X(util, vzterm)        \
  X(util, wztxfree)      \
  X(util, wzifmn)        \
  X(util, vzsrname) \
  X(util, vzsrpgm) \
  /* options, messages, return codes, display */ \
  X(options, hyrcfg)     \
  X(options, hyr_verbose) \
  X(options, vyr_create_core_msg) \
  X(options, wkinit)     \
  X(options, wkterm)     \
  X(options, wkrread)    \
  X(options, wurdstr)    \
  X(options, vuinit)     \
  X(options, vuterm)     \
  X(options, hyinitad)   \
  X(options, vyr_insert) \
  X(options, vu_parse_xt) \
  X(options, vyr_add_path) \
  X(options, hyr_config_notify) \
  X(options, hyr_dbcstype) \
  X(options, hyr_echo) \
  X(options, hc_filelocks) \
  X(options, vyr_handle_ins) \
  X(options, vkmsg) \
  X(options, vyr_set_parse) \
  X(options, hyr_store_set) \
  X(options, hx_sslcalistloc) \
  X(options, hx_sslcertloc) \
  X(options, hx_sslcrlloc) \
  X(options, hx_sslpvtkeyloc) \
  X(options, hx_sslpvtkeypass) \
  X(options, hyr_expand) \
  X(options, authprov_v) \
  X(options, wyrencodingvalidate) \
  X(options, wyrlocalevalidate) \
  X(options, wyrlocalenotify) \
  X(options, vyr_log) \
  X(options, wyrnlscomnotify) \
  X(options, vyr_print) \
  X(options, hyr_sysin) \
  X(options, hyr_unknown_option) \
  /* external file I/O */ \
  X(extio, vxinitbc)     \
  X(extio, hxinitbc)     \
  X(extio, hxtinit)      \
  X(extio, hxtatcb)      \
  X(extio, hxtterm)      \
  X(extio, hx_task_block) \
  X(extio, hxinit)       \
  X(extio, vxinit)       \
  X(extio, hxinit2)      \
  X(extio, vxterm)       \
  X(extio, hxopt_lptype) \
  X(extio, hxopt_workperms) \
  X(extio, hxopt_wxdebug) \
  X(extio, vx_lrecl) \
  X(extio, vx_recfm) \
  /* library and member I/O */ \
  X(libio, vcinitbc)     \
  X(libio, vcinit)       \
  X(libio, vcterm)       \
  X(libio, vcsxrtn)      \
  X(libio, vc_blksize) \
  X(libio, vc_failtype) \
  X(libio, vc_seqengine) \
  X(libio, vc_setbufferpools) \
  X(libio, vc_wcdebug) \
  /* national-language extension: formatting and parsing operations of locales */ \
  X(nls, NLSDoubleFormat) \
  X(nls, NLSCurrencyFormat) \
  X(nls, NLSPercentFormat) \
  /* code generator */   \
  X(codegen, vginit)     \
  X(codegen, vgterm)     \
  X(codegen, vgopt_codegen) \
  X(codegen, hgopt_wgdebug)
