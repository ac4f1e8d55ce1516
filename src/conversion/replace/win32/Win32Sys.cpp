/*
 * Passes the file calls of the replace on to Windows, turning names into wide text on the way in
 * and back on the way out. Callers get the object in use from Win32Sys(), so a scoped object put
 * in its place takes over their next call. Failure is told by the return value, and its reason
 * stays in the thread's last error, which has to be read before another call changes it.
 */
#include "win32/Win32Sys.h"

#include "WideText.h"

#include <winternl.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace {
TWin32Sys RealSys;
// One pointer for the whole process, with no lock: swap it while no other thread is making calls.
TWin32Sys* Current = &RealSys;
}  // namespace

TWin32Sys& Win32Sys() { return *Current; }

// The old pointer is saved before Current changes, so scopes nest, provided they end in reverse
// order. Sys must outlive its scope.
TScopedWin32Sys::TScopedWin32Sys(TWin32Sys& Sys) : Previous_(Current) { Current = &Sys; }
TScopedWin32Sys::~TScopedWin32Sys() { Current = Previous_; }

// Failure is INVALID_HANDLE_VALUE, not null. With no security attributes, child processes do not
// inherit the handle.
HANDLE TWin32Sys::CreateFile(const std::string& Name, DWORD Access, DWORD Share, DWORD Disposition, DWORD Flags) {
  return ::CreateFileW(Widen(Name).c_str(), Access, Share, nullptr, Disposition, Flags, nullptr);
}
BOOL TWin32Sys::GetFileInformation(HANDLE File, BY_HANDLE_FILE_INFORMATION* Info) {
  return ::GetFileInformationByHandle(File, Info);
}
DWORD TWin32Sys::GetFileType(HANDLE File) { return ::GetFileType(File); }
BOOL TWin32Sys::GetFileInformationEx(HANDLE File, FILE_INFO_BY_HANDLE_CLASS Class, void* Info, DWORD Size) {
  return ::GetFileInformationByHandleEx(File, Class, Info, Size);
}

namespace {

// Wine's GetFinalPathNameByHandleW asks for the object's name in a buffer of
// MAX_PATH characters, and answers ERROR_MORE_DATA past it however large the
// caller's buffer. That name, asked for here with room for the longest, is
// the \??\C:\... one its answer is made of; Windows' own answer never fails so.
bool LongObjectName(HANDLE File, std::wstring& Wide) {
  using TQueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto Query = reinterpret_cast<TQueryObject>(
      reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  constexpr int kObjectNameInformation = 1;
  if (!Query) return false;
  // The header and the text it points to share this buffer, so it must live until the text is
  // copied into Wide.
  std::vector<unsigned char> Buffer(sizeof(UNICODE_STRING) + 0x10000 * sizeof(wchar_t));
  ULONG Got = 0;
  if (Query(File, kObjectNameInformation, Buffer.data(), static_cast<ULONG>(Buffer.size()), &Got) != 0) return false;
  UNICODE_STRING Name;
  std::memcpy(&Name, Buffer.data(), sizeof Name);
  // Length counts bytes: 20 bytes are 10 characters.
  const std::wstring_view Text(Name.Buffer, Name.Length / sizeof(wchar_t));
  if (Text.size() < 6 || Text.substr(0, 4) != L"\\??\\" || Text[5] != L':') return false;
  Wide = L"\\\\?\\";
  Wide += Text.substr(4);
  return true;
}

}  // namespace

bool TWin32Sys::FinalPathName(HANDLE File, std::string& Name) {
  std::vector<wchar_t> Buffer(MAX_PATH);
  std::wstring Wide;
  for (;;) {
    const DWORD Length = ::GetFinalPathNameByHandleW(File, Buffer.data(), static_cast<DWORD>(Buffer.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (Length == 0 && ::GetLastError() == ERROR_MORE_DATA) {
      // The lookup may change the last error, so the code is set again for the caller.
      if (LongObjectName(File, Wide)) break;
      ::SetLastError(ERROR_MORE_DATA);
      return false;
    }
    if (Length == 0) return false;
    // A length that fits leaves out the closing null; one that does not includes it. A
    // 300-character name first gives 301, the buffer grows to 302, and the next round gives 300.
    if (Length < Buffer.size()) {
      Wide.assign(Buffer.data(), Length);
      break;
    }
    Buffer.resize(Length + 1);
  }
  Name = Narrow(Wide);
  return true;
}

BOOL TWin32Sys::Seek(HANDLE File, LONGLONG Offset) {
  LARGE_INTEGER To{};
  To.QuadPart = Offset;
  return ::SetFilePointerEx(File, To, nullptr, FILE_BEGIN);
}

bool TWin32Sys::TempFolder(std::string& Folder) {
  wchar_t Buffer[MAX_PATH + 1];
  const DWORD Length = ::GetTempPathW(MAX_PATH + 1, Buffer);
  // A length above MAX_PATH means that the buffer was too small and holds no usable path.
  if (Length == 0 || Length > MAX_PATH) return false;
  Folder = Narrow(std::wstring_view(Buffer, Length));
  return true;
}

bool TWin32Sys::FullPathName(const std::string& Name, std::string& Full) {
  const std::wstring Wide = Widen(Name);
  std::vector<wchar_t> Buffer(MAX_PATH);
  for (;;) {
    const DWORD Length = ::GetFullPathNameW(Wide.c_str(), static_cast<DWORD>(Buffer.size()), Buffer.data(), nullptr);
    if (Length == 0) return false;
    // Grows as FinalPathName does; the name need not exist.
    if (Length < Buffer.size()) {
      Full = Narrow(std::wstring_view(Buffer.data(), Length));
      return true;
    }
    Buffer.resize(Length + 1);
  }
}

BOOL TWin32Sys::SetFileInformation(HANDLE File, FILE_INFO_BY_HANDLE_CLASS Class, void* Info, DWORD Size) {
  return ::SetFileInformationByHandle(File, Class, Info, Size);
}

BOOL TWin32Sys::ReadFile(HANDLE File, void* Buffer, DWORD Size, DWORD* Got) {
  // A read at the end of the file succeeds with Got at zero.
  return ::ReadFile(File, Buffer, Size, Got, nullptr);
}
BOOL TWin32Sys::WriteFile(HANDLE File, const void* Buffer, DWORD Size, DWORD* Written) {
  return ::WriteFile(File, Buffer, Size, Written, nullptr);
}
BOOL TWin32Sys::FlushFileBuffers(HANDLE File) { return ::FlushFileBuffers(File); }
BOOL TWin32Sys::CloseHandle(HANDLE File) { return ::CloseHandle(File); }
// An empty Backup becomes null, so no backup is kept, as SwapBack asks.
BOOL TWin32Sys::ReplaceFile(const std::string& Replaced, const std::string& Replacement, const std::string& Backup) {
  const std::wstring WideBackup = Widen(Backup);
  return ::ReplaceFileW(Widen(Replaced).c_str(), Widen(Replacement).c_str(),
                        Backup.empty() ? nullptr : WideBackup.c_str(), 0, nullptr, nullptr);
}
BOOL TWin32Sys::MoveFile(const std::string& From, const std::string& To) {
  // Copying is not allowed here, so a move to another volume fails.
  return ::MoveFileExW(Widen(From).c_str(), Widen(To).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
BOOL TWin32Sys::MoveFileNoReplace(const std::string& From, const std::string& To) {
  // Without the replace flag an existing To makes this fail, which keeps PlaceNew from overwriting
  // a file.
  return ::MoveFileExW(Widen(From).c_str(), Widen(To).c_str(), MOVEFILE_WRITE_THROUGH);
}
BOOL TWin32Sys::DeleteFile(const std::string& Name) { return ::DeleteFileW(Widen(Name).c_str()); }
DWORD TWin32Sys::GetFileAttributes(const std::string& Name) { return ::GetFileAttributesW(Widen(Name).c_str()); }
void TWin32Sys::Sleep(DWORD Ms) { ::Sleep(Ms); }
