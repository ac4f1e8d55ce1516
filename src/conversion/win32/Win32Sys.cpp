/*
 * Carries out Windows file calls for callers that hold names as std::string, converting these for
 * the wide-character API. Callers reach it through Win32Sys(), which gives the real system unless
 * a TScopedWin32Sys has put another object in its place. Failures are reported by return value,
 * with the cause left in GetLastError.
 */
#include "win32/Win32Sys.h"

#include "WideText.h"

#include <vector>

namespace {
TWin32Sys RealSys;
// One pointer for the whole process, not one per thread: change it only while no other thread is
// making calls.
TWin32Sys* Current = &RealSys;
}  // namespace

TWin32Sys& Win32Sys() { return *Current; }

// Sys must outlive this scope, and nested scopes must end in reverse order for the right object to
// come back.
TScopedWin32Sys::TScopedWin32Sys(TWin32Sys& Sys) : Previous_(Current) { Current = &Sys; }
TScopedWin32Sys::~TScopedWin32Sys() { Current = Previous_; }

HANDLE TWin32Sys::CreateFile(const std::string& Name, DWORD Access, DWORD Share, DWORD Disposition, DWORD Flags) {
  return ::CreateFileW(Widen(Name).c_str(), Access, Share, nullptr, Disposition, Flags, nullptr);
}
BOOL TWin32Sys::GetFileInformation(HANDLE File, BY_HANDLE_FILE_INFORMATION* Info) {
  return ::GetFileInformationByHandle(File, Info);
}
DWORD TWin32Sys::GetFileType(HANDLE File) { return ::GetFileType(File); }

bool TWin32Sys::FinalPathName(HANDLE File, std::string& Name) {
  std::vector<wchar_t> Buffer(MAX_PATH);
  std::wstring Wide;
  for (;;) {
    const DWORD Length = ::GetFinalPathNameByHandleW(File, Buffer.data(), static_cast<DWORD>(Buffer.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (Length == 0) return false;
    // On success Length excludes the terminating zero; when the buffer is too small it is the size
    // needed, zero included. A path of 300 characters first answers 301, then 300 in a buffer of
    // 302.
    if (Length < Buffer.size()) {
      Wide.assign(Buffer.data(), Length);
      break;
    }
    Buffer.resize(Length + 1);
  }
  // UNC is tested first because its prefix also starts with the shorter one.
  Name = Narrow(Wide);
  // The call answers in the long form: \\?\C:\dir\file or \\?\UNC\server\share\file.
  if (Name.rfind("\\\\?\\UNC\\", 0) == 0) Name = "\\\\" + Name.substr(8);
  else if (Name.rfind("\\\\?\\", 0) == 0) Name.erase(0, 4);
  return true;
}

BOOL TWin32Sys::ReadFile(HANDLE File, void* Buffer, DWORD Size, DWORD* Got) {
  return ::ReadFile(File, Buffer, Size, Got, nullptr);
}
BOOL TWin32Sys::WriteFile(HANDLE File, const void* Buffer, DWORD Size, DWORD* Written) {
  return ::WriteFile(File, Buffer, Size, Written, nullptr);
}
BOOL TWin32Sys::FlushFileBuffers(HANDLE File) { return ::FlushFileBuffers(File); }
BOOL TWin32Sys::CloseHandle(HANDLE File) { return ::CloseHandle(File); }
BOOL TWin32Sys::ReplaceFile(const std::string& Replaced, const std::string& Replacement, const std::string& Backup) {
  // An empty Backup becomes a null pointer, which tells ReplaceFileW to keep no backup.
  const std::wstring WideBackup = Widen(Backup);
  return ::ReplaceFileW(Widen(Replaced).c_str(), Widen(Replacement).c_str(),
                        Backup.empty() ? nullptr : WideBackup.c_str(), REPLACEFILE_WRITE_THROUGH, nullptr, nullptr);
}
BOOL TWin32Sys::MoveFile(const std::string& From, const std::string& To) {
  return ::MoveFileExW(Widen(From).c_str(), Widen(To).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
BOOL TWin32Sys::DeleteFile(const std::string& Name) { return ::DeleteFileW(Widen(Name).c_str()); }
DWORD TWin32Sys::GetFileAttributes(const std::string& Name) { return ::GetFileAttributesW(Widen(Name).c_str()); }
void TWin32Sys::Sleep(DWORD Ms) { ::Sleep(Ms); }
