// The records two ends of a new connection greet each other with: the
// 184-byte hello, the 56-byte host identity inside it and the exchange
// vector of data representations. The records live in memory in native
// form; on the wire every integer is big-endian, written and read field by
// field, so both byte orders agree.
#pragma once
#include <cstdint>

#include "records.h"
#include "util_services.h"

namespace zyn::rlink {

constexpr uint32_t kHelloMagic = 0x0357abcd;
constexpr char kHelloTag[8] = {'v', 'q', 'n', '-', 'Q', 'T', 'C', 'P'};
constexpr uint32_t kHelloVersion = 3;
constexpr uint32_t kHelloHeaderLength = 48;
constexpr int32_t kHelloBytes = 184;
constexpr int32_t kCredentialBytes = 36;
constexpr int32_t kCorrelatorBytes = 8;
constexpr int32_t kXvecLong = 120;
constexpr int32_t kXvecShort = 56;

// Offsets of the hello's fields on the wire.
constexpr int32_t kHelloStatusOffset = 20;
constexpr int32_t kHelloCredentialOffset = 92;

// Statuses of the hello answer.
constexpr uint32_t kHelloAccepted = 0;
constexpr uint32_t kHelloBadHello = 20;      // bad magic, tag or version; closed
constexpr uint32_t kHelloNotExchanged = 30;  // client only: the hello itself failed
constexpr uint32_t kHelloNotQueued = 40;
constexpr uint32_t kHelloRefused = 60;
constexpr uint32_t kHelloChallenge = 70;     // credentials scrambled against a challenge
constexpr uint32_t kHelloCipherOffered = 80;
constexpr uint32_t kHelloCipherRequired = 81;
constexpr uint32_t kHelloNoCipher = 82;

// Client flags.
constexpr uint32_t kClientXvec = 0x001;
constexpr uint32_t kClientCanCipher = 0x002;
constexpr uint32_t kClientGateway = 0x004;
constexpr uint32_t kClientDeferred = 0x008;
constexpr uint32_t kClientAddress = 0x010;
constexpr uint32_t kClientJoins = 0x020;
constexpr uint32_t kClientWantsEncoding = 0x200;
constexpr uint32_t kClientLongXvec = 0x400;

// Server flags.
constexpr uint32_t kServerXvec = 0x001;
constexpr uint32_t kServerCipher = 0x002;
constexpr uint32_t kServerAuthenticates = 0x008;
constexpr uint32_t kServerNoCredentials = 0x040 | 0x080;
constexpr uint32_t kServerEncodingName = 0x200;
constexpr uint32_t kServerLongXvec = 0x400;

// Bounds of lengths a partner announces, checked before anything is sized
// or read by them.
constexpr int64_t kMaxDaemonText = 4096;     // daemon message text after its 8-byte prefix
constexpr int64_t kMaxScrambled = 508;       // one scrambled item
constexpr int64_t kMaxAlgorithmList = 4096;  // the server's offered cipher names
constexpr int64_t kMaxToken = 65536;         // a security-context token or encrypted block
constexpr uint8_t kMaxAlignmentExponent = 12;  // data aligned to at most 4096 bytes

// The hello record in memory.
struct LinkHello {
  uint32_t magic;
  char tag[8];
  uint32_t version;
  uint32_t header_length;
  uint32_t status;
  uint32_t max_message;
  HostIdentity identity;
  uint32_t client_flags;
  uint32_t server_flags;
  uint8_t credentials[kCredentialBytes];
  uint32_t address_family;
  uint32_t address_length;
  uint32_t listen_port;
  uint8_t address[20];
  uint8_t correlator[kCorrelatorBytes];
  uint8_t tail[16];
};

void put_hello(const LinkHello &hello, uint8_t *wire);
void get_hello(const uint8_t *wire, LinkHello *hello);
// A hello as the client prepares it: blanks, the credential field zeroed.
void blank_hello(LinkHello *hello);
// Magic, tag and version as this release writes them.
bool hello_recognised(const LinkHello &hello);

// The identity of this host: operating system, host type, release, then
// `who` (at most 16 bytes, zero-padded; length 0: up to its NUL) and the
// system's release identifier.
void build_identity(HostIdentity *identity, const HostInfoVector &info, const char *who, int64_t who_length);
// 600 to 900 from the first character of the release identifier, else -1.
int32_t partner_release(const HostIdentity &identity);

// The exchange vector in memory: its two data-representation descriptors.
struct ExchangeVector {
  uint32_t magic;
  uint32_t length;             // kXvecLong or kXvecShort
  DataRepBytes reps[2];
};

// Writes the vector's `length` bytes (long form, or the short form the
// representation services make); 0, or the services' code.
int32_t put_xvec(const ExchangeVector &xvec, uint8_t *wire);
// Reads a vector of `received` bytes: false when its magic or length is
// not one of ours, its length disagrees with what arrived, or a descriptor
// asks for an alignment beyond kMaxAlignmentExponent.
bool get_xvec(const uint8_t *wire, int64_t received, ExchangeVector *xvec);
// The alignment mask of a link: 2^k - 1 for the larger exponent of the two
// first descriptors (a length byte 0 counts as 24), 0 for k = 0.
uint64_t alignment_mask(const DataRepBytes &local, const DataRepBytes &peer);

// The scrambler of destination 428 (direction 0 scrambles, 1 unscrambles;
// *out_length: room in, bytes out).
extern "C" int32_t zscode_DEST_428_4(uint32_t key1, uint32_t key2, const uint8_t *in, int32_t in_length,
                                     int32_t direction, uint8_t *out, int32_t *out_length);
// Scrambles or unscrambles with the remote link's key pair (the debug
// variables TCPSCRKEY1 and TCPSCRKEY2, defaults kScrambleKey1 and 2);
// the bytes produced, or -1.
constexpr uint32_t kScrambleKey1 = 0x5a17c0de;
constexpr uint32_t kScrambleKey2 = 0x0b5c0e17;
int32_t scramble(const uint8_t *in, int32_t in_length, int32_t direction, uint8_t *out, int32_t room);
// Equal bytes, compared in a time that does not depend on where they differ.
bool same_bytes(const uint8_t *a, const uint8_t *b, int64_t length);

// Big-endian words of wire records.
// The record dumps of the exchange, under the element's frame-dump flag:
// a hello (184 bytes, its credential field masked) and an exchange vector
// of `length` bytes, titled "outb hello (NBO)", "inb xvec (NBO)" and so on.
void dump_hello(const SocketElement *element, const char *title, const uint8_t *wire);
void dump_xvec(const SocketElement *element, const char *title, const uint8_t *wire, int64_t length);

void put_be32(uint8_t *p, uint32_t v);
uint32_t get_be32(const uint8_t *p);

}  // namespace zyn::rlink
