// ECDSA on P-256 with SHA-256 as a caller runs it: one item is one object made from its key
// (PrivateKeyInfo or SubjectPublicKeyInfo), fed a 32-byte message and asked to sign or verify
// once. The scalar multiples below it show where the time goes.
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

// The RFC 6979 A.2.5 key; any key would do.
const char* kPrivateKeyHex = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";

std::vector<uint8_t> algId() {
  pkit::der::DerBuilder b;
  b.element(pkit::der::kTagSequence, [&] {
    b.addOid("1.2.840.10045.2.1");
    b.addOid("1.2.840.10045.3.1.7");
  });
  std::vector<uint8_t> out;
  if (!b.finish(out)) out.clear();
  return out;
}

struct P256Key {
  std::vector<uint8_t> pki;
  std::vector<uint8_t> spki;
  pkit::TGostcurve curve;
  TBigInt d;
};

const P256Key& key() {
  static const P256Key k = [] {
    P256Key out;
    pkit::der::hexToBigInt(kPrivateKeyHex, out.d);
    std::string oid;
    if (pkit::readPrimeDomainParameters(algId(), out.curve, oid) != 0) std::abort();
    std::vector<uint8_t> dBytes(32);
    if (!pkit::IStoreToBufBE(out.d, dBytes)) std::abort();
    pkit::der::DerBuilder integer;
    integer.addUnsignedInteger(dBytes);
    std::vector<uint8_t> keyOctets;
    if (!integer.finish(keyOctets)) std::abort();
    int32_t count = 0;
    pkit::buildPrivateKeyInfo(algId(), keyOctets, out.pki, count);
    out.pki.resize(static_cast<std::size_t>(count));
    pkit::Tgostpoint q;
    pkit::primeMul(out.curve, out.curve.bp, out.d, q);
    std::vector<uint8_t> point(65);
    point[0] = 0x04;
    if (!pkit::IStoreToBufBE(q.X, std::span<uint8_t>(point).subspan(1, 32)) ||
        !pkit::IStoreToBufBE(q.Y, std::span<uint8_t>(point).subspan(33, 32)))
      std::abort();
    pkit::buildPublicKeyInfo(algId(), point, out.spki, count);
    out.spki.resize(static_cast<std::size_t>(count));
    return out;
  }();
  return k;
}

const std::vector<uint8_t> kMessage(32, 0x5A);

std::vector<uint8_t> oneSignature() {
  pkit::TECDSAPrimesignaturesha256 signer(pkit::FromPrivateKeyInfo{}, key().pki);
  std::vector<uint8_t> sig(static_cast<std::size_t>(signer.outputDataLen()));
  signer.update(kMessage);
  sig.resize(static_cast<std::size_t>(signer.sign(sig) / 8));
  return sig;
}

void BM_EcdsaP256Sign(benchmark::State& state) {
  for (auto _ : state) {
    auto sig = oneSignature();
    benchmark::DoNotOptimize(sig.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("signatures");
}
BENCHMARK(BM_EcdsaP256Sign)->Unit(benchmark::kMicrosecond);

void BM_EcdsaP256Verify(benchmark::State& state) {
  const std::vector<uint8_t> sig = oneSignature();
  for (auto _ : state) {
    pkit::TECDSAPrimesignaturesha256 verifier(key().spki);
    verifier.update(kMessage);
    const int32_t rc = verifier.verify(sig);
    if (rc != 0) state.SkipWithError("signature does not verify");
    benchmark::DoNotOptimize(rc);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("verifications");
}
BENCHMARK(BM_EcdsaP256Verify)->Unit(benchmark::kMicrosecond);

// k G by the fixed-window method every signature uses, and by the signed binary method over
// Jacobian big-integer arithmetic that it replaces.
void BM_P256FixedWindowMul(benchmark::State& state) {
  pkit::Tgostpoint r;
  for (auto _ : state) {
    if (!pkit::primeMulFixedWindow(key().curve, key().curve.bp, key().d, r)) std::abort();
    benchmark::DoNotOptimize(r.X.raw());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_P256FixedWindowMul)->Unit(benchmark::kMicrosecond);

void BM_P256SignedBinaryMul(benchmark::State& state) {
  pkit::Tgostpoint r;
  for (auto _ : state) {
    pkit::primeMulBinary(key().curve, key().curve.bp, key().d, r);
    benchmark::DoNotOptimize(r.X.raw());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_P256SignedBinaryMul)->Unit(benchmark::kMicrosecond);

}  // namespace
