// The DER leaves: INTEGER (32-bit and big, under both sign rules), strings, times, Validity
// and OBJECT IDENTIFIER. The first byte picks the reader, the second the start position.
#include <cstddef>
#include <cstdint>
#include <string>

#include "der/integer_reader.h"
#include "der/primitives.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  using namespace pkit::der;
  fuzz::Input input(data, size);
  const uint8_t selector = input.byte();
  const std::size_t start = input.byte() % 8;
  const std::span<const uint8_t> in = input.rest();
  switch (selector % 6) {
    case 0: {
      TBigInt v;
      if (decodeBigInteger(in, v, start) == 0) {
        std::vector<uint8_t> out;
        int32_t count = 0;
        encodeBigInteger(v, out, count, 0);
        (void)bigIntToHex(v);
      }
      DerReader r(in, start);
      TBigInt u;
      (void)readUnsignedBigInteger(r, u);
      break;
    }
    case 1: {
      uint32_t u = 0;
      int32_t s = 0;
      (void)decodeUnsignedInteger(in, u, start);
      (void)decodeInteger(in, s, start);
      DerReader r(in, start);
      (void)readInteger32(r, kSmallUnsignedLimits, u);
      break;
    }
    case 2: {
      std::u16string text;
      if (decodeString(in, text, start) == 0) {
        std::vector<uint8_t> out;
        int32_t count = 0;
        encodeUTF8String(text, out, count, 0);
      }
      break;
    }
    case 3: {
      TDateTime t = 0;
      (void)decodeUTCTime(in, t, start);
      (void)decodeGeneralizedTime(in, t, start);
      // An instant read is written back from the instant alone.
      if (decodeUTCTimeInstant(in, t, start) == 0 ||
          decodeGeneralizedTimeInstant(in, t, start) == 0) {
        DerBuilder b;
        addTimeInstant(b, t);
        std::vector<uint8_t> out;
        (void)b.finish(out);
      }
      break;
    }
    case 4: {
      Tvalidity validity{};
      (void)decodeValidity(in, validity, start);
      UtcValidity instants{};
      if (decodeValidityUTC(in, instants, start) == 0) {
        std::vector<uint8_t> out;
        int32_t count = 0;
        encodeValidityUTC(instants, out, count, 0);
      }
      break;
    }
    case 5: {
      std::string oid;
      if (decodeOID(in, oid, start) == 0) {
        std::vector<uint8_t> out;
        int32_t count = 0;
        encodeOID(oid, out, count, 0);
      }
      break;
    }
  }
  return 0;
}
