#pragma once

// The real Windows calls, except that one call, aimed by its kind and by what
// it acts on (the table, its folder, the new content, a hidden name of ours),
// fails with a chosen error; and a hook runs ahead of every call, to act as
// another program would between two steps of the replace.

#include "FaultAim.h"
#include "FileTestSupport.h"
#include "WideText.h"
#include "win32/Win32Sys.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

enum class TCall {
  CreateFile,
  GetFileInformation,
  FinalPathName,
  SetFileInformation,
  ReadFile,
  WriteFile,
  Flush,
  CloseHandle,
  ReplaceFile,
  MoveFile,
  DeleteFile,
  GetFileAttributes,
};

inline const char* NameOf(TCall Call) {
  static const char* const Names[] = {"CreateFile",
                                      "GetFileInformationByHandle",
                                      "GetFinalPathNameByHandle",
                                      "SetFileInformationByHandle",
                                      "ReadFile",
                                      "WriteFile",
                                      "FlushFileBuffers",
                                      "CloseHandle",
                                      "ReplaceFile",
                                      "MoveFileEx",
                                      "DeleteFile",
                                      "GetFileAttributes"};
  return Names[static_cast<int>(Call)];
}

class TFaultySys : public TWin32Sys, public TFaultAim<TCall> {
public:
  // Fails the Nth call of kind Call on Target with Error; no fault when Error is 0.
  TFaultySys(TCall Call = TCall::CreateFile, TTarget Target = TTarget::Any, DWORD Error = 0, int Nth = 1)
      : TFaultAim(Call, Target, Error ? Nth : 0), Error_(Error) {}

  // Runs ahead of every call with its kind, its target, how many such calls
  // on that target were made before it and the name it takes (empty if none).
  std::function<void(TCall, TTarget, int, const std::string&)> Before;
  // While false, no call fails (nor counts towards the Nth): a hook arms it
  // to aim at a call made after some event.
  // ReplaceFile's worst failure: the original already renamed to the backup.
  bool RenameBeforeFailing = false;

  HANDLE CreateFile(const std::string& Name, DWORD Access, DWORD Share, DWORD Disposition, DWORD Flags) override {
    const TTarget Target = Disposition == CREATE_NEW ? TTarget::New : ByName(Name);
    if (Fails(TCall::CreateFile, Target, Name)) return INVALID_HANDLE_VALUE;
    const HANDLE Opened = TWin32Sys::CreateFile(Name, Access, Share, Disposition, Flags);
    if (Opened != INVALID_HANDLE_VALUE) Opened_[Opened] = Target;
    return Opened;
  }
  BOOL GetFileInformation(HANDLE File, BY_HANDLE_FILE_INFORMATION* Info) override {
    return Fails(TCall::GetFileInformation, Of(File)) ? FALSE : TWin32Sys::GetFileInformation(File, Info);
  }
  bool FinalPathName(HANDLE File, std::string& Name) override {
    return !Fails(TCall::FinalPathName, Of(File)) && TWin32Sys::FinalPathName(File, Name);
  }
  BOOL SetFileInformation(HANDLE File, FILE_INFO_BY_HANDLE_CLASS Class, void* Info, DWORD Size) override {
    return Fails(TCall::SetFileInformation, Of(File)) ? FALSE : TWin32Sys::SetFileInformation(File, Class, Info, Size);
  }
  BOOL ReadFile(HANDLE File, void* Buffer, DWORD Size, DWORD* Got) override {
    return Fails(TCall::ReadFile, Of(File)) ? FALSE : TWin32Sys::ReadFile(File, Buffer, Size, Got);
  }
  BOOL WriteFile(HANDLE File, const void* Buffer, DWORD Size, DWORD* Written) override {
    return Fails(TCall::WriteFile, Of(File)) ? FALSE : TWin32Sys::WriteFile(File, Buffer, Size, Written);
  }
  BOOL FlushFileBuffers(HANDLE File) override {
    return Fails(TCall::Flush, Of(File)) ? FALSE : TWin32Sys::FlushFileBuffers(File);
  }
  BOOL CloseHandle(HANDLE File) override {
    // The handle is gone whether or not the close reports an error.
    const bool Fail = Fails(TCall::CloseHandle, Of(File));
    Opened_.erase(File);
    TWin32Sys::CloseHandle(File);
    if (Fail) SetLastError(Error_);
    return Fail ? FALSE : TRUE;
  }
  BOOL ReplaceFile(const std::string& Replaced, const std::string& Replacement, const std::string& Backup) override {
    if (Fails(TCall::ReplaceFile, ByName(Replaced), Replaced)) {
      if (RenameBeforeFailing) MoveFileW(Widen(Replaced).c_str(), Widen(Backup).c_str());
      return FALSE;
    }
    return TWin32Sys::ReplaceFile(Replaced, Replacement, Backup);
  }
  BOOL MoveFileNoReplace(const std::string& From, const std::string& To) override {
    return Fails(TCall::MoveFile, ByName(To), To) ? FALSE : TWin32Sys::MoveFileNoReplace(From, To);
  }
  BOOL MoveFile(const std::string& From, const std::string& To) override {
    return Fails(TCall::MoveFile, ByName(To), To) ? FALSE : TWin32Sys::MoveFile(From, To);
  }
  BOOL DeleteFile(const std::string& Name) override {
    return Fails(TCall::DeleteFile, ByName(Name), Name) ? FALSE : TWin32Sys::DeleteFile(Name);
  }
  DWORD GetFileAttributes(const std::string& Name) override {
    return Fails(TCall::GetFileAttributes, ByName(Name), Name) ? INVALID_FILE_ATTRIBUTES
                                                               : TWin32Sys::GetFileAttributes(Name);
  }
  void Sleep(DWORD) override {}

private:
  static TTarget ByName(const std::string& Name) {
    if (Name.find(".asm2rom-") != std::string::npos) return TTarget::Ours;
    const DWORD Attributes = GetFileAttributesW(Widen(Name).c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) ? TTarget::Folder
                                                                                            : TTarget::File;
  }
  TTarget Of(HANDLE File) const {
    const auto Found = Opened_.find(File);
    return Found == Opened_.end() ? TTarget::File : Found->second;
  }
  bool Fails(TCall Call, TTarget Target, const std::string& Name = {}) {
    const int N = Counted(Call, Target);
    if (Before) Before(Call, Target, N, Name);
    if (!Aimed(Call, Target)) return false;
    SetLastError(Error_);
    return true;
  }
  DWORD Error_;
  std::map<HANDLE, TTarget> Opened_;
};

// The failure of converting Name with Sys's calls in place.
inline std::optional<EConversionError> ConversionFailureUnder(TWin32Sys& Sys, const std::string& Name) {
  TScopedWin32Sys Use(Sys);
  return ConversionFailureOf(Name);
}
inline std::string ConversionErrorUnder(TWin32Sys& Sys, const std::string& Name) {
  TScopedWin32Sys Use(Sys);
  return ConversionErrorOf(Name);
}
