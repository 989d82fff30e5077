// A dudect-style timing probe (not a test: its verdict depends on the machine and its load).
// Two classes of secret scalars, a fixed one of low weight and fresh random ones, are fed in
// random order to the same operation; Welch's t over the two sets of timings says whether the
// operation's time tells them apart. |t| above about 5 is a leak; below it, none was seen.
//
//   scalar_timing [--runs N] [--curves 0,6,9] [--schemes p256,gost2001,dsa,gost34310]
//                 [--ops mul,ladder,sign,keygen,draw,core]
//
// N is the number of timings per operation, half of them in each class. --curves alone runs
// only the DSTU curves, --schemes alone only the schemes; neither runs both.
//
// On a DSTU 4145 curve:
// mul:    k P for the base point (the nonce of a signature)
// ladder: k Q for another point
// sign:   one signature draw, r from the nonce's point and s = e + d r mod n, with the nonce and
//         the private key both from the class
// keygen: the key pair's point and the key-pair check on it (d from the class)
//
// For ECDSA P-256, GOST R 34.10-2001 on P-256, DSA (2048-bit p, 256-bit q) and GOST 34.310
// (1024-bit p), the nonce comes from the class through the test build's random-source seam:
// the generator's bytes for the one draw the operation makes are the class's (fixed: a value of
// low weight; random: fresh bytes, kept in range so both classes draw once).
// draw:   the nonce's draw and reduction alone
// core:   the draw and every step on the nonce before r and s: k G and k^-1 mod n (ECDSA), k G
//         (GOST R 34.10-2001), a^k mod p and k^-1 mod q (DSA), a^k mod p (GOST 34.310)
// sign:   the whole signature of a fixed message by the signing class, digest finish included
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "der/builder.h"
#include "digest/random_seam.h"
#include "probe_args.h"
#include "pubkey/dl_signature.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/ec_binary.h"
#include "pubkey/ecdsa_prime.h"
#include "pubkey/nonce.h"
#include "welch.h"

namespace {

using namespace pkit;

using timing::parseWords;
using timing::Welch;

std::vector<int> parseList(const std::string& s) {
  std::vector<int> out;
  for (const std::string& item : parseWords(s)) out.push_back(std::atoi(item.c_str()));
  return out;
}

bool wanted(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Exactly half the runs in each class, in random order.
std::vector<int> shuffledClasses(long runs, std::mt19937_64& rng) {
  std::vector<int> cls(static_cast<std::size_t>(runs));
  for (long i = 0; i < runs; ++i) cls[i] = static_cast<int>(i & 1);
  std::shuffle(cls.begin(), cls.end(), rng);
  return cls;
}

// Welch's t over all timings and over those below the 90th percentile, which drops interrupts
// and migrations that have nothing to do with the scalar. For a whole signature also over the
// cropped timings of signatures whose r and s have the fixed class's lengths: r and s are the
// signature's public output, and the work of writing them (a pad byte for a top bit, a shorter
// value) follows their lengths, which the fixed class never varies.
void report(const std::string& where, const std::string& op, const std::vector<int>& cls,
            const std::vector<double>& times, const std::vector<int32_t>* lengths = nullptr) {
  const std::size_t runs = times.size();
  std::vector<double> sorted = times;
  std::nth_element(sorted.begin(), sorted.begin() + runs * 9 / 10, sorted.end());
  const double limit = sorted[runs * 9 / 10];
  int32_t fixedLength = 0;
  for (std::size_t i = 0; lengths != nullptr && i < runs; ++i)
    if (cls[i] == 0) {
      fixedLength = (*lengths)[i];
      break;
    }
  Welch all, crop, same;
  for (std::size_t i = 0; i < runs; ++i) {
    all.add(cls[i], times[i]);
    if (times[i] >= limit) continue;
    crop.add(cls[i], times[i]);
    if (lengths != nullptr && (*lengths)[i] == fixedLength) same.add(cls[i], times[i]);
  }
  char sameText[16] = "-";
  if (lengths != nullptr) std::snprintf(sameText, sizeof sameText, "%.2f", same.t());
  std::printf("%-9s %-7s %8zu %10.0f %10.0f %9.2f %9.2f %9s\n", where.c_str(), op.c_str(), runs,
              all.mean[0], all.mean[1], all.t(), crop.t(), sameText);
  std::fflush(stdout);
}

// ---- DSTU 4145 curves ----

TBigInt randomScalar(std::size_t bits, std::mt19937_64& rng) {
  std::vector<uint8_t> b((bits + 7) / 8);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  TBigInt k;
  ILoadFromBuf(k, b);
  ICut(k, bits);
  if (IIsZero(k)) ISetUI32(k, 1);
  return k;
}

double measure(const TECurvebin& c, const std::string& op, const TECpointbin& q, const TBigInt& k,
               const std::vector<uint8_t>& digest, std::vector<uint8_t>& sig) {
  const auto start = std::chrono::steady_clock::now();
  if (op == "mul") {
    volatile uint32_t sink = ecMulSecret(c, c.BasePoint, k).x[0];
    (void)sink;
  } else if (op == "ladder") {
    volatile uint32_t sink = ecMulSecret(c, q, k).x[0];
    (void)sink;
  } else if (op == "sign") {
    const TECpointbin rp = ecMulSecret(c, c.BasePoint, k);
    volatile int32_t sink = dstuSignPresigned(c, digest, k, sig, k, rp.x, 0);
    (void)sink;
  } else {
    TECpointbin r = ecMulSecret(c, c.BasePoint, k);
    r.y = gf2Add(c.ecgf, r.x, r.y);
    volatile bool sink = checkKeyPair(c, k, r);
    (void)sink;
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count();
}

void runCurve(int index, long runs, const std::vector<std::string>& ops) {
  TECurvebin c;
  if (!dstuCurveFromIndex(index, c)) return;
  const std::size_t bits = IBitSize(*c.EcOrder) - 1;
  std::mt19937_64 rng(static_cast<uint64_t>(index) * 7919 + 1);
  TBigInt fixed;  // low weight: 2^(bits - 1) + 1
  IBitSet(fixed, bits - 1);
  IBitSet(fixed, 0);
  const TECpointbin q = ecMul(c, c.BasePoint, randomScalar(bits, rng));
  const std::vector<uint8_t> digest(32, 0x5a);
  std::vector<uint8_t> sig;
  for (const std::string op : {"mul", "ladder", "sign", "keygen"}) {
    if (!wanted(ops, op)) continue;
    // Inputs first, so the timed region does the same work for both classes.
    const std::vector<int> cls = shuffledClasses(runs, rng);
    std::vector<TBigInt> ks(static_cast<std::size_t>(runs));
    for (long i = 0; i < runs; ++i) {
      // Both classes are drawn the same way, so their storage is laid out alike.
      ks[i] = randomScalar(bits, rng);
      if (cls[i] == 0) IAssign(ks[i], fixed);
    }
    for (int w = 0; w < 200; ++w) measure(c, op, q, ks[w % runs], digest, sig);  // warm-up
    std::vector<double> times(static_cast<std::size_t>(runs));
    for (long i = 0; i < runs; ++i) times[i] = measure(c, op, q, ks[i], digest, sig);
    report(std::to_string(index), op, cls, times);
  }
}

// ---- the schemes over the random-source seam ----

// Serves every request of one measurement from the class's bytes (each operation here draws
// once); a request longer than them is a change of the draw the probe was not told of.
class ClassBytes : public testseam::RandomSource {
 public:
  std::vector<uint8_t> bytes;
  void fill(std::span<uint8_t> out) override {
    if (out.size() > bytes.size()) {
      std::fprintf(stderr, "a draw of %zu bytes, prepared %zu\n", out.size(), bytes.size());
      std::abort();
    }
    std::memcpy(out.data(), bytes.data(), out.size());
  }
};

// Real random bytes, recording the size of the first request.
class FirstRequest : public testseam::RandomSource {
 public:
  std::size_t size = 0;
  std::mt19937_64 rng{42};
  void fill(std::span<uint8_t> out) override {
    if (size == 0) size = out.size();
    for (auto& b : out) b = static_cast<uint8_t>(rng());
  }
};

std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  const std::string h = hex.size() % 2 ? "0" + hex : hex;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// The fields of the first block of a vector file in tests/data (of its [section], if given).
std::map<std::string, std::string> firstBlock(const std::string& file, const std::string& section) {
  std::ifstream in(std::string(PKIT_TEST_DATA) + "/" + file);
  std::map<std::string, std::string> fields;
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      current = line.substr(1, line.find(']') - 1);
      continue;
    }
    if (current != section || line.empty() || line[0] == '#') {
      if (!fields.empty() && line.empty()) break;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string v) {
      v.erase(0, v.find_first_not_of(' '));
      v.erase(v.find_last_not_of(' ') + 1);
      return v;
    };
    fields[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  if (fields.empty()) {
    std::fprintf(stderr, "no vector in %s\n", file.c_str());
    std::exit(1);
  }
  return fields;
}

std::vector<uint8_t> finished(der::DerBuilder& b) {
  std::vector<uint8_t> out;
  if (!b.finish(out)) std::abort();
  return out;
}

std::vector<uint8_t> privateKeyInfo(const std::function<void(der::DerBuilder&)>& algId,
                                    const std::string& keyHex) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(uint64_t{0});
    algId(b);
    der::DerBuilder key;
    key.addUnsignedInteger(fromHex(keyHex));
    b.addOctetString(finished(key));
  });
  return finished(b);
}

// A signing class whose digest can be started again, so one object signs every measurement.
template <typename Base>
class Resigning : public Base {
 public:
  using Base::Base;
  void restart(std::span<const uint8_t> message) {
    this->md->reset();
    this->update(message);
  }
};

// What the encoding of (r, s) did: the value's length and r's (SEQUENCE { INTEGER r, INTEGER s }
// with one-byte lengths at these sizes).
int32_t shape(const std::vector<uint8_t>& sig) {
  return 256 * sig[1] + sig[3];
}

struct Scheme {
  std::string name;
  TBigInt bound;         // the nonce's group order
  std::size_t bits = 0;  // the bits of one draw
  std::function<void()> draw;
  std::function<void()> core;
  std::function<void()> restart;
  std::function<void()> sign;
  std::shared_ptr<int32_t> length = std::make_shared<int32_t>(0);  // shape of the last signature
};

std::unique_ptr<Scheme> makeScheme(const std::string& name) {
  auto s = std::make_unique<Scheme>();
  s->name = name;
  static const std::vector<uint8_t> message(100, 0x3c);
  // Each scheme's objects live in the closures.
  auto ecdsaLike = [&](auto signer, bool inverse) {
    auto curve = std::make_shared<TGostcurve>(signer->getCurve());
    s->bound = curve->n;
    s->bits = IBitSize(s->bound);
    auto sig = std::make_shared<std::vector<uint8_t>>(signer->outputDataLen());
    auto k = std::make_shared<TBigInt>();
    auto kinv = std::make_shared<TBigInt>();
    auto R = std::make_shared<Tgostpoint>();
    const TBigInt* n = &s->bound;
    s->draw = [k, n] {
      if (!drawNonce(*k, *n)) std::abort();
    };
    s->core = [k, kinv, R, curve, inverse] {
      if (!drawNonce(*k, curve->n)) std::abort();
      if (!inverse) {
        primeMul(*curve, curve->bp, *k, *R);
      } else if (!primeMulBaseInvert(*curve, *k, *R, *kinv)) {
        std::abort();
      }
    };
    s->restart = [signer] { signer->restart(message); };
    s->sign = [signer, sig, length = s->length] {
      if (signer->sign(*sig) <= 0) std::abort();
      *length = shape(*sig);
    };
  };
  if (name == "p256") {
    const auto key = fromHex(firstBlock("ecdsa_prime_openssl.txt", "P-256").at("Key"));
    ecdsaLike(std::make_shared<Resigning<TECDSAPrimesignaturesha256>>(FromPrivateKeyInfo{}, key),
              true);
  } else if (name == "gost2001") {
    const auto key = privateKeyInfo(
        [](der::DerBuilder& b) {
          b.element(der::kTagSequence, [&] {
            b.addOid(kGost2001Oid);
            b.addOid("1.2.840.10045.3.1.7");
          });
        },
        firstBlock("gost2001_peer.txt", "").at("D"));
    ecdsaLike(std::make_shared<Resigning<TGost2001Signature>>(FromPrivateKeyInfo{}, key), false);
  } else if (name == "dsa" || name == "gost34310") {
    std::shared_ptr<Resigning<Tdsasignature>> dsa;
    std::shared_ptr<Resigning<Tgost34310signature>> gost;
    TDiscreteLogSignature* any = nullptr;
    if (name == "dsa") {
      const auto key = fromHex(firstBlock("dsa_openssl.txt", "dsa2048").at("Key"));
      dsa = std::make_shared<Resigning<Tdsasignature>>(FromPrivateKeyInfo{}, key);
      any = dsa.get();
    } else {
      const auto v = firstBlock("gost34310_peer.txt", "");
      const auto key = privateKeyInfo(
          [&](der::DerBuilder& b) {
            b.element(der::kTagSequence, [&] {
              b.addOid("1.2.804.2.1.1.1.1.3.2");
              b.element(der::kTagSequence, [&] {
                b.element(der::kTagSequence, [&] {
                  for (const char* f : {"P", "Q", "A"}) b.addUnsignedInteger(fromHex(v.at(f)));
                });
              });
            });
          },
          v.at("X"));
      gost = std::make_shared<Resigning<Tgost34310signature>>(FromPrivateKeyInfo{}, key);
      any = gost.get();
    }
    s->bound = any->getGF().Gforder;
    auto gf = std::make_shared<TGaloisfield>(any->getGF());
    auto sig = std::make_shared<std::vector<uint8_t>>(any->outputDataLen());
    auto k = std::make_shared<TBigInt>();
    auto kq = std::make_shared<TBigInt>();
    auto r = std::make_shared<TBigInt>();
    const TBigInt* q = &s->bound;
    if (dsa) {
      s->bits = IBitSize(s->bound);
      s->draw = [k, q] {
        if (!drawNonce(*k, *q)) std::abort();
      };
      s->core = [k, kq, r, gf] {
        if (!drawNonce(*k, gf->Gforder)) std::abort();
        IAssign(*r, gf->Alpha);
        IPowModSec(*r, *k, gf->GFbase);
        IAssign(*kq, *k);
        if (!IInvModSec(*kq, gf->Gforder)) std::abort();
      };
      s->restart = [dsa] { dsa->restart(message); };
      s->sign = [dsa, sig, length = s->length] {
        if (dsa->sign(*sig) <= 0) std::abort();
        *length = shape(*sig);
      };
    } else {
      s->bits = IBitSize(any->getGF().GFbase) - 1;
      const std::size_t bits = s->bits;
      s->draw = [k, kq, q, bits] {
        if (!drawWideNonce(*k, *kq, bits, *q)) std::abort();
      };
      s->core = [k, kq, r, gf, bits] {
        if (!drawWideNonce(*k, *kq, bits, gf->Gforder)) std::abort();
        IAssign(*r, gf->Alpha);
        IPowModSec(*r, *k, gf->GFbase);
      };
      s->restart = [gost] { gost->restart(message); };
      s->sign = [gost, sig, length = s->length] {
        if (gost->sign(*sig) <= 0) std::abort();
        *length = shape(*sig);
      };
    }
  } else {
    return nullptr;
  }
  return s;
}

// The bytes of one draw for a class, made by the same instructions, stores and addresses for
// both classes so that they leave the processor alike before the timed region (an extra copy of
// the fixed value alone was measurable): fresh bytes from the same generator with the draw's
// top bit cleared, so that their value lies below 2^(bits - 1) and every scheme keeps it at the
// first draw, or the fixed value's bytes (below that too), chosen byte by byte by a mask.
void classDraw(const Scheme& s, int cls, const std::vector<uint8_t>& fixed, std::mt19937_64& rng,
               std::vector<uint8_t>& out) {
  const auto pick = static_cast<uint8_t>(cls == 0 ? 0xFF : 0);
  const std::size_t top = (s.bits - 1) / 8;
  const auto topMask = static_cast<uint8_t>((1u << ((s.bits - 1) % 8)) - 1);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto b = static_cast<uint8_t>(rng());
    if (i == top) b &= topMask;
    out[i] = static_cast<uint8_t>((fixed[i] & pick) | (b & ~pick));
  }
}

void runScheme(const std::string& name, long runs, const std::vector<std::string>& ops) {
  const std::unique_ptr<Scheme> s = makeScheme(name);
  if (!s) {
    std::fprintf(stderr, "unknown scheme %s\n", name.c_str());
    return;
  }
  std::mt19937_64 rng(std::hash<std::string>{}(name));
  // Low weight: 2^(bits - 2) + 1, below the order and of full length.
  TBigInt fixedValue;
  IBitSet(fixedValue, s->bits - 2);
  IBitSet(fixedValue, 0);
  ClassBytes source;
  for (const std::string op : {"draw", "core", "sign"}) {
    if (!wanted(ops, op)) continue;
    const std::function<void()>& run = op == "draw" ? s->draw : op == "core" ? s->core : s->sign;
    // How many bytes the operation's draw asks for.
    std::size_t size = 0;
    {
      FirstRequest first;
      testseam::ScopedRandomSource installed(first);
      s->restart();
      run();
      size = first.size;
    }
    if (size == 0) {
      std::fprintf(stderr, "%s %s draws nothing\n", name.c_str(), op.c_str());
      continue;
    }
    std::vector<uint8_t> fixed(size);
    IStoreLowBytes(fixedValue, fixed);
    source.bytes.assign(size, 0);
    const std::vector<int> cls = shuffledClasses(runs, rng);
    std::vector<double> times(static_cast<std::size_t>(runs));
    std::vector<int32_t> lengths(static_cast<std::size_t>(runs));
    testseam::ScopedRandomSource installed(source);
    for (long i = -200; i < runs; ++i) {  // 200 rounds of warm-up first
      const int c = i < 0 ? static_cast<int>(i & 1) : cls[i];
      classDraw(*s, c, fixed, rng, source.bytes);
      s->restart();
      const auto start = std::chrono::steady_clock::now();
      run();
      const auto end = std::chrono::steady_clock::now();
      if (i >= 0) {
        times[i] = std::chrono::duration<double, std::nano>(end - start).count();
        lengths[i] = *s->length;
      }
    }
    report(name, op, cls, times, op == "sign" ? &lengths : nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 100000;
  std::vector<int> curves = {0, 6, 9};
  std::vector<std::string> schemes = {"p256", "gost2001", "dsa", "gost34310"};
  std::vector<std::string> ops = {"mul", "ladder", "sign", "keygen", "draw", "core"};
  bool curvesGiven = false, schemesGiven = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--curves") == 0) {
      curves = parseList(argv[i + 1]);
      curvesGiven = true;
    }
    if (std::strcmp(argv[i], "--schemes") == 0) {
      schemes = parseWords(argv[i + 1]);
      schemesGiven = true;
    }
    if (std::strcmp(argv[i], "--ops") == 0) ops = parseWords(argv[i + 1]);
  }
  if (runs < 4) runs = 4;
  if (curvesGiven && !schemesGiven) schemes.clear();
  if (schemesGiven && !curvesGiven) curves.clear();
  if (!dstuTablesStart()) {
    std::fprintf(stderr, "DSTU tables did not start\n");
    return 1;
  }
  std::printf("%-9s %-7s %8s %10s %10s %9s %9s %9s\n", "curve", "op", "runs", "mean0 ns",
              "mean1 ns", "t", "t(crop)", "t(len)");
  for (int index : curves) runCurve(index, runs, ops);
  for (const std::string& name : schemes) runScheme(name, runs, ops);
  return 0;
}
