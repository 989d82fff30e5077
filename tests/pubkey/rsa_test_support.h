// RSA keys for the tests as their eight integers: read from the OpenSSL fixtures or made from
// primes of chosen sizes, and written back as PrivateKeyInfo with or without the CRT fields.
// Tests only.
#pragma once

#include <gmp.h>

#include <stdexcept>
#include <vector>

#include "der/builder.h"
#include "platform/bigint.h"
#include "pubkey/key_encoding.h"
#include "pubkey/oids.h"
#include "pubkey/rsa_montgomery.h"
#include "pubkey/rsa_signature.h"
#include "support/test_support.h"

namespace pkit::test {

struct RsaKey {
  TBigInt n, e, d, p, q, dP, dQ, qInv;
};

// dP, dQ and qInv from d, p and q.
inline void completeCrt(RsaKey& k) {
  TBigInt pm1(k.p), qm1(k.q);
  ISubUI32(pm1, 1);
  ISubUI32(qm1, 1);
  mpz_mod(k.dP.raw(), k.d.raw(), pm1.raw());
  mpz_mod(k.dQ.raw(), k.d.raw(), qm1.raw());
  if (mpz_invert(k.qInv.raw(), k.q.raw(), k.p.raw()) == 0) throw std::runtime_error("q mod p");
}

// The key of a PrivateKeyInfo holding an RSAPrivateKey (its CRT values recomputed).
inline RsaKey rsaKeyOf(const Bytes& pki) {
  std::vector<uint8_t> algId;
  std::vector<uint8_t> key;
  RsaKey k;
  if (parsePrivateKeyInfo(pki, algId, key) != 0 ||
      parseRSAPrivateKey(key, k.n, k.e, k.d, k.p, k.q) != 0)
    throw std::runtime_error("not an RSA key");
  completeCrt(k);
  return k;
}

// A key with e = 65537 from primes of exactly pBits and qBits bits drawn from the seed.
inline RsaKey rsaKeyFromPrimes(unsigned pBits, unsigned qBits, unsigned long seed) {
  gmp_randstate_t rs;
  gmp_randinit_default(rs);
  gmp_randseed_ui(rs, seed);
  RsaKey k;
  ISetUI32(k.e, 65537);
  auto prime = [&](TBigInt& v, unsigned bits) {
    TBigInt g;
    do {
      mpz_urandomb(v.raw(), rs, bits);
      mpz_setbit(v.raw(), bits - 1);
      mpz_setbit(v.raw(), bits - 2);
      mpz_nextprime(v.raw(), v.raw());
      mpz_sub_ui(g.raw(), v.raw(), 1);
      mpz_gcd(g.raw(), g.raw(), k.e.raw());
    } while (IBitSize(v) != bits || !IIsOne(g));
  };
  prime(k.p, pBits);
  prime(k.q, qBits);
  gmp_randclear(rs);
  IMul3(k.n, k.p, k.q);
  TBigInt pm1(k.p), qm1(k.q), l;
  ISubUI32(pm1, 1);
  ISubUI32(qm1, 1);
  mpz_lcm(l.raw(), pm1.raw(), qm1.raw());
  if (mpz_invert(k.d.raw(), k.e.raw(), l.raw()) == 0) throw std::runtime_error("e mod lambda");
  completeCrt(k);
  return k;
}

inline Bytes bytesOf(const TBigInt& v) {
  Bytes b((IBitSize(v) + 7) / 8);
  if (!IStoreToBufBE(v, b)) throw std::runtime_error("bytes");
  return b;
}

inline Bytes rsaAlgorithmId() {
  std::vector<uint8_t> algId;
  int32_t count = 0;
  algorithmIdWithNull(kOidRsaEncryption, algId, count);
  algId.resize(static_cast<std::size_t>(count));
  return algId;
}

// PrivateKeyInfo of the key: RSAPrivateKey with all eight integers, or with the five that
// precede the CRT fields when crt is false.
inline Bytes rsaPrivateKeyInfo(const RsaKey& k, bool crt = true) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(uint64_t{0});
    for (const TBigInt* v : {&k.n, &k.e, &k.d, &k.p, &k.q}) b.addUnsignedInteger(bytesOf(*v));
    if (crt)
      for (const TBigInt* v : {&k.dP, &k.dQ, &k.qInv}) b.addUnsignedInteger(bytesOf(*v));
  });
  Bytes key;
  if (!b.finish(key)) throw std::runtime_error("RSAPrivateKey");
  Bytes pki;
  int32_t count = 0;
  buildPrivateKeyInfo(rsaAlgorithmId(), key, pki, count);
  pki.resize(static_cast<std::size_t>(count));
  return pki;
}

inline Bytes rsaPublicKeyInfo(const RsaKey& k) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(bytesOf(k.n));
    b.addUnsignedInteger(bytesOf(k.e));
  });
  Bytes key;
  if (!b.finish(key)) throw std::runtime_error("RSAPublicKey");
  Bytes spki;
  int32_t count = 0;
  buildPublicKeyInfo(rsaAlgorithmId(), key, spki, count);
  spki.resize(static_cast<std::size_t>(count));
  return spki;
}

using Kernel = rsamont::testseam::Kernel;

// The kernels this processor runs: the portable rows always, then MULX and IFMA where present.
inline std::vector<Kernel> rsaKernels() {
  std::vector<Kernel> k{Kernel::kPortable};
  if (rsaMulxAvailable()) k.push_back(Kernel::kMulx);
  if (rsaIfmaAvailable()) k.push_back(Kernel::kBest);
  return k;
}

inline const char* kernelName(Kernel k) {
  return k == Kernel::kPortable ? "portable" : k == Kernel::kMulx ? "mulx" : "best";
}

// Runs a scope on one kernel and goes back to the best one after it.
class KernelScope {
 public:
  explicit KernelScope(Kernel k) { rsamont::testseam::useKernel(k); }
  ~KernelScope() { rsamont::testseam::useKernel(Kernel::kBest); }
  KernelScope(const KernelScope&) = delete;
  KernelScope& operator=(const KernelScope&) = delete;
};

}  // namespace pkit::test
