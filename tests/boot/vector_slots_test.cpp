// Every slot of the two vectors the supervisor exports holds the routine the
// published layout names there (or 0), found by the address's own symbol;
// and every routine still pending answers RC_NOT_AVAILABLE from its slot.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "boot_images.h"
#include "pending.h"
#include "rc_common.h"

namespace {

// The published layouts, slot by slot ("-" = empty).
const char kWtblLayout[] =
    "0 - 1 vaterm 2 vacrash 3 vatrace 4 - 5 - 6 - 7 - 8 - 9 - 10 wcclose 11 wccnob 12 wcdclos 13 wcdel "
    "14 wcdopen 15 wcdread 16 wcexist 17 wcforce 18 wcbadd 19 wcinfo 20 wcinfsr 21 wcinfsy 22 wclasgn "
    "23 wclbinq 24 wcldasn 25 wclinfr 26 wclinfs 27 wclnext 28 wcbdel 29 wclpars 30 wclpfre 31 wclrset "
    "32 wclxstp 33 wclinfo 34 wcopen 35 wcparse 36 wcpfre 37 wcpwmod 38 wcread 39 wcrenam 40 wcreopn "
    "41 wcrsrv 42 wctrunc 43 - 44 wcvfout 45 wcpath 46 wcsynch 47 - 48 - 49 - 50 - 51 - 52 - 53 - "
    "54 whclose 55 whcreat 56 whdstry 57 whfind 58 whhook 59 whopen 60 whpeek 61 whqinfo 62 whrecv "
    "63 whsend 64 whslct 65 whsync 66 whuhook 67 whfree 68 - 69 - 70 - 71 hiexprt 72 vid2g 73 - "
    "74 vidv2g 75 viname 76 vir2g 77 virv2g 78 widelet 79 wideprt 80 wifind 81 viidb2g 82 wigtprd "
    "83 wiinfo 84 wiinstl 85 wiloadv 86 - 87 wis2idb 88 wisfind 89 - 90 - 91 - 92 - 93 - 94 wkinfo "
    "95 wkread 96 wkrread 97 - 98 - 99 - 100 wmallom 101 vmchase 102 wmclose 103 - 104 wmglve 105 wminfo "
    "106 wmmodel 107 wmnote 108 wmopen 109 wmopts 110 wmtpcf 111 wmpoint 112 wmtpc 113 wmpoold "
    "114 wmpoolr 115 wmpools 116 wmread 117 wmrealc 118 wmrpc 119 wmrpcf 120 wmsgptr 121 wmsize "
    "122 wmwrite 123 wmgetdef 124 wmsetdef 125 wmpinfo 126 vqgsanc 127 vqrqst 128 vqssanc 129 - 130 - "
    "131 - 132 wradle 133 wrcatlt 134 wrclrlf 135 wrcpl 136 wrfrlf 137 wrgtlef 138 wrgtlet 139 wrgtsub "
    "140 wrholds 141 wrinlf 142 wrlstlf 143 wrlstlt 144 wrmksub 145 wrrepl 146 wrtcpl 147 vtasync "
    "148 vtsgtfr 149 wtforev 150 vtchgsl 151 vtdoit 152 vtfdreg 153 vtinthd 154 vtintrt 155 wtselfo "
    "156 wtrcgov 157 wtchild 158 wtcreat 159 wtdelet 160 wtdsupr 161 wtecxr 162 wtesupr 163 wtetxr "
    "164 wtgclr 165 wtginit 166 wtgpar 167 wtgpost 168 wtgterm 169 wtgtrap 170 wtgtstl 171 wtgwait "
    "172 vthstid 173 wtinfo 174 wtjoin 175 wtmerge 176 wtqadd 177 wtqany 178 wtqcret 179 wtqfwd "
    "180 wtqrem 181 wtqsrch 182 wtrcrt 183 wtrdel 184 wtrecv 185 wtrecvr 186 wtreg 187 wtresum "
    "188 wtrexit 189 wtrscln 190 wtrscrt 191 wtrsdel 192 wtrsset 193 wtrun 194 wtsend 195 vtsfr "
    "196 vtsgt 197 wtsiblng 198 wtsignl 199 wtsini 200 wtsplit 201 wtspop 202 wtspush 203 wtstrap "
    "204 wttimer 205 wttinfo 206 wttstat 207 wtunreg 208 wtrchld 209 wtrsib 210 wtnext 211 wtpoll "
    "212 wtstid 213 wtstpri 214 wurdstr 215 - 216 vurrqst 217 vursnd 218 - 219 - 220 - 221 hxfpath "
    "222 wxaminq 223 wxamvec 224 wxasgn 225 wxasgnl 226 wxb2pos 227 wxclose 228 wxdasgn 229 wxdclos "
    "230 wxdelet 231 wxdinfr 232 wxdinfs 233 wxdnext 234 wxdopen 235 wxexstl 236 wxexstp 237 wxflush "
    "238 wxhb2pb 239 wxhbfr 240 wxinfo 241 wxinfsr 242 wxinfsy 243 wxlsam 244 wxmclos 245 wxmexst "
    "246 wxmopen 247 wxname 248 wxnext 249 wxnote 250 wxopen 251 wxparse 252 wxpb2hb 253 wxpoint "
    "254 wxpos2b 255 wxpos2r 256 wxr2pos 257 wxread 258 wxvalid 259 wxwrite 260 wxexst2 261 wxname2 "
    "262 wxnextr 263 wynever 264 wyrcset 265 wyrcget 266 wyrnset 267 wyrnget 268 wyrfree 269 wyrcgef "
    "270 wyrmode 271 wyrngef 272 wyrgttk 273 wyrst2d 274 wyrst2l 275 wystmt 276 wysxrtn 277 wyrspin "
    "278 wyrst26 279 - 280 wzcedbl 281 wzcftrc 282 wzcidbl 283 wzcsdbl 284 wzctchr 285 wzctdbl "
    "286 wzctint 287 wzctinu 288 wzcvdbl 289 wzdate 290 wzdtgmt 291 wzdttme 292 wzfmff 293 wzfmhc "
    "294 wzfmib 295 wzfmif 296 wzfmpd 297 wzfmpib 298 wzfmrb 299 wzfmzd 300 wzhuffc 301 wzhuffd "
    "302 wzifmch 303 wzifmhc 304 wzifmib 305 wzifmn 306 wzifmpb 307 wzifmpd 308 wzifmrb 309 wzifmzd "
    "310 wzifmzv 311 wzmisse 312 wzoscmd 313 wzosinf 314 wzosrc 315 wzosval 316 wzosvar 317 wzredbl "
    "318 wzrftrc 319 wzridbl 320 wzrlchr 321 wzrsdbl 322 wzrtchr 323 wzrtdbl 324 wzrtint 325 wzrtinu "
    "326 wzrvdbl 327 wzsrini 328 wzsrsor 329 wzsrter 330 wzstrlo 331 wzstrup 332 wztime 333 wztxcod "
    "334 wztxget 335 wztxreg 336 wzuuicr 337 wzuuits 338 wzrmchr 339 wteevnt 340 wteevnt 341 wtidfre "
    "342 wtidfre 343 wtidadd 344 wtidadd 345 wtidget 346 wtidget 347 wtidhst 348 wtidhst 349 wtidtgt "
    "350 wtidtgt 351 wtidtst 352 wtidtst 353 vtihttp 354 wxmkdir 355 wxremov 356 wxrenam 357 - 358 - "
    "359 wzuusti 360 wmpgsiz 361 hzpdstg 362 hzcwlog 363 hzwait 364 hzexec 365 hzkill 366 wzhstcm "
    "367 wzwtfor 368 wzlstsk 369 wzkill 370 wxdlist 371 wxdlstr 372 vtsfr 373 vtsgt 374 wztrans "
    "375 hzasyncw 376 wztrcmpl 377 vtfpsync 378 wmrlmem 379 wzexec 380 wzasyncw 381 wzfrcgt 382 hzfrcgt "
    "383 wxcopy 384 wztxtri 385 wztxtrt 386 wztxcm2s 387 wztxcp2s 388 wzkilpid 389 wzfrabgt 390 wztxssl "
    "391 wztxsss 392 wztxlit 393 wctkopn 394 wctkcls 395 wzgttskl 396 wzosenc 397 wztxlreg 398 vztxtr "
    "399 - 400 - 401 - 402 wztxdotr 403 wztxsam 404 wztxm2cp 405 wztxdods 406 wtsetpc 407 wyrn6gf "
    "408 wyrn6st 409 wrjnlc ";

// Slot numbers count from the first word after the vector's header and must run from 0 without a
// gap, as slots_of() uses a name's position as its slot. The space that ends each string piece
// matters because the pieces are joined before parsing: without the one after "16 -", slot 16
// would be read as named "-17", the next number would fail to parse at "vmsnap", and the list
// would stop at 17 names.
const char kVtblLayout[] =
    "0 - 1 vaterm 2 - 3 - 4 - 5 - 6 - 7 - 8 - 9 - 10 - 11 - 12 hiidb2f 13 hiidb2h 14 hipath 15 - 16 - "
    "17 vmsnap 18 - 19 - 20 - 21 - 22 vtrcset 23 vttrcbk 24 - 25 - 26 hx_disk_access 27 - 28 - 29 - 30 - "
    "31 - 32 - 33 varecmp 34 vareexe 35 varefre 36 vvztrbk 37 hvverfy 38 vuwvyb 39 hx_expand_path "
    "40 vcgtwrk 41 hx_split_path 42 vtfdclr 43 vartcor 44 varthst 45 hyrmode 46 hx_expand_path_free "
    "47 hz_expand_env 48 hz_expand_env_free 49 vzosset 50 hx_build_path 51 htsvini 52 htsvrun 53 htsvtrm ";

// Turns a layout into names indexed by slot: "0 - 1 vaterm" gives v[0] = "-" and v[1] = "vaterm".
// The printed number only checks the position; the name is appended either way, so one missing
// entry shifts every later name and is reported for each of them.
std::vector<std::string> slots_of(const char *layout) {
  std::istringstream in(layout);
  std::vector<std::string> v;
  int slot;
  std::string name;
  // Ends at the end of the text, or at the first pair that does not parse as a number and a word;
  // a list cut short this way shows up in the caller's count check.
  while (in >> slot >> name) {
    EXPECT_EQ(static_cast<size_t>(slot), v.size()) << "layout out of order at " << name;
    v.push_back(name);
  }
  return v;
}

// The function symbols of this program at the run-time addresses wanted,
// read from its own symbol table (the routines are hidden, so the dynamic
// loader cannot name them). The file is read in the process's own byte
// order, in one read: byte by byte it took seconds under the emulator.
std::multimap<uintptr_t, std::string> function_symbols(const std::set<uintptr_t> &wanted) {
  // Opening at the end makes tellg() give the file size, so the buffer can be sized before the
  // single read.
  std::ifstream in("/proc/self/exe", std::ios::binary | std::ios::ate);
  std::vector<char> file(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  // A file that cannot be opened or read in full leaves the buffer empty. The header size check
  // below then returns no symbols, which the caller reports as an unreadable symbol table.
  if (!in.read(file.data(), static_cast<std::streamsize>(file.size()))) file.clear();
  std::multimap<uintptr_t, std::string> symbols;
  Dl_info self{};
  // Any address inside this program would do here; dladdr() is asked only for the base address the
  // program was loaded at.
  EXPECT_NE(dladdr(reinterpret_cast<void *>(&function_symbols), &self), 0);
  auto base = reinterpret_cast<uintptr_t>(self.dli_fbase);
  Elf64_Ehdr eh;
  if (file.size() < sizeof eh) return symbols;
  memcpy(&eh, file.data(), sizeof eh);
  // In a position-independent program (ET_DYN) symbol values are offsets from the load base, so
  // 0x1200 loaded at 0x555500000000 is found at 0x555500001200. In a fixed-address program the
  // values are already run-time addresses, and adding the base would make every lookup miss.
  if (eh.e_type != ET_DYN) base = 0;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  // Headers are copied out rather than read in place because the byte buffer promises no alignment
  // at these offsets. The step between them is the entry size the file states.
  for (size_t i = 0; i < sections.size(); ++i)
    memcpy(&sections[i], file.data() + eh.e_shoff + i * eh.e_shentsize, sizeof(Elf64_Shdr));
  for (const auto &sh : sections) {
    // Only the full symbol table lists hidden routines; the dynamic one leaves them out. A
    // stripped program has no such section, and the result stays empty.
    if (sh.sh_type != SHT_SYMTAB) continue;
    // For a symbol table, sh_link is the index of the section with its strings, and each st_name
    // is an offset into that section.
    const char *names = file.data() + sections[sh.sh_link].sh_offset;
    for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      memcpy(&sym, file.data() + sh.sh_offset + off, sizeof sym);
      // A zero value marks a function that is not defined here. Filtering by the wanted addresses
      // keeps the map down to the routines the vectors hold.
      if (ELF64_ST_TYPE(sym.st_info) == STT_FUNC && sym.st_value && wanted.count(base + sym.st_value))
        symbols.emplace(base + sym.st_value, names + sym.st_name);
    }
  }
  // Several names can share one address, which is why this is a multimap and callers must look at
  // the whole range.
  return symbols;
}

struct VectorCase {
  const char *name;
  void **vector;
  // Counts the header words too, while the layout starts after them.
  int words;
  const char *layout;
};

const VectorCase kVectors[] = {{"wtbl", wtbl, kWtblWords, kWtblLayout}, {"vtbl", vtbl, kVtblWords, kVtblLayout}};

// Collects the addresses of both vectors first, so the symbol table is read only once, then
// compares each slot with its layout. Empty slots put 0 in the set, which matches no symbol.
TEST(VectorSlots, EverySlotHoldsTheRoutineItsLayoutNames) {
  std::set<uintptr_t> held;
  for (const auto &v : kVectors)
    for (int w = 0; w < v.words; ++w) held.insert(reinterpret_cast<uintptr_t>(v.vector[w]));
  const std::multimap<uintptr_t, std::string> symbols = function_symbols(held);
  // Stops here, since with no symbols each named slot would fail with a misleading message.
  ASSERT_FALSE(symbols.empty()) << "the program's symbol table could not be read";
  for (const auto &v : kVectors) {
    std::vector<std::string> names = slots_of(v.layout);
    // Must be fatal: the loop below indexes the vector by the layout's length, and a layout longer
    // than the vector would read past its end. For vtbl, slots 0 to 53 make 54 names plus the
    // header words.
    ASSERT_EQ(static_cast<int>(names.size()) + kVectorHeaderWords, v.words) << v.name;
    for (int w = 0; w < kVectorHeaderWords; ++w) EXPECT_EQ(v.vector[w], nullptr) << v.name << " header " << w;
    for (size_t s = 0; s < names.size(); ++s) {
      void *routine = v.vector[kVectorHeaderWords + s];
      // A slot the layout leaves empty has to be null, so a routine added there without a layout
      // entry fails the test.
      if (names[s] == "-") {
        EXPECT_EQ(routine, nullptr) << v.name << " slot " << s;
        continue;
      }
      ASSERT_NE(routine, nullptr) << v.name << " slot " << s << " " << names[s];
      auto [from, to] = symbols.equal_range(reinterpret_cast<uintptr_t>(routine));
      std::string found;
      bool named = false;
      // One matching name is enough, because aliases of the same routine are equally right. All
      // the names found are gathered for the failure message; none at all means the slot's address
      // is not the start of a known function.
      for (auto i = from; i != to; ++i) {
        found += (found.empty() ? "" : " ") + i->second;
        named = named || i->second == names[s];
      }
      EXPECT_TRUE(named)
          << v.name << " slot " << s << " holds " << (found.empty() ? "no routine's start" : found) << ", not "
          << names[s];
    }
  }
}

// The generator's placeholders: each answers RC_NOT_AVAILABLE whatever it is
// passed, from every slot that names it.
TEST(VectorSlots, PendingRoutinesAnswerNotAvailable) {
  // Maps each name to every slot that holds it, across both vectors. A name may fill several
  // slots, as wteevnt does at 339 and 340, and then each of them is called.
  std::map<std::string, std::vector<void *>> slots;
  for (const auto &v : kVectors) {
    std::vector<std::string> names = slots_of(v.layout);
    for (size_t s = 0; s < names.size(); ++s) slots[names[s]].push_back(v.vector[kVectorHeaderWords + s]);
  }
// Applied to each entry of the pending list; the folder argument is not used. Looking up a name
// that neither layout has creates an empty list, so the loop calls nothing and the check after it
// reports the name.
#define ZYN_CHECK_PLACEHOLDER(folder, name)                                                   \
  for (void *routine : slots[#name]) {                                                        \
    EXPECT_EQ(RC_NOT_AVAILABLE, reinterpret_cast<int32_t (*)(int64_t, int64_t)>(routine)(7, -1)) << #name; \
  }                                                                                          \
  EXPECT_FALSE(slots[#name].empty()) << #name << " is a vector placeholder named in no slot";
  ZYN_PENDING_VECTOR_ROUTINES(ZYN_CHECK_PLACEHOLDER)
#undef ZYN_CHECK_PLACEHOLDER
}

}  // namespace
