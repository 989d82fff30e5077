// On Windows the exports' 8-bit strings are in the system's ANSI code page (Windows-1251 on
// Ukrainian systems); the system converts them. Takes the place of the UTF-8-else-1251 rule of
// text.cpp there (cmake/windows.cmake renames that one).
#if defined(_WIN32)
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/text.h"

namespace pkit {

std::u16string ansiToText(const char* value) {
  if (value == nullptr || *value == '\0') return {};
  const std::size_t length = std::strlen(value);
  if (length > 0x7fffffff) return {};
  const int n = static_cast<int>(length);
  const int chars = MultiByteToWideChar(CP_ACP, 0, value, n, nullptr, 0);
  if (chars <= 0) return {};
  std::u16string out(static_cast<std::size_t>(chars), u'\0');
  // wchar_t is 16 bits on Windows, so the system writes UTF-16 straight into the text.
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  if (MultiByteToWideChar(CP_ACP, 0, value, n, reinterpret_cast<wchar_t*>(out.data()), chars) !=
      chars)
    return {};
  return out;
}

}  // namespace pkit
#endif
