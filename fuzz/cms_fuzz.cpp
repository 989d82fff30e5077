// CMS: the SignedData reader (bundles and signatures, definite and streamed), the SignerInfo
// reader and the ContentInfo header reader; whatever reads is written back. The first byte
// picks the reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "pki/content_info.h"
#include "pki/signed_data.h"
#include "pki/signer_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  pkit::fuzz::Input input(data, size);
  const uint8_t selector = input.byte();
  const std::span<const uint8_t> in = input.rest();
  std::vector<uint8_t> out;
  int32_t count = 0;
  pkit::fuzz::swallow([&] {
    switch (selector % 3) {
      case 0: {
        TsignedData sd(in, 0);
        for (int32_t i = 0; i < sd.getCertificateSize(); ++i) (void)sd.getbinarycertlen(i);
        sd.encode(out, 0, count);
        break;
      }
      case 1: {
        const TsignerInfo signer(in, 0);
        signer.encode(out, 0, count);
        break;
      }
      default: {
        tplaindata p(in, 0);
        if (p.contentlen() > 0) p.getdata(in, out, 0);
        break;
      }
    }
  });
  return 0;
}
