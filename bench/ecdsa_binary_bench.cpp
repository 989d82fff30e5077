// Binary-curve ECDSA sign and verify on K-283 and B-283, for comparison with `openssl speed
// ecdsak283 ecdsab283` (bench/README.md). One item is one signature over a 20-byte message;
// building the signing or verifying object is outside the timed part.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "der/builder.h"
#include "pubkey/ec_binary.h"
#include "pubkey/ecdsa_binary.h"
#include "pubkey/ecdsa_binary_params.h"
#include "pubkey/key_encoding.h"

namespace {

using pkit::der::DerBuilder;

// Both encodings of one key pair, for the signing and the verifying constructor. Both vectors are
// empty if either could not be encoded.
struct Keys {
  std::vector<uint8_t> pki;
  std::vector<uint8_t> spki;
};

// A fixed key d on curve 2 of the B (0) or K (1) table.
Keys makeKeys(int table) {
  const auto& record = table == 0 ? pkit::nistBCurves[2] : pkit::nistKCurves[2];
  const auto oid = std::string(table == 0 ? pkit::nistBCurveOids[2] : pkit::nistKCurveOids[2]);
  pkit::TECurvebin curve;
  pkit::curveFromRecord(record, curve);
  // 35 bytes are one fewer than a 283-bit value needs. The pattern wraps at eight bits: for i = 4,
  // 0x3D * 4 + 0x11 = 0x105 is stored as 0x05.
  std::vector<uint8_t> d(35);
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(0x3D * i + 0x11);
  // With 0x01 on top, d is at least 2^272 and below 2^273. It is therefore nonzero and well under
  // the order of either curve.
  d[0] = 0x01;
  pkit::TBigInt dv;
  pkit::ILoadFromBufBE(dv, d);
  const pkit::TECpointbin q = pkit::ecMul(curve, curve.BasePoint, dv);
  auto coordinate = [&](const pkit::TGF2element& x, std::vector<uint8_t>& out) {
    // Writes 36 big-endian bytes from 32-bit words stored lowest first. The first byte, i = 35, is
    // word 8 shifted right by 24; the last, i = 0, is the low byte of word 0.
    for (int i = 35; i >= 0; --i) out.push_back(static_cast<uint8_t>(x[i / 4] >> (8 * (i % 4))));
  };
  // 0x04 marks an uncompressed point, so x and y follow in full: 1 + 36 + 36 = 73 bytes.
  std::vector<uint8_t> point = {0x04};
  coordinate(q.x, point);
  coordinate(q.y, point);
  Keys keys;
  // Takes the builder as an argument so that the private and the public encoding carry the same
  // algorithm identifier.
  auto alg = [&](DerBuilder& b) {
    b.element(pkit::der::kTagSequence, [&] {
      b.addOid("1.2.840.10045.2.1");
      b.addOid(oid);
    });
  };
  DerBuilder k;
  k.addUnsignedInteger(d);
  std::vector<uint8_t> keyOctets;
  DerBuilder p;
  p.element(pkit::der::kTagSequence, [&] {
    p.addUnsignedInteger(0);
    alg(p);
    // The inner INTEGER has its own builder because its finished bytes become the content of an
    // OCTET STRING. A failure there is passed on to p, so the check at the end covers it too.
    if (!k.finish(keyOctets)) p.fail();
    p.addOctetString(keyOctets);
  });
  DerBuilder s;
  s.element(pkit::der::kTagSequence, [&] {
    alg(s);
    s.addBitString(point);
  });
  // One failure clears both halves, so a caller never gets a private key without its public key.
  if (!p.finish(keys.pki) || !s.finish(keys.spki)) keys = Keys{};
  return keys;
}

const std::vector<uint8_t> kMessage(20, 0xA5);

void BM_EcdsaBinarySign(benchmark::State& state) {
  const Keys keys = makeKeys(static_cast<int>(state.range(0)));
  std::vector<uint8_t> sig;
  for (auto _ : state) {
    state.PauseTiming();
    // Every iteration gets a new signer and a full-size buffer, prepared while the clock is
    // stopped. Hashing the message is part of the timed work.
    pkit::TECDSAsignature signer(pkit::FromPrivateKeyInfo{}, keys.pki);
    sig.assign(static_cast<std::size_t>(signer.outputDataLen()), 0);
    state.ResumeTiming();
    signer.update(kMessage);
    benchmark::DoNotOptimize(signer.sign(sig));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == 0 ? "B-283 signatures" : "K-283 signatures");
}
BENCHMARK(BM_EcdsaBinarySign)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_EcdsaBinaryVerify(benchmark::State& state) {
  const Keys keys = makeKeys(static_cast<int>(state.range(0)));
  pkit::TECDSAsignature signer(pkit::FromPrivateKeyInfo{}, keys.pki);
  std::vector<uint8_t> sig(static_cast<std::size_t>(signer.outputDataLen()));
  signer.update(kMessage);
  // sign returns a length in bits: 560, for example, would leave 70 bytes. The buffer was sized by
  // outputDataLen, so it is cut to what was really written.
  sig.resize(static_cast<std::size_t>(signer.sign(sig) / 8));
  int32_t result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pkit::TECDSAsignature verifier(keys.spki);
    state.ResumeTiming();
    verifier.update(kMessage);
    // OR keeps any nonzero result, negative ones included, so a single test after the loop is
    // enough and no error branch sits in the timed part.
    result |= verifier.verify(sig);
  }
  if (result != 0) state.SkipWithError("a signature did not verify");
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == 0 ? "B-283 verifications" : "K-283 verifications");
}
BENCHMARK(BM_EcdsaBinaryVerify)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
