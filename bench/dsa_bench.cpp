// DSA sign and verify with the keys of tests/data/dsa_openssl.txt, for comparison with
// `openssl speed dsa1024 dsa2048` (bench/README.md), and the exponentiations beneath them. One
// item is one signature over a 24-byte message; the signing or verifying object is built once,
// outside the timed part, as OpenSSL's keys are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/bigint.h"
#include "pubkey/dl_signature.h"

namespace {

std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The Key, Spki and Msg fields of one section of the fixture file.
std::map<std::string, std::vector<uint8_t>> fixture(const std::string& section) {
  std::ifstream in(std::string(PKIT_TEST_DATA) + "/dsa_openssl.txt");
  std::map<std::string, std::vector<uint8_t>> fields;
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      current = line.substr(1, line.find(']') - 1);
      continue;
    }
    const std::size_t eq = line.find(" = ");
    if (current == section && eq != std::string::npos)
      fields[line.substr(0, eq)] = fromHex(line.substr(eq + 3));
  }
  return fields;
}

// One object signs or verifies every iteration: its digest is started again each time (the SHA
// digests are spent by doFinal).
class Reused : public pkit::Tdsasignature {
 public:
  using Tdsasignature::Tdsasignature;
  void restart(std::span<const uint8_t> message) {
    md->reset();
    update(message);
  }
};

const char* section(const benchmark::State& state) {
  return state.range(0) == 1024 ? "dsa1024" : "dsa2048";
}

void BM_DsaSign(benchmark::State& state) {
  auto f = fixture(section(state));
  Reused signer(pkit::FromPrivateKeyInfo{}, f["Key"]);
  std::vector<uint8_t> sig(static_cast<std::size_t>(signer.outputDataLen()));
  int32_t bits = 1;
  for (auto _ : state) {
    signer.restart(f["Msg"]);
    bits = std::min(bits, signer.sign(sig));
  }
  if (bits <= 0) state.SkipWithError("signing failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DsaSign)->Arg(2048)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_DsaVerify(benchmark::State& state) {
  auto f = fixture(section(state));
  Reused verifier(f["Spki"]);
  int32_t result = 0;
  for (auto _ : state) {
    verifier.restart(f["Msg"]);
    result |= verifier.verify(f["Sig"]);
  }
  if (result != 0) state.SkipWithError("the fixture's signature did not verify");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DsaVerify)->Arg(2048)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The exponentiations modulo the 2048-bit p with exponents below q (256 bits):
// 0 verification before, g^u1 and y^u2 apart and their product; 1 verification now, the joint
// power; 2 signing's g^k, side-channel silent; 3 one power in variable time (what signing would
// cost without the side-channel silent form; not used on secrets).
void BM_DsaPowers(benchmark::State& state) {
  auto f = fixture("dsa2048");
  pkit::Tdsasignature verifier(f["Spki"]);
  const pkit::TGaloisfield& gf = verifier.getGF();
  const pkit::BigIntOwner y = verifier.getPK();
  std::mt19937_64 rng(7);
  auto belowQ = [&] {
    std::vector<uint8_t> b(32);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    pkit::TBigInt r;
    pkit::ILoadFromBuf(r, b);
    pkit::IMod(r, gf.Gforder);
    return r;
  };
  const pkit::TBigInt u1 = belowQ(), u2 = belowQ();
  pkit::TBigInt v, w;
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        pkit::IAssign(v, gf.Alpha);
        pkit::IPowMod(v, u1, gf.GFbase);
        pkit::IAssign(w, *y);
        pkit::IPowMod(w, u2, gf.GFbase);
        pkit::IMul(v, w);
        pkit::IMod(v, gf.GFbase);
        break;
      case 1:
        pkit::IPowMod2(v, gf.Alpha, u1, *y, u2, gf.GFbase);
        break;
      case 2:
        pkit::IAssign(v, gf.Alpha);
        pkit::IPowModSec(v, u1, gf.GFbase);
        break;
      default:
        pkit::IAssign(v, gf.Alpha);
        pkit::IPowMod(v, u1, gf.GFbase);
        break;
    }
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DsaPowers)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
