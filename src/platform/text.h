#pragma once
// Text is std::u16string, one char16_t per character. These helpers move text in and out of
// byte forms: UTF-8, the one-byte-per-character forms, and the 8-bit strings the exports take.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wipe.h"

namespace pkit {

// UTF-8 of a text; characters outside the BMP travel as surrogate pairs in the text and come
// out as one four-byte sequence. A lone surrogate becomes U+FFFD.
std::string textToUtf8(std::u16string_view text);
std::vector<uint8_t> textToUtf8Bytes(std::u16string_view text);

// UTF-8 of a secret text into out, built in one buffer that is wiped after the copy, so no
// partial copy is left behind.
void textToUtf8Secret(std::u16string_view text, SecureBytes& out);

// Text of UTF-8 bytes. Each ill-formed part (bad lead byte, missing continuation, overlong
// form, encoded surrogate, value above U+10FFFF) becomes one U+FFFD, as Unicode recommends.
std::u16string utf8ToText(std::span<const uint8_t> bytes);
std::u16string utf8ToText(std::string_view bytes);

// Strict well-formedness check of UTF-8.
bool isValidUtf8(std::span<const uint8_t> bytes) noexcept;

// The low byte of each character, in order.
std::vector<uint8_t> textLowBytes(std::u16string_view text);
std::string textLowByteString(std::u16string_view text);

// One character per byte, each of the byte's own code (0x00-0xFF).
std::u16string bytesToText(std::span<const uint8_t> bytes);
std::u16string bytesToText(std::string_view bytes);

// An 8-bit string from an export: null is empty; well-formed UTF-8 is read as UTF-8, anything
// else as Windows-1251 (the ANSI code page of Ukrainian Windows hosts).
std::u16string ansiToText(const char* value);
std::u16string windows1251ToText(std::span<const uint8_t> bytes);

}  // namespace pkit
