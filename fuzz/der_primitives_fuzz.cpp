// The DER leaves: INTEGER (32-bit and big, under both sign rules), strings, times, Validity,
// OBJECT IDENTIFIER, the BIT STRING rule and the one length reader under limits taken from the
// input. The first byte picks the reader, the second the start position (for the length
// reader, with the first byte's high bits, the limits; a third byte is its ceiling).
#include <cstddef>
#include <cstdint>
#include <string>

#include "der/integer_reader.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  using namespace pkit::der;
  fuzz::Input input(data, size);
  const uint8_t selector = input.byte();
  const std::size_t start = input.byte() % 8;
  const std::span<const uint8_t> in = input.rest();
  switch (selector % 8) {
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
        // Arcs are read in their shortest form only, so the writer's bytes name the same
        // identifier (two-arc identifiers are not written).
        std::string back;
        if (count > 0 && (decodeOID(out, back, 0) != 0 || back != oid)) __builtin_trap();
      }
      break;
    }
    case 6: {
      DerReader r(in, start % 2);
      BitString bits;
      if (takeBitString(r, bits, 4) && bits.unused > 7) __builtin_trap();
      break;
    }
    case 7: {
      // Limits from the bytes: long forms 0-8, what the other first bytes mean, whether the
      // content must follow, and a ceiling.
      const uint8_t shape = static_cast<uint8_t>(start | (selector & 0xF8));
      const uint8_t ceiling = input.byte();
      const LengthLimits limits{.maxLongBytes = shape % 9u,
                                .largestShort = (shape & 0x10) ? uint8_t{0xFF} : uint8_t{0x7F},
                                .indefinite = (shape & 0x20) != 0,
                                .withinInput = (shape & 0x40) != 0,
                                .maxLength = ceiling == 0 ? UINT64_MAX : uint64_t{ceiling} * 7};
      const std::span<const uint8_t> rest = input.rest();
      DerReader r(rest);
      uint64_t len = 0;
      const LengthRead rc = r.readLength(limits, len);
      const bool read = rc == LengthRead::kOk || rc == LengthRead::kIndefinite;
      if (read != (r.position() != 0)) __builtin_trap();  // a refusal stays where it was
      if (rc == LengthRead::kOk && limits.withinInput && len > r.remaining()) __builtin_trap();
      if (rc == LengthRead::kOk && len > limits.maxLength) __builtin_trap();
      if (read && !rest.empty() && DerReader::lengthFieldSize(rest[0], limits) != r.position())
        __builtin_trap();
      break;
    }
  }
  return 0;
}
