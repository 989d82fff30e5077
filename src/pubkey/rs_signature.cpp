/*
 * Converts an (r, s) pair to and from a DER SEQUENCE of two INTEGERs, building the output in a
 * separate buffer and copying it out once complete.
 */
#include "pubkey/rs_signature.h"

#include <algorithm>
#include <vector>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"

namespace pkit {
namespace {

// The position is saved before takeElement advances the reader, because decodeBigInteger is given
// the offset where the element starts.
bool readInteger(der::DerReader& r, TBigInt& value) {
  der::DerElement element;
  const std::size_t at = r.position();
  if (!der::takeElement(r, der::kTagInteger, element)) return false;
  return der::decodeBigInteger(r.data(), value, at) == der::kDerOk;
}

}  // namespace

std::size_t writeRsSignature(const TBigInt& r, const TBigInt& s, std::span<uint8_t> out) {
  der::DerBuilder b(der::DerBuilder::Storage::Plain, out.size());
  b.element(der::kTagSequence, [&] {
    for (const TBigInt* v : {&r, &s}) {
      // Rounds up to whole bytes: 256 bits take 32 bytes, 257 take 33.
      std::vector<uint8_t> be((IBitSize(*v) + 7) / 8);
      if (!IStoreToBufBE(*v, be)) b.fail();
      b.addUnsignedInteger(be);
    }
  });
  if (!b.ok() || b.hasOpenElements()) return 0;
  std::copy(b.bytes().begin(), b.bytes().end(), out.begin());
  return b.size();
}

bool readRsSignature(std::span<const uint8_t> signature, TBigInt& r, TBigInt& s) {
  der::DerReader seq(std::span<const uint8_t>{});
  return der::openSequence(signature, 0, seq) && readInteger(seq, r) && readInteger(seq, s);
}

}  // namespace pkit
