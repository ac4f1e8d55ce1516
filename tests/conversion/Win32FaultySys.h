#pragma once

// The real Windows calls, except that the Nth call of one kind fails with a
// chosen error, and a hook runs just before the first ReplaceFile (to act as
// another program would).

#include "FileTestSupport.h"
#include "win32/Win32Sys.h"

#include <functional>
#include <map>
#include <string>
#include <utility>

enum class TCall { CreateFile, GetFileInformation, FinalPathName, ReadFile, WriteFile, Flush, CloseHandle, ReplaceFile, DeleteFile };

inline const char* NameOf(TCall Call) {
  static const char* const Names[] = {"CreateFile", "GetFileInformation", "FinalPathName", "ReadFile",
                                      "WriteFile",  "FlushFileBuffers",   "CloseHandle",   "ReplaceFile", "DeleteFile"};
  return Names[static_cast<int>(Call)];
}

// The real calls, except that the Nth call of one kind fails with Error.
class TFaultySys : public TWin32Sys {
public:
  TFaultySys(TCall Call, int Nth, DWORD Error) : Call_(Call), Nth_(Nth), Error_(Error) {}
  std::map<TCall, int> Counts;
  // ReplaceFile's worst failure: the original already renamed to the backup.
  bool RenameBeforeFailing = false;
  // Runs just before the first ReplaceFile, as another program would.
  std::function<void(const std::string&)> BeforeReplace;

  HANDLE CreateFile(const std::string& Name, DWORD Access, DWORD Share, DWORD Disposition, DWORD Flags) override {
    return Fails(TCall::CreateFile) ? INVALID_HANDLE_VALUE
                                    : TWin32Sys::CreateFile(Name, Access, Share, Disposition, Flags);
  }
  BOOL GetFileInformation(HANDLE File, BY_HANDLE_FILE_INFORMATION* Info) override {
    return Fails(TCall::GetFileInformation) ? FALSE : TWin32Sys::GetFileInformation(File, Info);
  }
  bool FinalPathName(HANDLE File, std::string& Name) override {
    return !Fails(TCall::FinalPathName) && TWin32Sys::FinalPathName(File, Name);
  }
  BOOL ReadFile(HANDLE File, void* Buffer, DWORD Size, DWORD* Got) override {
    return Fails(TCall::ReadFile) ? FALSE : TWin32Sys::ReadFile(File, Buffer, Size, Got);
  }
  BOOL WriteFile(HANDLE File, const void* Buffer, DWORD Size, DWORD* Written) override {
    return Fails(TCall::WriteFile) ? FALSE : TWin32Sys::WriteFile(File, Buffer, Size, Written);
  }
  BOOL FlushFileBuffers(HANDLE File) override {
    return Fails(TCall::Flush) ? FALSE : TWin32Sys::FlushFileBuffers(File);
  }
  BOOL CloseHandle(HANDLE File) override {
    const bool Fail = Fails(TCall::CloseHandle);
    TWin32Sys::CloseHandle(File);
    if (Fail) SetLastError(Error_);
    return Fail ? FALSE : TRUE;
  }
  BOOL ReplaceFile(const std::string& Replaced, const std::string& Replacement, const std::string& Backup) override {
    if (BeforeReplace) std::exchange(BeforeReplace, nullptr)(Replaced);
    if (Fails(TCall::ReplaceFile)) {
      if (RenameBeforeFailing) MoveFileA(Replaced.c_str(), Backup.c_str());
      SetLastError(Error_);
      return FALSE;
    }
    return TWin32Sys::ReplaceFile(Replaced, Replacement, Backup);
  }
  BOOL DeleteFile(const std::string& Name) override {
    return Fails(TCall::DeleteFile) ? FALSE : TWin32Sys::DeleteFile(Name);
  }
  void Sleep(DWORD) override {}

private:
  bool Fails(TCall Call) {
    if (++Counts[Call] != Nth_ || Call != Call_) return false;
    SetLastError(Error_);
    return true;
  }
  TCall Call_;
  int Nth_;
  DWORD Error_;
};


// The message of converting Name with Sys's calls in place, as ConversionErrorOf gives it.
inline std::string ConversionErrorUnder(TWin32Sys& Sys, const std::string& Name) {
  TScopedWin32Sys Use(Sys);
  return ConversionErrorOf(Name);
}
