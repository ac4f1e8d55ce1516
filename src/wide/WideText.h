#pragma once

// Names and texts are UTF-8 everywhere in the program; the Windows API's
// wide (W) functions take UTF-16. These are the only crossing.

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <string_view>

inline std::wstring Widen(std::string_view Utf8) {
  if (Utf8.empty()) return {};
  const int Size = MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
  std::wstring Wide(static_cast<std::size_t>(Size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), Wide.data(), Size);
  return Wide;
}

inline std::string Narrow(std::wstring_view Wide) {
  if (Wide.empty()) return {};
  const int Size =
      WideCharToMultiByte(CP_UTF8, 0, Wide.data(), static_cast<int>(Wide.size()), nullptr, 0, nullptr, nullptr);
  std::string Utf8(static_cast<std::size_t>(Size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Wide.data(), static_cast<int>(Wide.size()), Utf8.data(), Size, nullptr, nullptr);
  return Utf8;
}

// The system's own words for an error code (from GetLastError, or an
// HRESULT), without the trailing period and line break, to follow a colon.
inline std::string SystemMessage(DWORD Error) {
  wchar_t* Text = nullptr;
  // Language 0: the user's language where the system has the message in it, else English.
  const DWORD Length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, Error, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
  std::string Result = Length ? Narrow(std::wstring_view(Text, Length)) : "system error " + std::to_string(Error);
  if (Text) LocalFree(Text);
  while (!Result.empty() &&
         (Result.back() == '\n' || Result.back() == '\r' || Result.back() == '.' || Result.back() == ' '))
    Result.pop_back();
  return Result;
}
#endif
