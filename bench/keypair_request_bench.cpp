// generatekeypairwithrequest: whole calls per second through dlopen, as a host makes them, and
// the same steps run in-process with the share of each in a call (counters in per cent): key
// generation, the key container (PBKDF2, 10000 iterations), the extensions and request object,
// signing (which opens the internal key blob again), the self-check and the encoding.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "der/distinguished_name.h"
#include "der/extension_list.h"
#include "der/key_identifier_extensions.h"
#include "der/key_usage_extensions.h"
#include "orlenta.h"
#include "pki/request.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/dstu_keygen.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_generatekeypairwithrequest(benchmark::State& state) {
  // RTLD_NOW resolves the library's symbols at load time, so no lazy binding falls into the first
  // timed call. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
  void* handle = dlopen(PKIT_ORLENTA_PATH, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    state.SkipWithError("liborlenta.so not loaded");
    return;
  }
  // The type comes from the header's declaration, so the pointer follows any change of signature.
  // decltype does not evaluate its operand, so this creates no link-time reference to the
  // function.
  const auto fn = reinterpret_cast<decltype(&generatekeypairwithrequest)>(
      dlsym(handle, "generatekeypairwithrequest"));
  // Value-initialised, so the 20 slots not set below stay null. The call receives only a pointer
  // to the array and no count.
  std::array<const char*, 22> name{};
  name[0] = "Олена Коваленко";
  name[13] = "ТОВ «Приклад»";
  // request takes its size from key, which must be declared first. Both buffers have the full
  // output capacity, and the call reports the used lengths separately.
  std::vector<uint8_t> key(ORLENTA_KEYPAIR_OUTPUT_CAPACITY), request(key.size());
  int32_t keyLen = 0, requestLen = 0;
  for (auto _ : state) {
    const int32_t status = fn("bench password", name.data(), "olena@example.ua", "12345678",
                              "2345678901", "", key.data(), &keyLen, request.data(), &requestLen);
    if (status != 0) state.SkipWithError("export failed");
    benchmark::DoNotOptimize(request.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("calls");
}
BENCHMARK(BM_generatekeypairwithrequest)->Unit(benchmark::kMillisecond);

// Times each step on its own clock reading, sums the times over all iterations and turns the sums
// into percentages only at the end.
void BM_ExportStepShares(benchmark::State& state) {
  using namespace pkit;
  if (dstuDefaultCurves().empty() && !dstuTablesStart()) {
    state.SkipWithError("DSTU tables did not start");
    return;
  }
  const SecureText password(u"bench password");
  der::TDistinguishedName dn;
  der::clearDN(dn);
  dn.commonname = u"Олена Коваленко";
  dn.country = u"UA";
  // The enumerators index both spent and names. kSteps comes last and so equals the number of
  // steps, six; a new step goes before it and needs its label at the same position.
  enum { kKeys, kContainer, kRequest, kSign, kVerify, kEncode, kSteps };
  std::array<double, kSteps> spent{};
  // Runs body at once and adds its elapsed seconds to that step's sum. Work between the steps,
  // such as freeing the vectors, is in the benchmark's own time but in none of the shares.
  auto step = [&](int which, auto&& body) {
    const auto t0 = Clock::now();
    body();
    spent[static_cast<std::size_t>(which)] +=
        std::chrono::duration<double>(Clock::now() - t0).count();
  };
  for (auto _ : state) {
    // Declared inside the loop so that every pass starts with empty buffers and pays for its own
    // allocations.
    std::vector<uint8_t> spki, keyId, blob, container, out;
    int32_t spkiLen = 0, keyIdLen = 0, blobLen = 0, containerLen = 0, outLen = 0;
    step(kKeys, [&] {
      if (!generateDstuKeys(password, 6, spki, spkiLen, keyId, keyIdLen, blob, blobLen, true))
        state.SkipWithError("key generation refused");
      // The container and the signing step take the blob without a length, so it is cut to its
      // used size before either runs.
      blob.resize(static_cast<std::size_t>(blobLen));
    });
    step(kContainer, [&] {
      Tpkcs8encryption enc{Pbkdfua()};
      // The container is produced only for its cost: the signing step below works from blob, not
      // from this output.
      enc.translatekey(password, blob, container, containerLen, 0);
    });
    // Lives outside the steps because one step creates it and the next three use it. They must
    // stay in this order, as verify checks the signature that sign has put in.
    std::unique_ptr<TX509Request> request;
    step(kRequest, [&] {
      der::TX509Extensions list;
      list.setExtension(der::TX509subjectKeyIdentifier(keyIdLen, keyId));
      list.setExtension(
          der::TX509keyusage(true, true, false, false, true, false, false, false, false));
      request = std::make_unique<TX509Request>(dn, spki, spkiLen, &list, nullptr);
    });
    step(kSign, [&] {
      // For the request object zero means success, for sign as well as for verify.
      if (request->sign("1.2.804.2.1.1.1.1.3.1.1", password, blob) != 0)
        state.SkipWithError("sign failed");
    });
    step(kVerify, [&] {
      if (request->verify() != 0) state.SkipWithError("verify failed");
    });
    step(kEncode, [&] { request->encode(out, 0, outLen); });
    benchmark::DoNotOptimize(out.data());
  }
  double total = 0;
  for (double s : spent) total += s;
  const char* names[kSteps] = {"keygen%", "container%", "request%", "sign%", "verify%", "encode%"};
  // Each share is the step's sum over the total: 30 ms out of 40 ms gives 75, and the six add up
  // to 100. A total of zero gives 0 instead of a division by zero. As plain counters, the values
  // are not divided by the iteration count.
  for (int i = 0; i < kSteps; ++i)
    state.counters[names[i]] = total > 0 ? 100.0 * spent[static_cast<std::size_t>(i)] / total : 0;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExportStepShares)->Unit(benchmark::kMillisecond);

}  // namespace
