// Regenerate: python3 tools/gen_routine_vectors.py
// Made from boot/stubs/vector_slots.txt; do not edit.
// The vectors the supervisor exports: 3 header words (set to 0 when the
// vector is installed), then the routine of each slot. Routines are
// declared here only as addresses: their types live with their services.
#include <cstdint>

extern "C" {
void hiexprt(void);
void hiidb2f(void);
void hiidb2h(void);
void hipath(void);
void htsvini(void);
void htsvrun(void);
void htsvtrm(void);
void hvverfy(void);
void hx_build_path(void);
void hx_disk_access(void);
void hx_expand_path(void);
void hx_expand_path_free(void);
void hx_split_path(void);
void hxfpath(void);
void hyrmode(void);
void hz_expand_env(void);
void hz_expand_env_free(void);
void hzasyncw(void);
void hzcwlog(void);
void hzexec(void);
void hzfrcgt(void);
void hzkill(void);
void hzpdstg(void);
void hzwait(void);
void vacrash(void);
void varecmp(void);
void vareexe(void);
void varefre(void);
void vartcor(void);
void varthst(void);
void vaterm(void);
void vatrace(void);
void vcgtwrk(void);
void vid2g(void);
void vidv2g(void);
void viidb2g(void);
void viname(void);
void vir2g(void);
void virv2g(void);
void vmchase(void);
void vmsnap(void);
void vqgsanc(void);
void vqrqst(void);
void vqssanc(void);
void vtasync(void);
void vtchgsl(void);
void vtdoit(void);
void vtfdclr(void);
void vtfdreg(void);
void vtfpsync(void);
void vthstid(void);
void vtihttp(void);
void vtinthd(void);
void vtintrt(void);
void vtrcset(void);
void vtsfr(void);
void vtsgt(void);
void vtsgtfr(void);
void vttrcbk(void);
void vurrqst(void);
void vursnd(void);
void vuwvyb(void);
void vvztrbk(void);
void vzosset(void);
void vztxtr(void);
void wcbadd(void);
void wcbdel(void);
void wcclose(void);
void wccnob(void);
void wcdclos(void);
void wcdel(void);
void wcdopen(void);
void wcdread(void);
void wcexist(void);
void wcforce(void);
void wcinfo(void);
void wcinfsr(void);
void wcinfsy(void);
void wclasgn(void);
void wclbinq(void);
void wcldasn(void);
void wclinfo(void);
void wclinfr(void);
void wclinfs(void);
void wclnext(void);
void wclpars(void);
void wclpfre(void);
void wclrset(void);
void wclxstp(void);
void wcopen(void);
void wcparse(void);
void wcpath(void);
void wcpfre(void);
void wcpwmod(void);
void wcread(void);
void wcrenam(void);
void wcreopn(void);
void wcrsrv(void);
void wcsynch(void);
void wctkcls(void);
void wctkopn(void);
void wctrunc(void);
void wcvfout(void);
void whclose(void);
void whcreat(void);
void whdstry(void);
void whfind(void);
void whfree(void);
void whhook(void);
void whopen(void);
void whpeek(void);
void whqinfo(void);
void whrecv(void);
void whsend(void);
void whslct(void);
void whsync(void);
void whuhook(void);
void widelet(void);
void wideprt(void);
void wifind(void);
void wigtprd(void);
void wiinfo(void);
void wiinstl(void);
void wiloadv(void);
void wis2idb(void);
void wisfind(void);
void wkinfo(void);
void wkread(void);
void wkrread(void);
void wmallom(void);
void wmclose(void);
void wmgetdef(void);
void wmglve(void);
void wminfo(void);
void wmmodel(void);
void wmnote(void);
void wmopen(void);
void wmopts(void);
void wmpgsiz(void);
void wmpinfo(void);
void wmpoint(void);
void wmpoold(void);
void wmpoolr(void);
void wmpools(void);
void wmread(void);
void wmrealc(void);
void wmrlmem(void);
void wmrpc(void);
void wmrpcf(void);
void wmsetdef(void);
void wmsgptr(void);
void wmsize(void);
void wmtpc(void);
void wmtpcf(void);
void wmwrite(void);
void wradle(void);
void wrcatlt(void);
void wrclrlf(void);
void wrcpl(void);
void wrfrlf(void);
void wrgtlef(void);
void wrgtlet(void);
void wrgtsub(void);
void wrholds(void);
void wrinlf(void);
void wrjnlc(void);
void wrlstlf(void);
void wrlstlt(void);
void wrmksub(void);
void wrrepl(void);
void wrtcpl(void);
void wtchild(void);
void wtcreat(void);
void wtdelet(void);
void wtdsupr(void);
void wtecxr(void);
void wteevnt(void);
void wtesupr(void);
void wtetxr(void);
void wtforev(void);
void wtgclr(void);
void wtginit(void);
void wtgpar(void);
void wtgpost(void);
void wtgterm(void);
void wtgtrap(void);
void wtgtstl(void);
void wtgwait(void);
void wtidadd(void);
void wtidfre(void);
void wtidget(void);
void wtidhst(void);
void wtidtgt(void);
void wtidtst(void);
void wtinfo(void);
void wtjoin(void);
void wtmerge(void);
void wtnext(void);
void wtpoll(void);
void wtqadd(void);
void wtqany(void);
void wtqcret(void);
void wtqfwd(void);
void wtqrem(void);
void wtqsrch(void);
void wtrcgov(void);
void wtrchld(void);
void wtrcrt(void);
void wtrdel(void);
void wtrecv(void);
void wtrecvr(void);
void wtreg(void);
void wtresum(void);
void wtrexit(void);
void wtrscln(void);
void wtrscrt(void);
void wtrsdel(void);
void wtrsib(void);
void wtrsset(void);
void wtrun(void);
void wtselfo(void);
void wtsend(void);
void wtsetpc(void);
void wtsiblng(void);
void wtsignl(void);
void wtsini(void);
void wtsplit(void);
void wtspop(void);
void wtspush(void);
void wtstid(void);
void wtstpri(void);
void wtstrap(void);
void wttimer(void);
void wttinfo(void);
void wttstat(void);
void wtunreg(void);
void wurdstr(void);
void wxaminq(void);
void wxamvec(void);
void wxasgn(void);
void wxasgnl(void);
void wxb2pos(void);
void wxclose(void);
void wxcopy(void);
void wxdasgn(void);
void wxdclos(void);
void wxdelet(void);
void wxdinfr(void);
void wxdinfs(void);
void wxdlist(void);
void wxdlstr(void);
void wxdnext(void);
void wxdopen(void);
void wxexst2(void);
void wxexstl(void);
void wxexstp(void);
void wxflush(void);
void wxhb2pb(void);
void wxhbfr(void);
void wxinfo(void);
void wxinfsr(void);
void wxinfsy(void);
void wxlsam(void);
void wxmclos(void);
void wxmexst(void);
void wxmkdir(void);
void wxmopen(void);
void wxname(void);
void wxname2(void);
void wxnext(void);
void wxnextr(void);
void wxnote(void);
void wxopen(void);
void wxparse(void);
void wxpb2hb(void);
void wxpoint(void);
void wxpos2b(void);
void wxpos2r(void);
void wxr2pos(void);
void wxread(void);
void wxremov(void);
void wxrenam(void);
void wxvalid(void);
void wxwrite(void);
void wynever(void);
void wyrcgef(void);
void wyrcget(void);
void wyrcset(void);
void wyrfree(void);
void wyrgttk(void);
void wyrmode(void);
void wyrn6gf(void);
void wyrn6st(void);
void wyrngef(void);
void wyrnget(void);
void wyrnset(void);
void wyrspin(void);
void wyrst26(void);
void wyrst2d(void);
void wyrst2l(void);
void wystmt(void);
void wysxrtn(void);
void wzasyncw(void);
void wzcedbl(void);
void wzcftrc(void);
void wzcidbl(void);
void wzcsdbl(void);
void wzctchr(void);
void wzctdbl(void);
void wzctint(void);
void wzctinu(void);
void wzcvdbl(void);
void wzdate(void);
void wzdtgmt(void);
void wzdttme(void);
void wzexec(void);
void wzfmff(void);
void wzfmhc(void);
void wzfmib(void);
void wzfmif(void);
void wzfmpd(void);
void wzfmpib(void);
void wzfmrb(void);
void wzfmzd(void);
void wzfrabgt(void);
void wzfrcgt(void);
void wzgttskl(void);
void wzhstcm(void);
void wzhuffc(void);
void wzhuffd(void);
void wzifmch(void);
void wzifmhc(void);
void wzifmib(void);
void wzifmn(void);
void wzifmpb(void);
void wzifmpd(void);
void wzifmrb(void);
void wzifmzd(void);
void wzifmzv(void);
void wzkill(void);
void wzkilpid(void);
void wzlstsk(void);
void wzmisse(void);
void wzoscmd(void);
void wzosenc(void);
void wzosinf(void);
void wzosrc(void);
void wzosval(void);
void wzosvar(void);
void wzredbl(void);
void wzrftrc(void);
void wzridbl(void);
void wzrlchr(void);
void wzrmchr(void);
void wzrsdbl(void);
void wzrtchr(void);
void wzrtdbl(void);
void wzrtint(void);
void wzrtinu(void);
void wzrvdbl(void);
void wzsrini(void);
void wzsrsor(void);
void wzsrter(void);
void wzstrlo(void);
void wzstrup(void);
void wztime(void);
void wztrans(void);
void wztrcmpl(void);
void wztxcm2s(void);
void wztxcod(void);
void wztxcp2s(void);
void wztxdods(void);
void wztxdotr(void);
void wztxget(void);
void wztxlit(void);
void wztxlreg(void);
void wztxm2cp(void);
void wztxreg(void);
void wztxsam(void);
void wztxssl(void);
void wztxsss(void);
void wztxtri(void);
void wztxtrt(void);
void wzuuicr(void);
void wzuuits(void);
void wzuusti(void);
void wzwtfor(void);

// Destination 0: 410 slots.
void *wtbl[413] = {
    nullptr, nullptr, nullptr,  // header
    nullptr,  // 0
    reinterpret_cast<void *>(&vaterm),  // 1
    reinterpret_cast<void *>(&vacrash),  // 2
    reinterpret_cast<void *>(&vatrace),  // 3
    nullptr,  // 4
    nullptr,  // 5
    nullptr,  // 6
    nullptr,  // 7
    nullptr,  // 8
    nullptr,  // 9
    reinterpret_cast<void *>(&wcclose),  // 10
    reinterpret_cast<void *>(&wccnob),  // 11
    reinterpret_cast<void *>(&wcdclos),  // 12
    reinterpret_cast<void *>(&wcdel),  // 13
    reinterpret_cast<void *>(&wcdopen),  // 14
    reinterpret_cast<void *>(&wcdread),  // 15
    reinterpret_cast<void *>(&wcexist),  // 16
    reinterpret_cast<void *>(&wcforce),  // 17
    reinterpret_cast<void *>(&wcbadd),  // 18
    reinterpret_cast<void *>(&wcinfo),  // 19
    reinterpret_cast<void *>(&wcinfsr),  // 20
    reinterpret_cast<void *>(&wcinfsy),  // 21
    reinterpret_cast<void *>(&wclasgn),  // 22
    reinterpret_cast<void *>(&wclbinq),  // 23
    reinterpret_cast<void *>(&wcldasn),  // 24
    reinterpret_cast<void *>(&wclinfr),  // 25
    reinterpret_cast<void *>(&wclinfs),  // 26
    reinterpret_cast<void *>(&wclnext),  // 27
    reinterpret_cast<void *>(&wcbdel),  // 28
    reinterpret_cast<void *>(&wclpars),  // 29
    reinterpret_cast<void *>(&wclpfre),  // 30
    reinterpret_cast<void *>(&wclrset),  // 31
    reinterpret_cast<void *>(&wclxstp),  // 32
    reinterpret_cast<void *>(&wclinfo),  // 33
    reinterpret_cast<void *>(&wcopen),  // 34
    reinterpret_cast<void *>(&wcparse),  // 35
    reinterpret_cast<void *>(&wcpfre),  // 36
    reinterpret_cast<void *>(&wcpwmod),  // 37
    reinterpret_cast<void *>(&wcread),  // 38
    reinterpret_cast<void *>(&wcrenam),  // 39
    reinterpret_cast<void *>(&wcreopn),  // 40
    reinterpret_cast<void *>(&wcrsrv),  // 41
    reinterpret_cast<void *>(&wctrunc),  // 42
    nullptr,  // 43
    reinterpret_cast<void *>(&wcvfout),  // 44
    reinterpret_cast<void *>(&wcpath),  // 45
    reinterpret_cast<void *>(&wcsynch),  // 46
    nullptr,  // 47
    nullptr,  // 48
    nullptr,  // 49
    nullptr,  // 50
    nullptr,  // 51
    nullptr,  // 52
    nullptr,  // 53
    reinterpret_cast<void *>(&whclose),  // 54
    reinterpret_cast<void *>(&whcreat),  // 55
    reinterpret_cast<void *>(&whdstry),  // 56
    reinterpret_cast<void *>(&whfind),  // 57
    reinterpret_cast<void *>(&whhook),  // 58
    reinterpret_cast<void *>(&whopen),  // 59
    reinterpret_cast<void *>(&whpeek),  // 60
    reinterpret_cast<void *>(&whqinfo),  // 61
    reinterpret_cast<void *>(&whrecv),  // 62
    reinterpret_cast<void *>(&whsend),  // 63
    reinterpret_cast<void *>(&whslct),  // 64
    reinterpret_cast<void *>(&whsync),  // 65
    reinterpret_cast<void *>(&whuhook),  // 66
    reinterpret_cast<void *>(&whfree),  // 67
    nullptr,  // 68
    nullptr,  // 69
    nullptr,  // 70
    reinterpret_cast<void *>(&hiexprt),  // 71
    reinterpret_cast<void *>(&vid2g),  // 72
    nullptr,  // 73
    reinterpret_cast<void *>(&vidv2g),  // 74
    reinterpret_cast<void *>(&viname),  // 75
    reinterpret_cast<void *>(&vir2g),  // 76
    reinterpret_cast<void *>(&virv2g),  // 77
    reinterpret_cast<void *>(&widelet),  // 78
    reinterpret_cast<void *>(&wideprt),  // 79
    reinterpret_cast<void *>(&wifind),  // 80
    reinterpret_cast<void *>(&viidb2g),  // 81
    reinterpret_cast<void *>(&wigtprd),  // 82
    reinterpret_cast<void *>(&wiinfo),  // 83
    reinterpret_cast<void *>(&wiinstl),  // 84
    reinterpret_cast<void *>(&wiloadv),  // 85
    nullptr,  // 86
    reinterpret_cast<void *>(&wis2idb),  // 87
    reinterpret_cast<void *>(&wisfind),  // 88
    nullptr,  // 89
    nullptr,  // 90
    nullptr,  // 91
    nullptr,  // 92
    nullptr,  // 93
    reinterpret_cast<void *>(&wkinfo),  // 94
    reinterpret_cast<void *>(&wkread),  // 95
    reinterpret_cast<void *>(&wkrread),  // 96
    nullptr,  // 97
    nullptr,  // 98
    nullptr,  // 99
    reinterpret_cast<void *>(&wmallom),  // 100
    reinterpret_cast<void *>(&vmchase),  // 101
    reinterpret_cast<void *>(&wmclose),  // 102
    nullptr,  // 103
    reinterpret_cast<void *>(&wmglve),  // 104
    reinterpret_cast<void *>(&wminfo),  // 105
    reinterpret_cast<void *>(&wmmodel),  // 106
    reinterpret_cast<void *>(&wmnote),  // 107
    reinterpret_cast<void *>(&wmopen),  // 108
    reinterpret_cast<void *>(&wmopts),  // 109
    reinterpret_cast<void *>(&wmtpcf),  // 110
    reinterpret_cast<void *>(&wmpoint),  // 111
    reinterpret_cast<void *>(&wmtpc),  // 112
    reinterpret_cast<void *>(&wmpoold),  // 113
    reinterpret_cast<void *>(&wmpoolr),  // 114
    reinterpret_cast<void *>(&wmpools),  // 115
    reinterpret_cast<void *>(&wmread),  // 116
    reinterpret_cast<void *>(&wmrealc),  // 117
    reinterpret_cast<void *>(&wmrpc),  // 118
    reinterpret_cast<void *>(&wmrpcf),  // 119
    reinterpret_cast<void *>(&wmsgptr),  // 120
    reinterpret_cast<void *>(&wmsize),  // 121
    reinterpret_cast<void *>(&wmwrite),  // 122
    reinterpret_cast<void *>(&wmgetdef),  // 123
    reinterpret_cast<void *>(&wmsetdef),  // 124
    reinterpret_cast<void *>(&wmpinfo),  // 125
    reinterpret_cast<void *>(&vqgsanc),  // 126
    reinterpret_cast<void *>(&vqrqst),  // 127
    reinterpret_cast<void *>(&vqssanc),  // 128
    nullptr,  // 129
    nullptr,  // 130
    nullptr,  // 131
    reinterpret_cast<void *>(&wradle),  // 132
    reinterpret_cast<void *>(&wrcatlt),  // 133
    reinterpret_cast<void *>(&wrclrlf),  // 134
    reinterpret_cast<void *>(&wrcpl),  // 135
    reinterpret_cast<void *>(&wrfrlf),  // 136
    reinterpret_cast<void *>(&wrgtlef),  // 137
    reinterpret_cast<void *>(&wrgtlet),  // 138
    reinterpret_cast<void *>(&wrgtsub),  // 139
    reinterpret_cast<void *>(&wrholds),  // 140
    reinterpret_cast<void *>(&wrinlf),  // 141
    reinterpret_cast<void *>(&wrlstlf),  // 142
    reinterpret_cast<void *>(&wrlstlt),  // 143
    reinterpret_cast<void *>(&wrmksub),  // 144
    reinterpret_cast<void *>(&wrrepl),  // 145
    reinterpret_cast<void *>(&wrtcpl),  // 146
    reinterpret_cast<void *>(&vtasync),  // 147
    reinterpret_cast<void *>(&vtsgtfr),  // 148
    reinterpret_cast<void *>(&wtforev),  // 149
    reinterpret_cast<void *>(&vtchgsl),  // 150
    reinterpret_cast<void *>(&vtdoit),  // 151
    reinterpret_cast<void *>(&vtfdreg),  // 152
    reinterpret_cast<void *>(&vtinthd),  // 153
    reinterpret_cast<void *>(&vtintrt),  // 154
    reinterpret_cast<void *>(&wtselfo),  // 155
    reinterpret_cast<void *>(&wtrcgov),  // 156
    reinterpret_cast<void *>(&wtchild),  // 157
    reinterpret_cast<void *>(&wtcreat),  // 158
    reinterpret_cast<void *>(&wtdelet),  // 159
    reinterpret_cast<void *>(&wtdsupr),  // 160
    reinterpret_cast<void *>(&wtecxr),  // 161
    reinterpret_cast<void *>(&wtesupr),  // 162
    reinterpret_cast<void *>(&wtetxr),  // 163
    reinterpret_cast<void *>(&wtgclr),  // 164
    reinterpret_cast<void *>(&wtginit),  // 165
    reinterpret_cast<void *>(&wtgpar),  // 166
    reinterpret_cast<void *>(&wtgpost),  // 167
    reinterpret_cast<void *>(&wtgterm),  // 168
    reinterpret_cast<void *>(&wtgtrap),  // 169
    reinterpret_cast<void *>(&wtgtstl),  // 170
    reinterpret_cast<void *>(&wtgwait),  // 171
    reinterpret_cast<void *>(&vthstid),  // 172
    reinterpret_cast<void *>(&wtinfo),  // 173
    reinterpret_cast<void *>(&wtjoin),  // 174
    reinterpret_cast<void *>(&wtmerge),  // 175
    reinterpret_cast<void *>(&wtqadd),  // 176
    reinterpret_cast<void *>(&wtqany),  // 177
    reinterpret_cast<void *>(&wtqcret),  // 178
    reinterpret_cast<void *>(&wtqfwd),  // 179
    reinterpret_cast<void *>(&wtqrem),  // 180
    reinterpret_cast<void *>(&wtqsrch),  // 181
    reinterpret_cast<void *>(&wtrcrt),  // 182
    reinterpret_cast<void *>(&wtrdel),  // 183
    reinterpret_cast<void *>(&wtrecv),  // 184
    reinterpret_cast<void *>(&wtrecvr),  // 185
    reinterpret_cast<void *>(&wtreg),  // 186
    reinterpret_cast<void *>(&wtresum),  // 187
    reinterpret_cast<void *>(&wtrexit),  // 188
    reinterpret_cast<void *>(&wtrscln),  // 189
    reinterpret_cast<void *>(&wtrscrt),  // 190
    reinterpret_cast<void *>(&wtrsdel),  // 191
    reinterpret_cast<void *>(&wtrsset),  // 192
    reinterpret_cast<void *>(&wtrun),  // 193
    reinterpret_cast<void *>(&wtsend),  // 194
    reinterpret_cast<void *>(&vtsfr),  // 195
    reinterpret_cast<void *>(&vtsgt),  // 196
    reinterpret_cast<void *>(&wtsiblng),  // 197
    reinterpret_cast<void *>(&wtsignl),  // 198
    reinterpret_cast<void *>(&wtsini),  // 199
    reinterpret_cast<void *>(&wtsplit),  // 200
    reinterpret_cast<void *>(&wtspop),  // 201
    reinterpret_cast<void *>(&wtspush),  // 202
    reinterpret_cast<void *>(&wtstrap),  // 203
    reinterpret_cast<void *>(&wttimer),  // 204
    reinterpret_cast<void *>(&wttinfo),  // 205
    reinterpret_cast<void *>(&wttstat),  // 206
    reinterpret_cast<void *>(&wtunreg),  // 207
    reinterpret_cast<void *>(&wtrchld),  // 208
    reinterpret_cast<void *>(&wtrsib),  // 209
    reinterpret_cast<void *>(&wtnext),  // 210
    reinterpret_cast<void *>(&wtpoll),  // 211
    reinterpret_cast<void *>(&wtstid),  // 212
    reinterpret_cast<void *>(&wtstpri),  // 213
    reinterpret_cast<void *>(&wurdstr),  // 214
    nullptr,  // 215
    reinterpret_cast<void *>(&vurrqst),  // 216
    reinterpret_cast<void *>(&vursnd),  // 217
    nullptr,  // 218
    nullptr,  // 219
    nullptr,  // 220
    reinterpret_cast<void *>(&hxfpath),  // 221
    reinterpret_cast<void *>(&wxaminq),  // 222
    reinterpret_cast<void *>(&wxamvec),  // 223
    reinterpret_cast<void *>(&wxasgn),  // 224
    reinterpret_cast<void *>(&wxasgnl),  // 225
    reinterpret_cast<void *>(&wxb2pos),  // 226
    reinterpret_cast<void *>(&wxclose),  // 227
    reinterpret_cast<void *>(&wxdasgn),  // 228
    reinterpret_cast<void *>(&wxdclos),  // 229
    reinterpret_cast<void *>(&wxdelet),  // 230
    reinterpret_cast<void *>(&wxdinfr),  // 231
    reinterpret_cast<void *>(&wxdinfs),  // 232
    reinterpret_cast<void *>(&wxdnext),  // 233
    reinterpret_cast<void *>(&wxdopen),  // 234
    reinterpret_cast<void *>(&wxexstl),  // 235
    reinterpret_cast<void *>(&wxexstp),  // 236
    reinterpret_cast<void *>(&wxflush),  // 237
    reinterpret_cast<void *>(&wxhb2pb),  // 238
    reinterpret_cast<void *>(&wxhbfr),  // 239
    reinterpret_cast<void *>(&wxinfo),  // 240
    reinterpret_cast<void *>(&wxinfsr),  // 241
    reinterpret_cast<void *>(&wxinfsy),  // 242
    reinterpret_cast<void *>(&wxlsam),  // 243
    reinterpret_cast<void *>(&wxmclos),  // 244
    reinterpret_cast<void *>(&wxmexst),  // 245
    reinterpret_cast<void *>(&wxmopen),  // 246
    reinterpret_cast<void *>(&wxname),  // 247
    reinterpret_cast<void *>(&wxnext),  // 248
    reinterpret_cast<void *>(&wxnote),  // 249
    reinterpret_cast<void *>(&wxopen),  // 250
    reinterpret_cast<void *>(&wxparse),  // 251
    reinterpret_cast<void *>(&wxpb2hb),  // 252
    reinterpret_cast<void *>(&wxpoint),  // 253
    reinterpret_cast<void *>(&wxpos2b),  // 254
    reinterpret_cast<void *>(&wxpos2r),  // 255
    reinterpret_cast<void *>(&wxr2pos),  // 256
    reinterpret_cast<void *>(&wxread),  // 257
    reinterpret_cast<void *>(&wxvalid),  // 258
    reinterpret_cast<void *>(&wxwrite),  // 259
    reinterpret_cast<void *>(&wxexst2),  // 260
    reinterpret_cast<void *>(&wxname2),  // 261
    reinterpret_cast<void *>(&wxnextr),  // 262
    reinterpret_cast<void *>(&wynever),  // 263
    reinterpret_cast<void *>(&wyrcset),  // 264
    reinterpret_cast<void *>(&wyrcget),  // 265
    reinterpret_cast<void *>(&wyrnset),  // 266
    reinterpret_cast<void *>(&wyrnget),  // 267
    reinterpret_cast<void *>(&wyrfree),  // 268
    reinterpret_cast<void *>(&wyrcgef),  // 269
    reinterpret_cast<void *>(&wyrmode),  // 270
    reinterpret_cast<void *>(&wyrngef),  // 271
    reinterpret_cast<void *>(&wyrgttk),  // 272
    reinterpret_cast<void *>(&wyrst2d),  // 273
    reinterpret_cast<void *>(&wyrst2l),  // 274
    reinterpret_cast<void *>(&wystmt),  // 275
    reinterpret_cast<void *>(&wysxrtn),  // 276
    reinterpret_cast<void *>(&wyrspin),  // 277
    reinterpret_cast<void *>(&wyrst26),  // 278
    nullptr,  // 279
    reinterpret_cast<void *>(&wzcedbl),  // 280
    reinterpret_cast<void *>(&wzcftrc),  // 281
    reinterpret_cast<void *>(&wzcidbl),  // 282
    reinterpret_cast<void *>(&wzcsdbl),  // 283
    reinterpret_cast<void *>(&wzctchr),  // 284
    reinterpret_cast<void *>(&wzctdbl),  // 285
    reinterpret_cast<void *>(&wzctint),  // 286
    reinterpret_cast<void *>(&wzctinu),  // 287
    reinterpret_cast<void *>(&wzcvdbl),  // 288
    reinterpret_cast<void *>(&wzdate),  // 289
    reinterpret_cast<void *>(&wzdtgmt),  // 290
    reinterpret_cast<void *>(&wzdttme),  // 291
    reinterpret_cast<void *>(&wzfmff),  // 292
    reinterpret_cast<void *>(&wzfmhc),  // 293
    reinterpret_cast<void *>(&wzfmib),  // 294
    reinterpret_cast<void *>(&wzfmif),  // 295
    reinterpret_cast<void *>(&wzfmpd),  // 296
    reinterpret_cast<void *>(&wzfmpib),  // 297
    reinterpret_cast<void *>(&wzfmrb),  // 298
    reinterpret_cast<void *>(&wzfmzd),  // 299
    reinterpret_cast<void *>(&wzhuffc),  // 300
    reinterpret_cast<void *>(&wzhuffd),  // 301
    reinterpret_cast<void *>(&wzifmch),  // 302
    reinterpret_cast<void *>(&wzifmhc),  // 303
    reinterpret_cast<void *>(&wzifmib),  // 304
    reinterpret_cast<void *>(&wzifmn),  // 305
    reinterpret_cast<void *>(&wzifmpb),  // 306
    reinterpret_cast<void *>(&wzifmpd),  // 307
    reinterpret_cast<void *>(&wzifmrb),  // 308
    reinterpret_cast<void *>(&wzifmzd),  // 309
    reinterpret_cast<void *>(&wzifmzv),  // 310
    reinterpret_cast<void *>(&wzmisse),  // 311
    reinterpret_cast<void *>(&wzoscmd),  // 312
    reinterpret_cast<void *>(&wzosinf),  // 313
    reinterpret_cast<void *>(&wzosrc),  // 314
    reinterpret_cast<void *>(&wzosval),  // 315
    reinterpret_cast<void *>(&wzosvar),  // 316
    reinterpret_cast<void *>(&wzredbl),  // 317
    reinterpret_cast<void *>(&wzrftrc),  // 318
    reinterpret_cast<void *>(&wzridbl),  // 319
    reinterpret_cast<void *>(&wzrlchr),  // 320
    reinterpret_cast<void *>(&wzrsdbl),  // 321
    reinterpret_cast<void *>(&wzrtchr),  // 322
    reinterpret_cast<void *>(&wzrtdbl),  // 323
    reinterpret_cast<void *>(&wzrtint),  // 324
    reinterpret_cast<void *>(&wzrtinu),  // 325
    reinterpret_cast<void *>(&wzrvdbl),  // 326
    reinterpret_cast<void *>(&wzsrini),  // 327
    reinterpret_cast<void *>(&wzsrsor),  // 328
    reinterpret_cast<void *>(&wzsrter),  // 329
    reinterpret_cast<void *>(&wzstrlo),  // 330
    reinterpret_cast<void *>(&wzstrup),  // 331
    reinterpret_cast<void *>(&wztime),  // 332
    reinterpret_cast<void *>(&wztxcod),  // 333
    reinterpret_cast<void *>(&wztxget),  // 334
    reinterpret_cast<void *>(&wztxreg),  // 335
    reinterpret_cast<void *>(&wzuuicr),  // 336
    reinterpret_cast<void *>(&wzuuits),  // 337
    reinterpret_cast<void *>(&wzrmchr),  // 338
    reinterpret_cast<void *>(&wteevnt),  // 339
    reinterpret_cast<void *>(&wteevnt),  // 340
    reinterpret_cast<void *>(&wtidfre),  // 341
    reinterpret_cast<void *>(&wtidfre),  // 342
    reinterpret_cast<void *>(&wtidadd),  // 343
    reinterpret_cast<void *>(&wtidadd),  // 344
    reinterpret_cast<void *>(&wtidget),  // 345
    reinterpret_cast<void *>(&wtidget),  // 346
    reinterpret_cast<void *>(&wtidhst),  // 347
    reinterpret_cast<void *>(&wtidhst),  // 348
    reinterpret_cast<void *>(&wtidtgt),  // 349
    reinterpret_cast<void *>(&wtidtgt),  // 350
    reinterpret_cast<void *>(&wtidtst),  // 351
    reinterpret_cast<void *>(&wtidtst),  // 352
    reinterpret_cast<void *>(&vtihttp),  // 353
    reinterpret_cast<void *>(&wxmkdir),  // 354
    reinterpret_cast<void *>(&wxremov),  // 355
    reinterpret_cast<void *>(&wxrenam),  // 356
    nullptr,  // 357
    nullptr,  // 358
    reinterpret_cast<void *>(&wzuusti),  // 359
    reinterpret_cast<void *>(&wmpgsiz),  // 360
    reinterpret_cast<void *>(&hzpdstg),  // 361
    reinterpret_cast<void *>(&hzcwlog),  // 362
    reinterpret_cast<void *>(&hzwait),  // 363
    reinterpret_cast<void *>(&hzexec),  // 364
    reinterpret_cast<void *>(&hzkill),  // 365
    reinterpret_cast<void *>(&wzhstcm),  // 366
    reinterpret_cast<void *>(&wzwtfor),  // 367
    reinterpret_cast<void *>(&wzlstsk),  // 368
    reinterpret_cast<void *>(&wzkill),  // 369
    reinterpret_cast<void *>(&wxdlist),  // 370
    reinterpret_cast<void *>(&wxdlstr),  // 371
    reinterpret_cast<void *>(&vtsfr),  // 372
    reinterpret_cast<void *>(&vtsgt),  // 373
    reinterpret_cast<void *>(&wztrans),  // 374
    reinterpret_cast<void *>(&hzasyncw),  // 375
    reinterpret_cast<void *>(&wztrcmpl),  // 376
    reinterpret_cast<void *>(&vtfpsync),  // 377
    reinterpret_cast<void *>(&wmrlmem),  // 378
    reinterpret_cast<void *>(&wzexec),  // 379
    reinterpret_cast<void *>(&wzasyncw),  // 380
    reinterpret_cast<void *>(&wzfrcgt),  // 381
    reinterpret_cast<void *>(&hzfrcgt),  // 382
    reinterpret_cast<void *>(&wxcopy),  // 383
    reinterpret_cast<void *>(&wztxtri),  // 384
    reinterpret_cast<void *>(&wztxtrt),  // 385
    reinterpret_cast<void *>(&wztxcm2s),  // 386
    reinterpret_cast<void *>(&wztxcp2s),  // 387
    reinterpret_cast<void *>(&wzkilpid),  // 388
    reinterpret_cast<void *>(&wzfrabgt),  // 389
    reinterpret_cast<void *>(&wztxssl),  // 390
    reinterpret_cast<void *>(&wztxsss),  // 391
    reinterpret_cast<void *>(&wztxlit),  // 392
    reinterpret_cast<void *>(&wctkopn),  // 393
    reinterpret_cast<void *>(&wctkcls),  // 394
    reinterpret_cast<void *>(&wzgttskl),  // 395
    reinterpret_cast<void *>(&wzosenc),  // 396
    reinterpret_cast<void *>(&wztxlreg),  // 397
    reinterpret_cast<void *>(&vztxtr),  // 398
    nullptr,  // 399
    nullptr,  // 400
    nullptr,  // 401
    reinterpret_cast<void *>(&wztxdotr),  // 402
    reinterpret_cast<void *>(&wztxsam),  // 403
    reinterpret_cast<void *>(&wztxm2cp),  // 404
    reinterpret_cast<void *>(&wztxdods),  // 405
    reinterpret_cast<void *>(&wtsetpc),  // 406
    reinterpret_cast<void *>(&wyrn6gf),  // 407
    reinterpret_cast<void *>(&wyrn6st),  // 408
    reinterpret_cast<void *>(&wrjnlc),  // 409
};

// Destination 1: 54 slots.
void *vtbl[57] = {
    nullptr, nullptr, nullptr,  // header
    nullptr,  // 0
    reinterpret_cast<void *>(&vaterm),  // 1
    nullptr,  // 2
    nullptr,  // 3
    nullptr,  // 4
    nullptr,  // 5
    nullptr,  // 6
    nullptr,  // 7
    nullptr,  // 8
    nullptr,  // 9
    nullptr,  // 10
    nullptr,  // 11
    reinterpret_cast<void *>(&hiidb2f),  // 12
    reinterpret_cast<void *>(&hiidb2h),  // 13
    reinterpret_cast<void *>(&hipath),  // 14
    nullptr,  // 15
    nullptr,  // 16
    reinterpret_cast<void *>(&vmsnap),  // 17
    nullptr,  // 18
    nullptr,  // 19
    nullptr,  // 20
    nullptr,  // 21
    reinterpret_cast<void *>(&vtrcset),  // 22
    reinterpret_cast<void *>(&vttrcbk),  // 23
    nullptr,  // 24
    nullptr,  // 25
    reinterpret_cast<void *>(&hx_disk_access),  // 26
    nullptr,  // 27
    nullptr,  // 28
    nullptr,  // 29
    nullptr,  // 30
    nullptr,  // 31
    nullptr,  // 32
    reinterpret_cast<void *>(&varecmp),  // 33
    reinterpret_cast<void *>(&vareexe),  // 34
    reinterpret_cast<void *>(&varefre),  // 35
    reinterpret_cast<void *>(&vvztrbk),  // 36
    reinterpret_cast<void *>(&hvverfy),  // 37
    reinterpret_cast<void *>(&vuwvyb),  // 38
    reinterpret_cast<void *>(&hx_expand_path),  // 39
    reinterpret_cast<void *>(&vcgtwrk),  // 40
    reinterpret_cast<void *>(&hx_split_path),  // 41
    reinterpret_cast<void *>(&vtfdclr),  // 42
    reinterpret_cast<void *>(&vartcor),  // 43
    reinterpret_cast<void *>(&varthst),  // 44
    reinterpret_cast<void *>(&hyrmode),  // 45
    reinterpret_cast<void *>(&hx_expand_path_free),  // 46
    reinterpret_cast<void *>(&hz_expand_env),  // 47
    reinterpret_cast<void *>(&hz_expand_env_free),  // 48
    reinterpret_cast<void *>(&vzosset),  // 49
    reinterpret_cast<void *>(&hx_build_path),  // 50
    reinterpret_cast<void *>(&htsvini),  // 51
    reinterpret_cast<void *>(&htsvrun),  // 52
    reinterpret_cast<void *>(&htsvtrm),  // 53
};

}  // extern "C"
