// Feeds arbitrary bytes to every reader of outside input; the first byte picks the reader and
// the second the start position. Any crash, over-read or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "der/distinguished_name.h"
#include "der/general_names.h"
#include "der/other_name.h"
#include "der/personal_data.h"
#include "der/primitives.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/gf2m.h"
#include "pubkey/key_encoding.h"
#include "pubkey/pbkdf.h"

namespace {

// Each run sends the bytes after a two-byte header to one group of decoders and ignores what they
// return, except where a later step needs the result. Calls that go through swallow may refuse
// input by throwing a std::exception, and the run still ends normally; an exception from an
// unwrapped call leaves the entry point and ends the process. Outputs are local to their case, so
// the flag for the curve tables is the only state kept between runs.
template <typename F>
void swallow(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
    // Readers may refuse input with their exceptions; only crashes matter here.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  using namespace pkit::der;
  if (size < 2) return 0;
  const uint8_t selector = data[0];
  // The start is 0 to 7 and may lie past the end of the input: a two-byte input whose second byte
  // is 13 gives start 5 over an empty span. Cases 7, 8, 11 and 12 do not use it.
  const std::size_t start = data[1] % 8;
  const std::span<const uint8_t> in(data + 2, size - 2);
  switch (selector % 14) {
    case 0: {
      TDistinguishedName name;
      decodeDN(in, name, start);
      break;
    }
    case 1: {
      TpersonalData pd;
      decodePersonalData(in, pd, start);
      break;
    }
    case 2: swallow([&] { Tgeneralnames names(in, start); }); break;
    case 3: swallow([&] { TotherName other(in, start); }); break;
    case 4: {
      std::string oid;
      // The OID result is not checked, so the string reader gets the same bytes even when they are
      // no OID.
      der::decodeOID(in, oid, start);
      std::u16string text;
      der::decodeString(in, text, start);
      break;
    }
    case 5: {
      TBigInt v;
      der::decodeBigInteger(in, v, start);
      uint32_t u = 0;
      der::decodeUnsignedInteger(in, u, start);
      break;
    }
    case 6: {
      der::Tvalidity validity{};
      der::decodeValidity(in, validity, start);
      TDateTime t = 0;
      der::decodeUTCTime(in, t, start);
      der::decodeGeneralizedTime(in, t, start);
      break;
    }
    case 7: {
      std::vector<uint8_t> algId, key;
      splitPublicKeyInfo(in, algId, key);
      break;
    }
    case 8: {
      std::vector<uint8_t> algId, key;
      parsePrivateKeyInfo(in, algId, key);
      break;
    }
    case 9: {
      Tfield field;
      TECurvebin curve;
      swallow([&] { decodeCurveParams(in, field, curve, start); });
      break;
    }
    case 10: swallow([&] { Pbkdfua p(in, start); }); break;
    case 11: {
      Tfield field;
      derToBinaryField(in, field);
      break;
    }
    case 12: {
      // Set up once, the first time this case is reached, and the result is kept for the whole
      // process.
      static const bool tables = dstuTablesStart();
      if (!tables) break;
      TECurvebin curve;
      if (!dstuCurveFromIndex(6, curve)) break;
      TGF2element x;
      // Decompression needs an element of this curve's field, so a non-zero status ends the case
      // before x is used.
      if (octetStringToGF2(curve.ecgf, in, x) != 0) break;
      TECpointbin p;
      decompressPoint(curve, x, p);
      break;
    }
    case 13: {
      TECurvebin curve;
      swallow([&] { ecBinaryToCurve(in, curve, start); });
      break;
    }
  }
  return 0;
}
