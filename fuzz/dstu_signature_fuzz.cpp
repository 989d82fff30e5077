// DSTU 4145 signature decoding and verification the way a verifier meets them: a default curve,
// or explicit ECBinary parameters that must pass checkCurveParams before they are used; a
// public key as the OCTET STRING of its compressed point; a digest; the signature bytes.
//
// Layout: mode byte (bit 0: explicit parameters, bit 1: little-endian form, bits 2-7: default
// curve index), then for explicit parameters a two-byte length and the ECBinary, then a
// one-byte length and the public key, a one-byte length and the digest, and the signature.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "pubkey/curve_check.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/gf2m.h"
#include "pubkey/key_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  static const bool tables = dstuTablesStart();
  if (!tables) return 0;
  fuzz::Input input(data, size);
  const uint8_t mode = input.byte();
  TECurvebin curve;
  if (mode & 1) {
    const std::size_t len = std::size_t{input.byte()} << 8 | input.byte();
    const std::span<const uint8_t> params = input.take(len);
    Tfield field;
    const int32_t rc =
        (mode & 2) ? decodeCurveParams(params, field, curve) : ecBinaryToCurve(params, curve);
    if (rc != 0 || checkCurveParams(curve) != CurveCheck::kOk) return 0;
  } else if (!dstuCurveFromIndex((mode >> 2) % 11, curve)) {
    return 0;
  }
  TGF2element x;
  TECpointbin q;
  if (octetStringToGF2(curve.ecgf, input.sized(), x) != 0 || !decompressPoint(curve, x, q))
    return 0;
  const std::span<const uint8_t> digest = input.sized();
  const std::span<const uint8_t> signature = input.rest();
  TBigInt r, s;
  (void)dstuDecodeSignature(curve, signature, r, s);
  if (checkPublicKey(curve, q)) (void)dstuVerify(curve, digest, signature, q);
  return 0;
}
