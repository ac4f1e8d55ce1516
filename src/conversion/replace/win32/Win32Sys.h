#pragma once

// The system calls behind the safe file replace on Windows, in one place so
// that a test can make any of them fail. Names are UTF-8 here and UTF-16 at
// the system (its wide functions), so that any name works on any Windows.
// Each returns what the call returns and leaves GetLastError() set the same way.

#include <windows.h>

#include <string>

class TWin32Sys {
public:
  virtual ~TWin32Sys() = default;
  virtual HANDLE CreateFile(const std::string& Name, DWORD Access, DWORD Share, DWORD Disposition, DWORD Flags);
  virtual BOOL GetFileInformation(HANDLE File, BY_HANDLE_FILE_INFORMATION* Info);
  virtual DWORD GetFileType(HANDLE File);
  // The open file's or folder's own full name now, links resolved, in the
  // long form (\\?\C:\dir\file) that no later call reads as a device name;
  // false (last error set) when it cannot.
  virtual bool FinalPathName(HANDLE File, std::string& Name);
  // Name made absolute by Windows' rules (current folder, "..", trailing dots and blanks), without a look-up.
  virtual bool FullPathName(const std::string& Name, std::string& Full);
  virtual BOOL GetFileInformationEx(HANDLE File, FILE_INFO_BY_HANDLE_CLASS Class, void* Info, DWORD Size);
  virtual BOOL SetFileInformation(HANDLE File, FILE_INFO_BY_HANDLE_CLASS Class, void* Info, DWORD Size);
  virtual BOOL ReadFile(HANDLE File, void* Buffer, DWORD Size, DWORD* Got);
  virtual BOOL WriteFile(HANDLE File, const void* Buffer, DWORD Size, DWORD* Written);
  virtual BOOL FlushFileBuffers(HANDLE File);
  virtual BOOL Seek(HANDLE File, LONGLONG Offset);
  // The folder for temporary files (GetTempPathW), ending in a separator.
  virtual bool TempFolder(std::string& Folder);
  virtual BOOL CloseHandle(HANDLE File);
  // Backup may be empty: then the replaced file is gone afterwards. No flags:
  // the one that would write through is documented as unsupported.
  virtual BOOL ReplaceFile(const std::string& Replaced, const std::string& Replacement, const std::string& Backup);
  virtual BOOL MoveFile(const std::string& From, const std::string& To);
  // Fails where To exists.
  virtual BOOL MoveFileNoReplace(const std::string& From, const std::string& To);
  virtual BOOL DeleteFile(const std::string& Name);
  virtual DWORD GetFileAttributes(const std::string& Name);
  virtual void Sleep(DWORD Ms);
};

// The calls in use: the real ones unless a test put others in place.
TWin32Sys& Win32Sys();

// Puts Sys in place for as long as it lives (tests only).
class TScopedWin32Sys {
public:
  explicit TScopedWin32Sys(TWin32Sys& Sys);
  ~TScopedWin32Sys();
  TScopedWin32Sys(const TScopedWin32Sys&) = delete;
  TScopedWin32Sys& operator=(const TScopedWin32Sys&) = delete;

private:
  TWin32Sys* Previous_;
};
