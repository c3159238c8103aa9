// Regenerate: python3 tools/gen_option_tables.py
// Made from options/option_tables.txt; do not edit.
// The host and portable callback tables: the parse, validate and notify routines of the
// options that have them, in every layer of the supervisor.
#include <cstdint>

#include "options_services.h"

extern "C" {
int32_t authprov_v(WYR_CALLBACK *record);
int32_t haignbg(WYR_CALLBACK *record);
int32_t hc_filelocks(WYR_CALLBACK *record);
int32_t hgopt_wgdebug(WYR_CALLBACK *record);
int32_t hiopt_purge(WYR_CALLBACK *record);
int32_t hiopt_widebug(WYR_CALLBACK *record);
int32_t htopt_wtdebug(WYR_CALLBACK *record);
int32_t hx_sslcalistloc(WYR_CALLBACK *record);
int32_t hx_sslcertloc(WYR_CALLBACK *record);
int32_t hx_sslcrlloc(WYR_CALLBACK *record);
int32_t hx_sslpvtkeyloc(WYR_CALLBACK *record);
int32_t hx_sslpvtkeypass(WYR_CALLBACK *record);
int32_t hxopt_lptype(WYR_CALLBACK *record);
int32_t hxopt_workperms(WYR_CALLBACK *record);
int32_t hxopt_wxdebug(WYR_CALLBACK *record);
int32_t hyr_config_notify(WYR_CALLBACK *record);
int32_t hyr_dbcstype(WYR_CALLBACK *record);
int32_t hyr_echo(WYR_CALLBACK *record);
int32_t hyr_expand(WYR_CALLBACK *record);
int32_t hyr_store_set(WYR_CALLBACK *record);
int32_t hyr_sysin(WYR_CALLBACK *record);
int32_t vacdeo(WYR_CALLBACK *record);
int32_t vartrce(WYR_CALLBACK *record);
int32_t vartrcl(WYR_CALLBACK *record);
int32_t vatrcls(WYR_CALLBACK *record);
int32_t vatrloc(WYR_CALLBACK *record);
int32_t vatrsuf(WYR_CALLBACK *record);
int32_t vatrtxt(WYR_CALLBACK *record);
int32_t vc_blksize(WYR_CALLBACK *record);
int32_t vc_failtype(WYR_CALLBACK *record);
int32_t vc_seqengine(WYR_CALLBACK *record);
int32_t vc_setbufferpools(WYR_CALLBACK *record);
int32_t vc_wcdebug(WYR_CALLBACK *record);
int32_t vgopt_codegen(WYR_CALLBACK *record);
int32_t vio_loadmemsize(WYR_CALLBACK *record);
int32_t vkmsg(WYR_CALLBACK *record);
int32_t vtopt_abort(WYR_CALLBACK *record);
int32_t vtopt_minstack(WYR_CALLBACK *record);
int32_t vtsfmt(WYR_CALLBACK *record);
int32_t vu_parse_xt(WYR_CALLBACK *record);
int32_t vx_lrecl(WYR_CALLBACK *record);
int32_t vx_recfm(WYR_CALLBACK *record);
int32_t vyr_add_path(WYR_CALLBACK *record);
int32_t vyr_handle_ins(WYR_CALLBACK *record);
int32_t vyr_insert(WYR_CALLBACK *record);
int32_t vyr_log(WYR_CALLBACK *record);
int32_t vyr_many_args(WYR_CALLBACK *record);
int32_t vyr_print(WYR_CALLBACK *record);
int32_t vyr_set_parse(WYR_CALLBACK *record);
int32_t vzsrname(WYR_CALLBACK *record);
int32_t vzsrpgm(WYR_CALLBACK *record);
int32_t wyrencodingvalidate(WYR_CALLBACK *record);
int32_t wyrlocalenotify(WYR_CALLBACK *record);
int32_t wyrlocalevalidate(WYR_CALLBACK *record);
int32_t wyrnlscomnotify(WYR_CALLBACK *record);
}

extern "C" const OptionCallbackRow box_cb_routines[58] = {
    {0, 0, vyr_insert, nullptr, nullptr, nullptr},  // APPEND
    {2, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // BACKGROUND
    {3, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // BD
    {4, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // BG
    {5, 0, nullptr, nullptr, vc_blksize, nullptr},  // BLKSIZE
    {6, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // BORDERCOLOR
    {7, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // BORDERWIDTH
    {8, 0, nullptr, vyr_add_path, nullptr, nullptr},  // BUNDLEV
    {9, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // BW
    {12, 0, nullptr, nullptr, hyr_config_notify, nullptr},  // CONFIG
    {16, 0, nullptr, hyr_dbcstype, nullptr, nullptr},  // DBCSTYPE
    {17, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // DISPLAY
    {18, 0, nullptr, nullptr, hyr_echo, nullptr},  // ECHO
    {21, 0, nullptr, nullptr, vc_failtype, nullptr},  // FAILTYPE
    {22, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // FG
    {23, 0, nullptr, nullptr, hc_filelocks, nullptr},  // FILELOCKS
    {24, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // FN
    {25, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // FONT
    {26, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // FOREGROUND
    {28, 0, vyr_many_args, nullptr, nullptr, nullptr},  // FSDEVICE
    {30, 0, nullptr, vyr_add_path, nullptr, nullptr},  // FSIMMOPT
    {32, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // GEOMETRY
    {38, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // ICONIC
    {40, 0, vyr_insert, nullptr, nullptr, nullptr},  // INSERT
    {41, 0, nullptr, vyr_handle_ins, nullptr, nullptr},  // INS_MAPS
    {42, 0, nullptr, vyr_handle_ins, nullptr, nullptr},  // INS_MSG
    {43, 0, nullptr, vyr_handle_ins, nullptr, nullptr},  // INS_SAMPLOC
    {44, 0, nullptr, vyr_handle_ins, nullptr, nullptr},  // INS_ZYNAUTOS
    {45, 0, nullptr, vyr_handle_ins, nullptr, nullptr},  // INS_ZYNHELP
    {47, 0, nullptr, hxopt_lptype, nullptr, nullptr},  // LPTYPE
    {48, 0, nullptr, nullptr, vx_lrecl, nullptr},  // LRECL
    {49, 0, nullptr, nullptr, zyn::options::adapted_vmo_query, nullptr},  // MAXMEMQUERY
    {50, 0, nullptr, nullptr, vkmsg, nullptr},  // MSGLOAD
    {51, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // NAME
    {52, 0, nullptr, vyr_add_path, nullptr, nullptr},  // PATH
    {65, 0, nullptr, nullptr, hiopt_purge, nullptr},  // PURGE
    {66, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // REVERSE
    {67, 0, nullptr, nullptr, vartrce, nullptr},  // RTRACE
    {68, 0, nullptr, nullptr, vartrcl, nullptr},  // RTRACELOC
    {70, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // RV
    {71, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // SELECTIONTIMEOUT
    {72, 0, nullptr, nullptr, vc_seqengine, nullptr},  // SEQENGINE
    {73, 0, vyr_set_parse, hyr_store_set, nullptr, nullptr},  // SET
    {78, 0, nullptr, vzsrname, nullptr, nullptr},  // SORTNAME
    {80, 0, nullptr, vzsrpgm, nullptr, nullptr},  // SORTPGM
    {81, 0, nullptr, nullptr, hx_sslcalistloc, nullptr},  // SSLCALISTLOC
    {82, 0, nullptr, nullptr, hx_sslcertloc, nullptr},  // SSLCERTLOC
    {83, 0, nullptr, nullptr, hx_sslcrlloc, nullptr},  // SSLCRLLOC
    {84, 0, nullptr, nullptr, hx_sslpvtkeyloc, nullptr},  // SSLPVTKEYLOC
    {85, 0, nullptr, nullptr, hx_sslpvtkeypass, nullptr},  // SSLPVTKEYPASS
    {87, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // SYNCHRONOUS
    {91, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // TITLE
    {95, 0, nullptr, hxopt_workperms, nullptr, nullptr},  // WORKPERMS
    {96, 0, vyr_many_args, nullptr, hxopt_wxdebug, nullptr},  // WXDEBUG
    {97, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // XNLLANGUAGE
    {99, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // XRM
    {100, 0, nullptr, nullptr, vu_parse_xt, nullptr},  // XTSESSIONID
    {101, 0, nullptr, nullptr, haignbg, nullptr},  // ZYNINFG
};

extern "C" const OptionCallbackRow pkt_cb_routines[38] = {
    {0, 0, vyr_many_args, nullptr, vtopt_abort, nullptr},  // ABORT
    {1, 0, nullptr, hyr_expand, nullptr, nullptr},  // ALTLOG
    {2, 0, nullptr, hyr_expand, nullptr, nullptr},  // ALTPRINT
    {3, 0, nullptr, nullptr, nullptr, nullptr},  // AUTHPD
    {4, 0, nullptr, authprov_v, nullptr, nullptr},  // AUTHPROVIDERDOMAIN
    {5, 0, nullptr, authprov_v, nullptr, nullptr},  // AUTHSERVER
    {6, 0, nullptr, hyr_expand, nullptr, nullptr},  // AUTOEXEC
    {7, 0, nullptr, vyr_add_path, nullptr, nullptr},  // BUNDLE
    {8, 0, nullptr, nullptr, vacdeo, nullptr},  // CDE
    {9, 0, nullptr, nullptr, vgopt_codegen, nullptr},  // CODEGEN
    {12, 0, nullptr, wyrencodingvalidate, nullptr, nullptr},  // ENCODING
    {16, 0, nullptr, vyr_add_path, nullptr, nullptr},  // JREOPTIONS
    {18, 0, nullptr, vio_loadmemsize, nullptr, nullptr},  // LOADMEMSIZE
    {19, 0, nullptr, wyrlocalevalidate, wyrlocalenotify, nullptr},  // LOCALE
    {20, 0, nullptr, hyr_expand, vyr_log, nullptr},  // LOG
    {22, 0, nullptr, zyn::options::adapted_vmo_size, nullptr, nullptr},  // MEMSIZE
    {23, 0, nullptr, nullptr, vtopt_minstack, nullptr},  // MINSTACK
    {27, 0, nullptr, nullptr, wyrnlscomnotify, nullptr},  // NLSCOMPATMODE
    {29, 0, nullptr, hyr_expand, vyr_print, nullptr},  // PRINT
    {30, 0, nullptr, zyn::options::adapted_vmo_procleave, nullptr, nullptr},  // PROCLEAVE
    {31, 0, nullptr, zyn::options::adapted_vmo_realmemsize, nullptr, nullptr},  // REALMEMSIZE
    {32, 0, nullptr, nullptr, vx_recfm, nullptr},  // RECFM
    {33, 0, nullptr, nullptr, nullptr, nullptr},  // SAMPLOC
    {34, 0, vc_setbufferpools, nullptr, nullptr, nullptr},  // SETBUFFERPOOLS
    {36, 0, nullptr, nullptr, vtsfmt, nullptr},  // STIMEFMT
    {38, 0, nullptr, nullptr, vatrsuf, nullptr},  // STSUFFIX
    {39, 0, nullptr, hyr_sysin, nullptr, nullptr},  // SYSIN
    {40, 0, nullptr, zyn::options::adapted_vmo_sysleave, nullptr, nullptr},  // SYSLEAVE
    {42, 0, vyr_many_args, vyr_add_path, vc_wcdebug, nullptr},  // WCDEBUG
    {43, 0, vyr_many_args, nullptr, hgopt_wgdebug, nullptr},  // WGDEBUG
    {44, 0, vyr_many_args, nullptr, hiopt_widebug, nullptr},  // WIDEBUG
    {45, 0, vyr_many_args, vyr_add_path, zyn::options::adapted_vmo_wmdebug, nullptr},  // WMDEBUG
    {47, 0, vyr_many_args, nullptr, htopt_wtdebug, nullptr},  // WTDEBUG
    {49, 0, nullptr, nullptr, nullptr, nullptr},  // ZYNAUTOS
    {50, 0, nullptr, nullptr, nullptr, nullptr},  // ZYNHELP
    {52, 0, nullptr, nullptr, vatrcls, nullptr},  // ZYNTRACE
    {53, 0, vatrloc, nullptr, nullptr, nullptr},  // ZYNTRACELOC
    {54, 0, nullptr, nullptr, vatrtxt, nullptr},  // ZYNTRACETEXT
};
