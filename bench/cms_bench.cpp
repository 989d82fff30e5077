// CMS: reading a five-certificate bundle (certificates decoded, their DER kept as carried), and
// streaming 64 MiB of content through the ContentInfo codec from a file into a file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pki/content_info.h"
#include "pki/signed_data.h"
#include "platform/bigint.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes sample(const std::string& name) {
  std::ifstream in(std::string(PKIT_TEST_DATA) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void BM_ReadFiveCertificateBundle(benchmark::State& state) {
  pkit::NXThreadGuard thread;
  const Bytes bundle = sample("cms/bundle_five.der");
  for (auto _ : state) {
    const pkit::TsignedData sd(bundle, 0);
    benchmark::DoNotOptimize(sd.getCertificateSize());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bundle.size()));
}
BENCHMARK(BM_ReadFiveCertificateBundle);

// 64 MiB streamed from a file into a file: the codec holds one 1024-byte block at a time.
void BM_Stream64MiBFileToFile(benchmark::State& state) {
  constexpr std::size_t kTotal = 64u << 20;
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::filesystem::path in = dir / "pkit_cms_bench_in", out = dir / "pkit_cms_bench_out";
  {
    std::ofstream f(in, std::ios::binary);
    const Bytes block(1 << 20, 0x5A);
    for (std::size_t done = 0; done < kTotal; done += block.size())
      f.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size()));
  }
  for (auto _ : state) {
    pkit::tplaindata stream;
    stream.filterfile(in.u16string(), out.u16string());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTotal));
  std::filesystem::remove(in);
  std::filesystem::remove(out);
}
BENCHMARK(BM_Stream64MiBFileToFile)->Unit(benchmark::kMillisecond);

}  // namespace
