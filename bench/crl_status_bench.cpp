// verifystatuscrl on lists of national size: 10, 1,000, 100,000 and 1,000,000 entries made at
// run time (serials of 16 random bytes, UTCTime dates over the past year, a reasonCode on nine
// entries in ten, about 49 bytes an entry), the certificate's entry last, the list signed with
// ECDSA P-256 (the key of tests/data/crl/ec_ca) or DSTU 4145 (a 257-bit key made at start).
// Four figures per list, all in one run:
//   pkit     the export itself, called through dlopen as a host calls it, with the issuer
//            (the signature checked);
//   openssl  the same per-call work with OpenSSL's libcrypto (bench/peer/crl_status_peer.c:
//            d2i of certificate, issuer and list, X509_CRL_verify, X509_CRL_get0_by_serial, the
//            reason code, nextUpdate); OpenSSL has no DSTU 4145, so on those lists it is given
//            no issuer and checks no signature;
//   floor    the signed body's digest (SHA-256, or GOST 34.311 for DSTU) plus one pass over the
//            entries comparing serials in place, and nothing else;
//   walk     that pass alone.
//
//   crl_status_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//   crl_status_bench --rss=pkit|openssl --entries=1000000 --alg=p256|dstu [--calls=5]
//
// --library=PATH measures another build's libmirvane.so in place of this one's.
// The second form makes one list, then measures the peak resident set of the calls alone (the
// kernel's high-water mark reset once the list is made): one process per side, since a peak
// cannot be taken apart afterwards.
// --write-inputs=DIR (the first form only) first writes the bytes of every list made, with the
// certificate looked up and the issuer (DIR/p256_10.crl ... DIR/dstu_1000000.crl,
// DIR/p256_cert.der, DIR/p256_issuer.der, DIR/dstu_cert.der, DIR/dstu_issuer.der), then runs as
// asked on those same lists, so that a peer in another process (peer/CrlStatusBench.java) reads
// the very bytes measured here; --benchmark_filter=^$ writes them and runs nothing.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "der/builder.h"
#include "der/distinguished_name.h"
#include "der/extension_list.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "digest/digest_wrappers.h"
#include "digest/gost34311.h"
#include "mirvane.h"
#include "pki/certificate.h"
#include "pki/certificate_signing.h"
#include "pki/lifecycle.h"
#include "platform/bigint.h"
#include "platform/datetime.h"
#include "pubkey/dstu_keygen.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"
#ifdef PKIT_CRL_PEER
#include "peer/crl_status_peer.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using pkit::TDateTime;

constexpr const char* kEcdsaSha256 = "1.2.840.10045.4.3.2";
constexpr const char* kDstu = "1.2.804.2.1.1.1.1.3.1.1";
constexpr std::size_t kHeadroom = 6;  // before the body: room for the outer header

const pkit::SecureText kPassword(u"пароль переліку");

Bytes dataFile(const std::string& name) {
  std::ifstream in(std::string(PKIT_TEST_DATA) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "crl_status_bench: %s\n", what);
  std::exit(1);
}

struct Signer {
  std::string oid;
  Bytes issuer;     // the CA certificate
  Bytes name;       // its subject, encoded
  Bytes container;  // its key
  Bytes cert;       // the certificate looked up
};

Bytes encodedName(const pkit::TX509Certificate& c) {
  Bytes out;
  int32_t len = 0;
  pkit::der::encodeDN(c.subject(), out, len, 0);
  if (len <= 0) die("cannot encode a name");
  out.resize(static_cast<std::size_t>(len));
  return out;
}

Signer p256Signer() {
  Signer s;
  s.oid = kEcdsaSha256;
  s.issuer = dataFile("crl/ec_ca.der");
  s.cert = dataFile("exports/p256_ee.der");
  pkit::Tpkcs8encryption enc{pkit::Pbkdfua()};
  int32_t len = 0;
  enc.encrypt(kPassword, dataFile("crl/ec_ca_key.der"), s.container, len);
  if (len <= 0) die("cannot make the P-256 container");
  s.container.resize(static_cast<std::size_t>(len));
  s.name = encodedName(pkit::TX509Certificate(s.issuer, 0));
  return s;
}

// A self-signed DSTU 4145 CA on the 257-bit curve of the table, made here.
Signer dstuSigner() {
  Signer s;
  s.oid = kDstu;
  s.cert = dataFile("exports/dstu_ee_good.der");
  Bytes spki, keyId;
  int32_t spkiLen = 0, keyIdLen = 0, blobLen = 0;
  if (!pkit::generateDstuKeys(kPassword, 6, spki, spkiLen, keyId, keyIdLen, s.container, blobLen,
                              true))
    die("cannot make the DSTU key");
  spki.resize(static_cast<std::size_t>(spkiLen));
  s.container.resize(static_cast<std::size_t>(blobLen));
  pkit::der::TDistinguishedName name;
  name.country = u"UA";
  name.organization = u"Перевірка";
  name.commonname = u"ЦСК переліку";
  const pkit::BigIntOwner serial = pkit::IAlloc();
  pkit::ISetUI32(*serial, 0x3003);
  pkit::der::Tvalidity v;
  v.notBefore = pkit::nowLocal() - 365;
  v.notAfter = pkit::nowLocal() + 3650;
  const pkit::TX509tbsCertificate tbs(*serial, s.oid, name, v, name, spki,
                                      static_cast<int32_t>(spki.size()), nullptr, 1);
  Bytes body, bits;
  int32_t len = 0;
  tbs.getEncoded(body, 0, len);
  body.resize(static_cast<std::size_t>(len));
  if (len <= 0 || pkit::signBody(s.oid, kPassword, s.container, body, bits) != 0)
    die("cannot sign the DSTU CA");
  pkit::der::DerBuilder b;
  b.element(pkit::der::kTagSequence, [&] {
    b.addRaw(body);
    b.element(pkit::der::kTagSequence, [&] { b.addOid(s.oid); });
    b.addRaw(bits);
  });
  if (!b.finish(s.issuer)) die("cannot encode the DSTU CA");
  s.name = encodedName(pkit::TX509Certificate(s.issuer, 0));
  return s;
}

const Signer& signer(int alg) {
  if (alg == 0) {
    static const Signer p256 = p256Signer();
    return p256;
  }
  static const Signer dstu = dstuSigner();
  return dstu;
}

// The bytes of a DER length field.
std::size_t lengthSize(std::size_t n) {
  if (n < 0x80) return 1;
  std::size_t bytes = 0;
  for (; n != 0; n >>= 8) ++bytes;
  return 1 + bytes;
}

void putHeader(Bytes& out, uint8_t tag, std::size_t n) {
  out.push_back(tag);
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
    return;
  }
  const std::size_t bytes = lengthSize(n) - 1;
  out.push_back(static_cast<uint8_t>(0x80 | bytes));
  for (std::size_t i = bytes; i-- > 0;) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

void putTime(Bytes& out, TDateTime utc) {
  const pkit::DateTimeFields f = pkit::decodeDateTime(utc);
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%02d%02d%02d%02d%02d%02dZ", f.year % 100, f.month, f.day,
                f.hour, f.minute, f.second);
  putHeader(out, pkit::der::kTagUtcTime, 13);
  out.insert(out.end(), text.begin(), text.begin() + 13);
}

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// One list, built in one buffer (no second copy), and what the calls take with it.
struct List {
  Bytes storage;
  std::span<const uint8_t> whole;
  std::span<const uint8_t> body;     // the signed part
  std::span<const uint8_t> entries;  // the content of revokedCertificates
  Bytes certSerial;                  // the content of the certificate's serial INTEGER
};

List makeList(const Signer& s, std::size_t n) {
  List l;
  const pkit::TX509Certificate cert(s.cert, 0);
  {
    Bytes serial;
    int32_t len = 0;
    pkit::der::encodeBigInteger(cert.serialNumber(), serial, len, 0);
    l.certSerial.assign(serial.begin() + 2, serial.begin() + len);  // a short-form length
  }
  const TDateTime now = pkit::nowUTC();
  constexpr uint8_t kReasons[] = {1, 4, 5, 3, 0, 4, 1, 5, 4};
  const auto hasReason = [](std::size_t i) { return i % 10 != 9; };
  const std::size_t certEntry = 2 + 2 + l.certSerial.size() + 15 + 14;
  std::size_t entriesLen = certEntry;
  for (std::size_t i = 0; i + 1 < n; ++i) entriesLen += hasReason(i) ? 49 : 35;

  Bytes alg;
  putHeader(alg, pkit::der::kTagSequence, 0);
  {
    Bytes oid;
    int32_t len = 0;
    pkit::der::encodeOID(s.oid, oid, len, 0);
    alg.insert(alg.end(), oid.begin(), oid.begin() + len);
    alg[1] = static_cast<uint8_t>(len);
  }
  static constexpr uint8_t kCrlNumber[] = {0xA0, 0x0E, 0x30, 0x0C, 0x30, 0x0A, 0x06, 0x03,
                                           0x55, 0x1D, 0x14, 0x04, 0x03, 0x02, 0x01, 0x07};
  const std::size_t bodyLen = 3 + alg.size() + s.name.size() + 15 + 15 + 1 +
                              lengthSize(entriesLen) + entriesLen + sizeof kCrlNumber;
  l.storage.reserve(kHeadroom + 1 + lengthSize(bodyLen) + bodyLen + alg.size() + 200);
  l.storage.resize(kHeadroom);
  Bytes& out = l.storage;
  putHeader(out, pkit::der::kTagSequence, bodyLen);
  out.insert(out.end(), {0x02, 0x01, 0x01});
  out.insert(out.end(), alg.begin(), alg.end());
  out.insert(out.end(), s.name.begin(), s.name.end());
  putTime(out, now - 1);
  putTime(out, now + 7);
  putHeader(out, pkit::der::kTagSequence, entriesLen);
  const std::size_t entriesAt = out.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    putHeader(out, pkit::der::kTagSequence, hasReason(i) ? 47 : 33);
    putHeader(out, pkit::der::kTagInteger, 16);
    for (int w = 0; w < 2; ++w) {
      const uint64_t x = mix(2 * i + static_cast<uint64_t>(w));
      for (int k = 7; k >= 0; --k) out.push_back(static_cast<uint8_t>(x >> (8 * k)));
    }
    out[out.size() - 16] = static_cast<uint8_t>((out[out.size() - 16] & 0x7F) | 0x01);
    putTime(out, now - 366 + 365.0 * static_cast<double>(i) / static_cast<double>(n));
    if (hasReason(i))
      out.insert(out.end(), {0x30, 0x0C, 0x30, 0x0A, 0x06, 0x03, 0x55, 0x1D, 0x15, 0x04, 0x03, 0x0A,
                             0x01, kReasons[i % 9]});
  }
  // The certificate's entry: keyCompromise, yesterday.
  putHeader(out, pkit::der::kTagSequence, certEntry - 2);
  putHeader(out, pkit::der::kTagInteger, l.certSerial.size());
  out.insert(out.end(), l.certSerial.begin(), l.certSerial.end());
  putTime(out, now - 1);
  out.insert(out.end(),
             {0x30, 0x0C, 0x30, 0x0A, 0x06, 0x03, 0x55, 0x1D, 0x15, 0x04, 0x03, 0x0A, 0x01, 0x01});
  out.insert(out.end(), std::begin(kCrlNumber), std::end(kCrlNumber));
  if (out.size() != kHeadroom + 1 + lengthSize(bodyLen) + bodyLen) die("list sizes disagree");

  const std::span<const uint8_t> body = std::span<const uint8_t>(out).subspan(kHeadroom);
  Bytes bits;
  if (pkit::signBody(s.oid, kPassword, s.container, body, bits) != 0) die("cannot sign a list");
  out.insert(out.end(), alg.begin(), alg.end());
  out.insert(out.end(), bits.begin(), bits.end());
  const std::size_t total = out.size() - kHeadroom;
  Bytes header;
  putHeader(header, pkit::der::kTagSequence, total);
  const std::size_t start = kHeadroom - header.size();
  std::copy(header.begin(), header.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
  l.whole = std::span<const uint8_t>(out).subspan(start);
  l.body = std::span<const uint8_t>(out).subspan(kHeadroom, 1 + lengthSize(bodyLen) + bodyLen);
  l.entries = std::span<const uint8_t>(out).subspan(entriesAt, entriesLen);
  return l;
}

const List& listOf(int alg, std::size_t n) {
  static std::map<std::pair<int, std::size_t>, List> lists;
  auto found = lists.find({alg, n});
  if (found == lists.end())
    found = lists.emplace(std::pair{alg, n}, makeList(signer(alg), n)).first;
  return found->second;
}

using VerifyStatusCrl = decltype(&verifystatuscrl);

// The library measured: this build's, or another build's given by --library (a before and
// after in one sitting).
std::string& libraryPath() {
  static std::string path = PKIT_MIRVANE_PATH;
  return path;
}

VerifyStatusCrl exportOfLibrary() {
  static void* const handle = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) die("libmirvane.so not loaded");
  return reinterpret_cast<VerifyStatusCrl>(dlsym(handle, "verifystatuscrl"));
}

int32_t callPkit(const Signer& s, const List& l) {
  static const VerifyStatusCrl fn = exportOfLibrary();
  int32_t reason = 0;
  const int32_t status = fn(s.cert.data(), static_cast<int32_t>(s.cert.size()), l.whole.data(),
                            static_cast<int32_t>(l.whole.size()), s.issuer.data(),
                            static_cast<int32_t>(s.issuer.size()), &reason);
  return status == 1 && reason == 1 ? 0 : 1;
}

#ifdef PKIT_CRL_PEER
int32_t callPeer(const Signer& s, const List& l) {
  // No DSTU 4145 in OpenSSL: that list is read without its signature.
  const bool withIssuer = s.oid == kEcdsaSha256;
  int reason = 0;
  const int status =
      crl_status_peer(s.cert.data(), static_cast<long>(s.cert.size()), l.whole.data(),
                      static_cast<long>(l.whole.size()), s.issuer.data(),
                      withIssuer ? static_cast<long>(s.issuer.size()) : 0, &reason);
  return status == 1 && reason == 1 ? 0 : 1;
}
#endif

// One walk over the entries comparing serials where they lie: 0 when the certificate's entry
// is found last.
int32_t walkEntries(const List& l) {
  pkit::der::DerReader r(l.entries);
  std::size_t found = 0, index = 0;
  while (!r.atEnd()) {
    std::size_t len = 0, serialLen = 0;
    std::span<const uint8_t> entry, serial;
    if (!r.expectByte(pkit::der::kTagSequence) || !r.readLength(len) || !r.readBytes(len, entry))
      return 1;
    pkit::der::DerReader e(entry);
    if (!e.expectByte(pkit::der::kTagInteger) || !e.readLength(serialLen) ||
        !e.readBytes(serialLen, serial))
      return 1;
    if (std::ranges::equal(serial, l.certSerial)) found = index;
    ++index;
  }
  return found + 1 == index ? 0 : 1;
}

int32_t callWalk(const Signer&, const List& l) {
  return walkEntries(l);
}

// The digest of the body and the walk.
int32_t callFloor(const Signer& s, const List& l) {
  std::array<uint8_t, 32> digest{};
  if (s.oid == kEcdsaSha256) {
    pkit::Tsha256md h;
    h.update(l.body);
    h.doFinal(digest);
  } else {
    pkit::Tgosthash h;
    h.update(l.body);
    h.doFinal(digest);
  }
  benchmark::DoNotOptimize(digest);
  return walkEntries(l);
}

using Call = int32_t (*)(const Signer&, const List&);

void runCalls(benchmark::State& state, int alg, std::size_t n, Call call) {
  const Signer& s = signer(alg);
  const List& l = listOf(alg, n);
  for (auto _ : state)
    if (call(s, l) != 0) state.SkipWithError("unexpected status");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
  state.counters["list_MB"] = static_cast<double>(l.whole.size()) / 1e6;
}

// A line of /proc/self/status in KiB: VmHWM the peak resident set, VmRSS the present one.
long statusKiB(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  return 0;
}

// The peak resident set of the calls alone (the list and the process included), and of the
// whole run with the making of the list.
int rssRun(const std::string& side, int alg, std::size_t n, int calls) {
  const Signer& s = signer(alg);
  const List& l = listOf(alg, n);
  Call call = side == "pkit" ? &callPkit : nullptr;
#ifdef PKIT_CRL_PEER
  if (side == "openssl") call = &callPeer;
#endif
  if (call == nullptr) die("unknown side");
  if (side == "pkit") (void)exportOfLibrary();  // the library's own pages before the reset
  malloc_trim(0);
  const long making = statusKiB("VmHWM:");
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // the peak starts again from what is resident now
  }
  const long before = statusKiB("VmRSS:");
  int failures = 0;
  for (int i = 0; i < calls; ++i) failures += call(s, l);
  const long peak = statusKiB("VmHWM:");
  const double list = static_cast<double>(l.whole.size());
  const auto mb = [](long kib) { return static_cast<double>(kib) * 1024 / 1e6; };
  std::printf(
      "%s %s %zu entries: list %.1f MB; resident before the calls %.1f MB; peak RSS of the calls "
      "%.1f MB (%.2f x the list), of the run with the list's making %.1f MB%s\n",
      side.c_str(), alg == 0 ? "p256" : "dstu", n, list / 1e6, mb(before), mb(peak),
      mb(peak) * 1e6 / list, mb(std::max(peak, making)),
      failures != 0 ? ", UNEXPECTED STATUS" : "");
  return failures != 0 ? 1 : 0;
}

constexpr std::array<std::size_t, 4> kSizes = {10, 1000, 100000, 1000000};

void writeFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) die("cannot write an input file");
}

// Every list of the benchmark with its certificate and issuer, as files.
void writeInputs(const std::string& dir) {
  for (int alg : {0, 1}) {
    const std::string prefix = dir + "/" + (alg == 0 ? "p256" : "dstu");
    const Signer& s = signer(alg);
    writeFile(prefix + "_cert.der", s.cert);
    writeFile(prefix + "_issuer.der", s.issuer);
    for (std::size_t n : kSizes)
      writeFile(prefix + "_" + std::to_string(n) + ".crl", listOf(alg, n).whole);
  }
}

std::string argument(int argc, char** argv, std::string_view name, std::string fallback) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    if (a.size() > name.size() + 2 && a.substr(0, 2) == "--" && a.substr(2, name.size()) == name &&
        a[2 + name.size()] == '=')
      return std::string(a.substr(3 + name.size()));
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (!pkit::startModules()) die("the modules did not start");
  pkit::NXThreadGuard thread;
  libraryPath() = argument(argc, argv, "library", libraryPath());
  const std::string rss = argument(argc, argv, "rss", "");
  if (!rss.empty()) {
    const int alg = argument(argc, argv, "alg", "p256") == "dstu" ? 1 : 0;
    const std::size_t n = std::stoul(argument(argc, argv, "entries", "1000000"));
    return rssRun(rss, alg, n, std::stoi(argument(argc, argv, "calls", "5")));
  }
  const std::string inputs = argument(argc, argv, "write-inputs", "");
  if (!inputs.empty()) writeInputs(inputs);
  const auto best = [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
  };
  for (int alg : {0, 1}) {
    for (std::size_t n : kSizes) {
      const std::string name =
          std::string("CrlStatus/") + (alg == 0 ? "p256/" : "dstu/") + std::to_string(n) + "/";
      const auto add = [&](const char* side, Call call) {
        benchmark::RegisterBenchmark((name + side).c_str(),
                                     [=](benchmark::State& st) { runCalls(st, alg, n, call); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->ComputeStatistics("best", best);
      };
      add("pkit", &callPkit);
#ifdef PKIT_CRL_PEER
      add("openssl", &callPeer);
#endif
      add("floor", &callFloor);
      add("walk", &callWalk);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
