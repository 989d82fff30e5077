#pragma once
// The leaves of every DER structure: INTEGER (32-bit and big), character strings, UTCTime and
// GeneralizedTime, Validity, OBJECT IDENTIFIER and the BIT STRING rule, plus big integers as
// hexadecimal text.
//
// Writers take (value, out, count, start): they build the element with DerBuilder and place it
// at start, growing out when it is too short, and set count to the bytes written (tag and
// length included; 0 when nothing could be written). Readers take
// (bytes, value, start) and return 0 on success or a small result code; they never raise and
// never read outside bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "der/builder.h"
#include "der/reader.h"
#include "platform/bigint.h"
#include "platform/datetime.h"

namespace pkit::der {

// Reader results: 0 or a small code per reader. The values are fixed (callers compare with them
// and pass them on), so readers that share a number keep it.
inline constexpr int32_t kDerOk = 0;
inline constexpr int32_t kDerOidInvalid = 1;           // decodeOID
inline constexpr int32_t kDerStringBadTag = 1;         // decodeString
inline constexpr int32_t kDerStringBadLength = 3;      // decodeString
inline constexpr int32_t kDerStringEmpty = 4;          // decodeString
inline constexpr int32_t kDerTimeBadTag = 5;           // decodeUTCTime, decodeGeneralizedTime
inline constexpr int32_t kDerTimeBadContent = 6;       // decodeUTCTime, decodeGeneralizedTime
inline constexpr int32_t kDerIntegerInvalid = 7;       // decodeInteger, decodeUnsignedInteger
inline constexpr int32_t kDerValidityNotSequence = 7;  // decodeValidity
inline constexpr int32_t kDerBigIntegerInvalid = -1;   // decodeBigInteger

// A certificate's validity in local date-times.
struct Tvalidity {
  TDateTime notBefore = kZeroDateTime;
  TDateTime notAfter = kZeroDateTime;
};

// The same as the UTC instants the certificate carries: what is kept and compared, since a
// local reading repeats in the hour a zone turns its clock back.
struct UtcValidity {
  TDateTime notBefore = kZeroDateTime;
  TDateTime notAfter = kZeroDateTime;
};

// The same leaves added to a builder (a failure is the builder's, checked when it finishes).
// addBigInteger writes the magnitude through wiped storage, so it serves private keys too.
void addBigInteger(DerBuilder& b, const TBigInt& value);
void addUTF8String(DerBuilder& b, const std::u16string& text);
void addUTCTime(DerBuilder& b, TDateTime value);
void addGeneralizedTime(DerBuilder& b, TDateTime value);
// A UTC instant as UTCTime for years 1950-2049, otherwise as GeneralizedTime; no time zone.
void addTimeInstant(DerBuilder& b, TDateTime utc);
void addValidity(DerBuilder& b, const Tvalidity& validity);
void addValidityUTC(DerBuilder& b, const UtcValidity& validity);

// INTEGER of 32-bit values. encodeInteger writes nothing (count 0) for a negative value.
void encodeUnsignedInteger(uint32_t value, std::vector<uint8_t>& out, int32_t& count,
                           std::size_t start);
void encodeInteger(int32_t value, std::vector<uint8_t>& out, int32_t& count, std::size_t start);
// 7: tag not INTEGER, a length other than the short form, no content, content running past
// the input, or more than four value bytes after a leading 00 (not a 32-bit value). The value
// is read as unsigned content, so decodeInteger gives the same bits.
[[nodiscard]] int32_t decodeUnsignedInteger(std::span<const uint8_t> bytes, uint32_t& value,
                                            std::size_t start);
[[nodiscard]] int32_t decodeInteger(std::span<const uint8_t> bytes, int32_t& value,
                                    std::size_t start);

// INTEGER of a big integer's magnitude (the sign is not written).
void encodeBigInteger(const TBigInt& value, std::vector<uint8_t>& out, int32_t& count,
                      std::size_t start);
// Reads the content as an unsigned magnitude into value (02 01 00 gives zero). The length is
// short, 0x81 or 0x82 form. -1: tag not INTEGER, any other length form, empty content, or
// content running past the input. Fields that cannot be negative use readUnsignedBigInteger
// (der/integer_reader.h) instead.
[[nodiscard]] int32_t decodeBigInteger(std::span<const uint8_t> bytes, TBigInt& value,
                                       std::size_t start);

// UTF8String of a text.
void encodeUTF8String(const std::u16string& text, std::vector<uint8_t>& out, int32_t& count,
                      std::size_t start);
// UTF8String (decoded from UTF-8) or Numeric/Printable/T61/IA5/VisibleString (one character
// per byte). 1: other tag (text untouched); 3: length form other than short, 0x80, 0x81 or
// 0x82, or a length running past the input (text empty); 4: empty result.
[[nodiscard]] int32_t decodeString(std::span<const uint8_t> bytes, std::u16string& text,
                                   std::size_t start);
// Whether a string type can hold every character of text: PrintableString takes A-Z a-z 0-9,
// the blank and ' ( ) + , - . / : = ?; IA5String takes the characters 0 to 127; NumericString
// takes 0-9 and the blank. A writer of a fixed type refuses a text that does not fit rather
// than write something else.
[[nodiscard]] bool fitsPrintableString(std::u16string_view text) noexcept;
[[nodiscard]] bool fitsIa5String(std::u16string_view text) noexcept;
[[nodiscard]] bool fitsNumericString(std::u16string_view text) noexcept;

// Times: the local date-time is written in UTC as "yymmddhhmmssZ" / "yyyymmddhhmmssZ".
void encodeUTCTime(TDateTime value, std::vector<uint8_t>& out, int32_t& count, std::size_t start);
void encodeGeneralizedTime(TDateTime value, std::vector<uint8_t>& out, int32_t& count,
                           std::size_t start);
// 5: wrong tag; 6: content too short, missing or not digits, or not a valid date and time.
// Anything after the seconds is ignored and the value is taken as UTC; these two give it as
// local time, the Instant forms as the UTC instant itself (no time-zone lookup).
[[nodiscard]] int32_t decodeUTCTime(std::span<const uint8_t> bytes, TDateTime& value,
                                    std::size_t start);
[[nodiscard]] int32_t decodeGeneralizedTime(std::span<const uint8_t> bytes, TDateTime& value,
                                            std::size_t start);
[[nodiscard]] int32_t decodeUTCTimeInstant(std::span<const uint8_t> bytes, TDateTime& utc,
                                           std::size_t start);
[[nodiscard]] int32_t decodeGeneralizedTimeInstant(std::span<const uint8_t> bytes, TDateTime& utc,
                                                   std::size_t start);

// Validity: each time as UTCTime for UTC years 1950-2049, otherwise as GeneralizedTime. The
// local form looks the time zone up once for both times, the UTC form not at all.
void encodeValidity(const Tvalidity& validity, std::vector<uint8_t>& out, int32_t& count,
                    std::size_t start);
void encodeValidityUTC(const UtcValidity& validity, std::vector<uint8_t>& out, int32_t& count,
                       std::size_t start);
// 7: tag not SEQUENCE; otherwise the OR of the two time readers' results (each time may be
// either type). The SEQUENCE length is not read: each time element is bounded by its own.
[[nodiscard]] int32_t decodeValidity(std::span<const uint8_t> bytes, Tvalidity& validity,
                                     std::size_t start);
[[nodiscard]] int32_t decodeValidityUTC(std::span<const uint8_t> bytes, UtcValidity& validity,
                                        std::size_t start);

// Local <-> UTC of both ends under one look-up of the time zone.
UtcValidity validityToUTC(const Tvalidity& local);
Tvalidity validityToLocal(const UtcValidity& utc);

// OBJECT IDENTIFIER of dotted text; count 0 (nothing written) for a text with fewer than three
// arcs, an arc that is not a 32-bit decimal number, a first arc above 2, or a second arc above
// 39 under a first arc of 0 or 1.
void encodeOID(const std::string& oid, std::vector<uint8_t>& out, int32_t& count,
               std::size_t start);
// Clears oid first. The length is short, 0x81 or 0x82 form. 1: tag not OBJECT IDENTIFIER, any
// other length form, content empty or running past the input, an arc above 2^32 - 1, an arc
// whose first byte is 0x80 (not the shortest form), or a last byte with its top bit set (oid is
// then empty).
[[nodiscard]] int32_t decodeOID(std::span<const uint8_t> bytes, std::string& oid,
                                std::size_t start);

// A BIT STRING as the readers take it: the count of unused bits in the last byte (0-7) and the
// bytes after that count.
struct BitString {
  uint8_t unused = 0;
  std::span<const uint8_t> bits{};
};
// The BIT STRING at the reader's position (short form or a long form of up to maxLongBytes
// bytes, content inside the input). It is refused without the unused-bits byte or with a count
// above 7; the reader then stays where it was and out is untouched.
[[nodiscard]] bool takeBitString(DerReader& r, BitString& out, unsigned maxLongBytes = 2);

// Upper-case hexadecimal digits of the magnitude, no leading zeros ("0" for zero).
std::string bigIntToHex(const TBigInt& value);
// Hexadecimal digits only (no sign); anything else raises nxexception.
void hexToBigInt(const std::string& hex, TBigInt& value);

}  // namespace pkit::der
