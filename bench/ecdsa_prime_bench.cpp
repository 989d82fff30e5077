// Prime-curve signatures as a caller runs them: one item is one object made from its key
// (PrivateKeyInfo or SubjectPublicKeyInfo), fed a 32-byte message and asked to sign or verify
// once. ECDSA with SHA-256 on P-256, with SHA-384 on P-384 and with SHA-512 on P-521, GOST R
// 34.10-2001 on P-256. The
// scalar multiples below them show where the time goes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "der/builder.h"
#include "der/primitives.h"
#include "pubkey/ec_prime_internal.h"
#include "pubkey/ecdsa_prime.h"
#include "pubkey/key_encoding.h"

namespace {

using pkit::TBigInt;

constexpr const char* kEcPublicKeyOid = "1.2.840.10045.2.1";
constexpr const char* kP256Oid = "1.2.840.10045.3.1.7";
constexpr const char* kP384Oid = "1.3.132.0.34";
constexpr const char* kP521Oid = "1.3.132.0.35";
// The RFC 6979 A.2.5, A.2.6 and A.2.7 keys; any keys would do.
constexpr const char* kP256KeyHex =
    "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
constexpr const char* kP384KeyHex =
    "6B9D3DAD2E1B8C1C05B19875B6659F4DE23C3B667BF297BA9AA47740787137D896D5724E4C70A825F872C9EA60D2E"
    "DF5";
// 131 hex digits, an odd count, so the text is read as one number by hexToBigInt and not as byte
// pairs; makeKey later stores it in 66 bytes.
constexpr const char* kP521KeyHex =
    "0FAD06DAA62BA3B25D2FB40133DA757205DE67F5BB0018FEE8C86E1B68C7E75CAA896EB32F1F47C70855836A6D16F"
    "CC1466F6D8FBEC67DB89EC0C08B0E996B83538";

// An AlgorithmIdentifier whose parameters are the named curve's OID: SEQUENCE { algorithm, curve
// }. A failed build gives an empty vector, not an error.
std::vector<uint8_t> algId(const char* algorithm, const char* curve) {
  pkit::der::DerBuilder b;
  b.element(pkit::der::kTagSequence, [&] {
    b.addOid(algorithm);
    b.addOid(curve);
  });
  std::vector<uint8_t> out;
  if (!b.finish(out)) out.clear();
  return out;
}

// One key pair in the forms the benchmarks need: pki feeds the signers, spki the verifiers, while
// curve and d go straight to the scalar multiples.
struct Key {
  std::vector<uint8_t> pki;
  std::vector<uint8_t> spki;
  pkit::TGostcurve curve;
  TBigInt d;
};

// Works out the whole pair from the scalar: d is wrapped as the private key, then d times the base
// point becomes the public key. Setup failures checked here abort the process, since a benchmark
// has no use for half a key.
Key makeKey(const char* algorithm, const char* curveOid, const char* dHex) {
  Key out;
  pkit::der::hexToBigInt(dHex, out.d);
  std::string oid;
  if (pkit::readPrimeDomainParameters(algId(algorithm, curveOid), out.curve, oid) != 0)
    std::abort();
  // Bytes of a field element, rounded up: 256 bits give 32, and 521 bits give (521 + 7) / 8 = 66.
  // The scalar and both coordinates are stored at this width.
  const std::size_t size = (pkit::IBitSize(out.curve.pfield) + 7) / 8;
  std::vector<uint8_t> dBytes(size);
  if (!pkit::IStoreToBufBE(out.d, dBytes)) std::abort();
  // The private key octets are a lone DER INTEGER, not the ECPrivateKey SEQUENCE of RFC 5915.
  pkit::der::DerBuilder integer;
  integer.addUnsignedInteger(dBytes);
  std::vector<uint8_t> keyOctets;
  if (!integer.finish(keyOctets)) std::abort();
  int32_t count = 0;
  pkit::buildPrivateKeyInfo(algId(algorithm, curveOid), keyOctets, out.pki, count);
  // The builder reports the encoding's length in count; the vector is cut to it because the
  // constructors are handed the vector whole. The same count is used again for the public key
  // below.
  out.pki.resize(static_cast<std::size_t>(count));
  pkit::Tgostpoint q;
  pkit::primeMul(out.curve, out.curve.bp, out.d, q);
  // Uncompressed point: 0x04, then X and Y at full width, 65 bytes for P-256 and 133 for P-521.
  // Each coordinate has its own fixed slice, so Y starts at 1 + size whatever the value of X.
  std::vector<uint8_t> point(1 + 2 * size);
  point[0] = 0x04;
  if (!pkit::IStoreToBufBE(q.X, std::span<uint8_t>(point).subspan(1, size)) ||
      !pkit::IStoreToBufBE(q.Y, std::span<uint8_t>(point).subspan(1 + size, size)))
    std::abort();
  pkit::buildPublicKeyInfo(algId(algorithm, curveOid), point, out.spki, count);
  out.spki.resize(static_cast<std::size_t>(count));
  return out;
}

const Key& p256() {
  // Made on the first call and kept for the process, so the references handed out stay valid and
  // later benchmarks share the same key.
  static const Key k = makeKey(kEcPublicKeyOid, kP256Oid, kP256KeyHex);
  return k;
}

const Key& p384() {
  static const Key k = makeKey(kEcPublicKeyOid, kP384Oid, kP384KeyHex);
  return k;
}

const Key& p521() {
  static const Key k = makeKey(kEcPublicKeyOid, kP521Oid, kP521KeyHex);
  return k;
}

const Key& gostP256() {
  // Same curve and scalar as p256(); only the algorithm OID differs, so the two keys hold the same
  // public point.
  static const Key k = makeKey(pkit::kGost2001Oid, kP256Oid, kP256KeyHex);
  return k;
}

const std::vector<uint8_t> kMessage(32, 0x5A);

// Signs kMessage once with a new object. The buffer is first sized by outputDataLen; sign returns
// a length in bits, so 512 would leave 64 bytes.
template <class Scheme>
std::vector<uint8_t> oneSignature(const Key& key) {
  Scheme signer(pkit::FromPrivateKeyInfo{}, key.pki);
  std::vector<uint8_t> sig(static_cast<std::size_t>(signer.outputDataLen()));
  signer.update(kMessage);
  sig.resize(static_cast<std::size_t>(signer.sign(sig) / 8));
  return sig;
}

// The key arrives ready made, but the DER decoding, the buffer's allocation and the signing are
// all inside the timed loop.
template <class Scheme>
void signLoop(benchmark::State& state, const Key& key) {
  for (auto _ : state) {
    auto sig = oneSignature<Scheme>(key);
    benchmark::DoNotOptimize(sig.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("signatures");
}

template <class Scheme>
void verifyLoop(benchmark::State& state, const Key& key) {
  // Signed once before the loop, so the signing cost stays out of the verification figure.
  const std::vector<uint8_t> sig = oneSignature<Scheme>(key);
  for (auto _ : state) {
    Scheme verifier(key.spki);
    verifier.update(kMessage);
    const int32_t rc = verifier.verify(sig);
    // verify returns 0 for a good signature; anything else marks the run as an error, so the time
    // of a rejection is not reported as a result.
    if (rc != 0) state.SkipWithError("signature does not verify");
    benchmark::DoNotOptimize(rc);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("verifications");
}

void BM_EcdsaP256Sign(benchmark::State& state) {
  signLoop<pkit::TECDSAPrimesignaturesha256>(state, p256());
}
BENCHMARK(BM_EcdsaP256Sign)->Unit(benchmark::kMicrosecond);

void BM_EcdsaP256Verify(benchmark::State& state) {
  verifyLoop<pkit::TECDSAPrimesignaturesha256>(state, p256());
}
BENCHMARK(BM_EcdsaP256Verify)->Unit(benchmark::kMicrosecond);

void BM_EcdsaP384Sign(benchmark::State& state) {
  signLoop<pkit::TECDSAPrimesignaturesha384>(state, p384());
}
BENCHMARK(BM_EcdsaP384Sign)->Unit(benchmark::kMicrosecond);

void BM_EcdsaP384Verify(benchmark::State& state) {
  verifyLoop<pkit::TECDSAPrimesignaturesha384>(state, p384());
}
BENCHMARK(BM_EcdsaP384Verify)->Unit(benchmark::kMicrosecond);

void BM_EcdsaP521Sign(benchmark::State& state) {
  signLoop<pkit::TECDSAPrimesignaturesha512>(state, p521());
}
BENCHMARK(BM_EcdsaP521Sign)->Unit(benchmark::kMicrosecond);

void BM_EcdsaP521Verify(benchmark::State& state) {
  verifyLoop<pkit::TECDSAPrimesignaturesha512>(state, p521());
}
BENCHMARK(BM_EcdsaP521Verify)->Unit(benchmark::kMicrosecond);

void BM_Gost2001P256Sign(benchmark::State& state) {
  signLoop<pkit::TGost2001Signature>(state, gostP256());
}
BENCHMARK(BM_Gost2001P256Sign)->Unit(benchmark::kMicrosecond);

void BM_Gost2001P256Verify(benchmark::State& state) {
  verifyLoop<pkit::TGost2001Signature>(state, gostP256());
}
BENCHMARK(BM_Gost2001P256Verify)->Unit(benchmark::kMicrosecond);

// The share of an item that is building the object from its DER: the signer from its
// PrivateKeyInfo, the verifier from its SubjectPublicKeyInfo (the point's curve check
// included), fed the message, nothing signed or verified.
void BM_EcdsaP256SignerFromDer(benchmark::State& state) {
  for (auto _ : state) {
    // Set against BM_EcdsaP256Sign, this shows roughly what is left for the signing itself.
    pkit::TECDSAPrimesignaturesha256 signer(pkit::FromPrivateKeyInfo{}, p256().pki);
    signer.update(kMessage);
    benchmark::DoNotOptimize(signer.outputDataLen());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EcdsaP256SignerFromDer)->Unit(benchmark::kMicrosecond);

void BM_EcdsaP256VerifierFromDer(benchmark::State& state) {
  for (auto _ : state) {
    pkit::TECDSAPrimesignaturesha256 verifier(p256().spki);
    verifier.update(kMessage);
    benchmark::DoNotOptimize(verifier.outputDataLen());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EcdsaP256VerifierFromDer)->Unit(benchmark::kMicrosecond);

// k G by primeMul (the base point's table where there is one), by the fixed-window method it
// uses for other points, and by the signed binary method over Jacobian big-integer arithmetic.
void BM_P256BasePointMul(benchmark::State& state) {
  // The three multiples share curve, point and scalar, so their times compare directly. The
  // scalar's top byte is 0xC9, which makes it a full 256 bits long.
  pkit::Tgostpoint r;
  for (auto _ : state) {
    pkit::primeMul(p256().curve, p256().curve.bp, p256().d, r);
    benchmark::DoNotOptimize(r.X.raw());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_P256BasePointMul)->Unit(benchmark::kMicrosecond);

void BM_P256FixedWindowMul(benchmark::State& state) {
  pkit::Tgostpoint r;
  for (auto _ : state) {
    // This method can decline, returning false; aborting then keeps the time of a refusal from
    // passing for that of a multiplication.
    if (!pkit::primeMulFixedWindow(p256().curve, p256().curve.bp, p256().d, r)) std::abort();
    benchmark::DoNotOptimize(r.X.raw());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_P256FixedWindowMul)->Unit(benchmark::kMicrosecond);

void BM_P256SignedBinaryMul(benchmark::State& state) {
  pkit::Tgostpoint r;
  for (auto _ : state) {
    pkit::primeMulBinary(p256().curve, p256().curve.bp, p256().d, r);
    benchmark::DoNotOptimize(r.X.raw());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_P256SignedBinaryMul)->Unit(benchmark::kMicrosecond);

}  // namespace
