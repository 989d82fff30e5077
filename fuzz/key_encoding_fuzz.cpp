// Key encodings and curve parameters: SubjectPublicKeyInfo and PrivateKeyInfo, ECBinary in both
// byte orders (written back when it reads), the named-curve lookup, BinaryField and field
// elements with point decompression. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/gf2m.h"
#include "pubkey/key_encoding.h"

// Feeds the bytes after the selector to one of seven readers and runs writers or checks only on
// what was read successfully. Failure is told by return values here: nothing catches exceptions,
// so one that escapes a reader ends the run as a finding. The offset comes from selector bits 3
// and 4, and only the curve readers use it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  fuzz::Input input(data, size);
  const uint8_t selector = input.byte();
  const std::size_t start = (selector >> 3) % 4;
  const std::span<const uint8_t> in = input.rest();
  std::vector<uint8_t> a, b;
  int32_t count = 0;
  switch (selector % 7) {
    case 0:
      (void)splitPublicKeyInfo(in, a, b);
      break;
    case 1:
      (void)parsePrivateKeyInfo(in, a, b);
      break;
    case 2:
    case 3: {
      const bool littleEndian = selector % 7 == 3;
      Tfield field;
      TECurvebin curve;
      const int32_t rc = littleEndian ? decodeCurveParams(in, field, curve, start)
                                      : ecBinaryToCurve(in, curve, start);
      if (rc == 0) {
        curveToECBinary(curve, a, count, 0);
        // Takes the field from the curve, not from the local variable, which the case 2 reader
        // never receives.
        encodeCurveParams(curve, curve.ecgf, b, count, 0);
      }
      break;
    }
    case 4:
      (void)namedCurveIndex(in);
      break;
    case 5: {
      Tfield field;
      if (derToBinaryField(in, field) == 0) (void)binaryFieldToDer(field, a, 0);
      break;
    }
    case 6: {
      static const bool tables = dstuTablesStart();
      TECurvebin curve;
      // The selector shifted right by 3 is 0 to 31, so the remainder reaches indexes 0 to 10:
      // selector 90 picks case 6 and index 0.
      if (!tables || !dstuCurveFromIndex((selector >> 3) % 11, curve)) break;
      TGF2element x;
      if (octetStringToGF2(curve.ecgf, in, x) != 0) break;
      TECpointbin p;
      if (decompressPoint(curve, x, p)) (void)checkPublicKey(curve, p);
      break;
    }
  }
  return 0;
}
