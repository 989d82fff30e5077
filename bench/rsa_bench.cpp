// RSA PKCS#1 v1.5 with SHA-256 on 2048- and 3072-bit keys (the OpenSSL fixture keys of
// tests/data), one 32-byte message per item. Sign and Verify make the object from its key
// (PrivateKeyInfo or SubjectPublicKeyInfo) for every item, as a caller does: an object signs or
// verifies once (its digest is finished). `openssl speed` keeps its key object between items.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pubkey/rsa_signature.h"

namespace {

struct Key {
  std::vector<uint8_t> pki;
  std::vector<uint8_t> spki;
};

std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The first Key and Spki lines after "[section]" in a fixture file.
Key loadKey(const char* file, const std::string& section) {
  std::ifstream in(std::string(PKIT_TEST_DATA) + "/" + file);
  std::string line;
  bool inSection = false;
  Key key;
  while (std::getline(in, line) && (key.pki.empty() || key.spki.empty())) {
    if (line.rfind('[', 0) == 0) inSection = line == "[" + section + "]";
    if (!inSection) continue;
    if (line.rfind("Key = ", 0) == 0 && key.pki.empty()) key.pki = fromHex(line.substr(6));
    if (line.rfind("Spki = ", 0) == 0 && key.spki.empty()) key.spki = fromHex(line.substr(7));
  }
  if (key.pki.empty() || key.spki.empty()) std::abort();
  return key;
}

const Key& keyOf(int64_t bits) {
  static const Key k2048 = loadKey("rsa_openssl.txt", "rsa2048");
  static const Key k3072 = loadKey("rsa_crt_openssl.txt", "rsa3072-e65537");
  return bits == 3072 ? k3072 : k2048;
}

const std::vector<uint8_t> kMessage(32, 0x5A);

std::vector<uint8_t> signOnce(pkit::Trsasignaturesha256& signer) {
  std::vector<uint8_t> sig(static_cast<std::size_t>(signer.outputDataLen()));
  signer.update(kMessage);
  if (signer.sign(sig) <= 0) sig.clear();
  return sig;
}

void BM_RsaSign(benchmark::State& state) {
  const Key& key = keyOf(state.range(0));
  for (auto _ : state) {
    pkit::Trsasignaturesha256 signer(pkit::FromPrivateKeyInfo{}, key.pki);
    const std::vector<uint8_t> sig = signOnce(signer);
    if (sig.empty()) state.SkipWithError("signing failed");
    benchmark::DoNotOptimize(sig.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RsaSign)->Arg(2048)->Arg(3072)->Unit(benchmark::kMicrosecond);

std::vector<uint8_t> signatureOf(const Key& key) {
  pkit::Trsasignaturesha256 signer(pkit::FromPrivateKeyInfo{}, key.pki);
  return signOnce(signer);
}

void BM_RsaVerify(benchmark::State& state) {
  const Key& key = keyOf(state.range(0));
  const std::vector<uint8_t> sig = signatureOf(key);
  for (auto _ : state) {
    pkit::Trsasignaturesha256 verifier(key.spki);
    verifier.update(kMessage);
    const int32_t rc = verifier.verify(sig);
    if (rc != 0) state.SkipWithError("signature does not verify");
    benchmark::DoNotOptimize(rc);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RsaVerify)->Arg(2048)->Arg(3072)->Unit(benchmark::kMicrosecond);

}  // namespace
