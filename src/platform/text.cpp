/*
 * Converts between UTF-16 text and bytes in UTF-8, Windows-1251 or one byte per unit. Both
 * directions of UTF-8 run through one helper each: appendTextUtf8 joins surrogate pairs for the
 * encoders, and decodeOne steps through bytes for both the converter and the validity check.
 * Malformed input doesn't stop a UTF-8 conversion; it becomes U+FFFD. ansiToText picks a decoder
 * by testing the bytes. Nothing is shared between calls except constant tables.
 */
#include "platform/text.h"

#include <array>
#include <cstring>

namespace pkit {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Doesn't filter surrogates or check the upper limit, so callers must pass a scalar value up to
// U+10FFFF; appendTextUtf8 replaces lone surrogates before calling.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void appendText(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // The 20 bits left after the subtraction are split in half: U+1F600 leaves 0xF600, giving
    // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Decodes one sequence at bytes[i]. On success returns true with the code point and its
// length; otherwise returns false with the length of the maximal ill-formed part (at least 1).
bool decodeOne(std::span<const uint8_t> bytes, std::size_t i, char32_t& cp, std::size_t& len) {
  // Needs i < bytes.size(); both callers' loop conditions ensure it.
  const uint8_t b0 = bytes[i];
  if (b0 < 0x80) {
    cp = b0;
    len = 1;
    return true;
  }
  std::size_t need = 0;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t value = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    // A stray continuation byte, 0xC0, 0xC1 or anything above 0xF4 cannot start a sequence. Just
    // that byte is consumed, so the next one is tried as a fresh start.
    len = 1;
    return false;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= bytes.size()) break;
    const uint8_t b = bytes[i + k];
    // Only the second byte has a narrowed range. ED A0 80 would encode a surrogate: A0 exceeds 9F,
    // so the part ends after ED, and A0 and 80 then fail singly, giving three replacements.
    const uint8_t l = k == 1 ? lo : 0x80;
    const uint8_t h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
    value = (value << 6) | (b & 0x3F);
  }
  // After a full sequence k is need + 1, the whole length; after a break it counts the accepted
  // bytes. E2 82 AC gives 0x20AC with length 3, while E2 82 41 fails with length 2, so 41 is still
  // read as a letter.
  len = k;
  if (k <= need) return false;
  cp = value;
  return true;
}

// Windows-1251, 0x80-0xBF; 0xC0-0xFF are U+0410-U+044F. 0x98 has no character and keeps its
// own code, as the system's own conversion does.
constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

std::span<const uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

void appendTextUtf8(std::string& out, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Reverses the split in appendText: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
      // extra increment below skips the low half, which would otherwise be replaced as a lone
      // surrogate.
      appendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, c);
    }
  }
}

}  // namespace

std::string textToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  appendTextUtf8(out, text);
  return out;
}

std::vector<uint8_t> textToUtf8Bytes(std::u16string_view text) {
  const std::string s = textToUtf8(text);
  return std::vector<uint8_t>(s.begin(), s.end());
}

void textToUtf8Secret(std::u16string_view text, SecureBytes& out) {
  // At most three bytes per UTF-16 unit (a surrogate pair's four bytes for two), so the one
  // reservation is never outgrown and no smaller buffer is left behind.
  std::string s;
  s.reserve(3 * text.size());
  appendTextUtf8(s, text);
  out.assign(asBytes(s));
  // Covers the capacity, not just the size, and must follow the assign, which reads the same
  // buffer.
  secureWipe(s.data(), s.capacity());
}

std::u16string utf8ToText(std::span<const uint8_t> bytes) {
  std::u16string out;
  // Enough for any input, since no byte yields more than one unit: four-byte sequences give two
  // units and each ill-formed part gives one.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp = 0;
    std::size_t len = 1;
    if (decodeOne(bytes, i, cp, len)) {
      appendText(out, cp);
    } else {
      out.push_back(kReplacement);
    }
    i += len;
  }
  return out;
}

std::u16string utf8ToText(std::string_view bytes) {
  return utf8ToText(asBytes(bytes));
}

bool isValidUtf8(std::span<const uint8_t> bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp = 0;
    std::size_t len = 1;
    // Uses the same decoder as utf8ToText, so true means that conversion would substitute nothing.
    // Empty input is valid.
    if (!decodeOne(bytes, i, cp, len)) return false;
    i += len;
  }
  return true;
}

std::vector<uint8_t> textLowBytes(std::u16string_view text) {
  std::vector<uint8_t> out(text.size());
  // Lossy above U+00FF: U+0416 becomes 0x16. Units up to 0xFF survive a round trip through
  // bytesToText.
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<uint8_t>(text[i] & 0xFF);
  return out;
}

std::string textLowByteString(std::u16string_view text) {
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i] & 0xFF);
  return out;
}

std::u16string bytesToText(std::span<const uint8_t> bytes) {
  return std::u16string(bytes.begin(), bytes.end());
}

std::u16string bytesToText(std::string_view bytes) {
  // Going through unsigned bytes keeps 0xE9 as U+00E9; widening a signed char would give 0xFFE9.
  return bytesToText(asBytes(bytes));
}

std::u16string windows1251ToText(std::span<const uint8_t> bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      out[i] = b;
    } else if (b < 0xC0) {
      out[i] = kCp1251High[b - 0x80];
    } else {
      out[i] = static_cast<char16_t>(0x0410 + (b - 0xC0));
    }
  }
  return out;
}

std::u16string ansiToText(const char* value) {
  if (value == nullptr) return {};
  const std::span<const uint8_t> bytes = asBytes(std::string_view(value, std::strlen(value)));
  // UTF-8 is tested first because Windows-1251 accepts every byte and could never be ruled out. CF
  // F0 fails the test, as F0 is no continuation byte, and is read as U+041F U+0440.
  return isValidUtf8(bytes) ? utf8ToText(bytes) : windows1251ToText(bytes);
}

}  // namespace pkit
