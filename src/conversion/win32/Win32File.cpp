// The safe replace's primitives on Windows, over the calls in Win32Sys.

#include "FilePrimitives.h"

#include "WideText.h"
#include "win32/Win32Sys.h"

#include <algorithm>
#include <random>

namespace file_primitives {

namespace {

thread_local std::string Failure;

bool Failed(DWORD Error = GetLastError()) {
  Failure = SystemMessage(Error);
  return false;
}

HANDLE Native(const TFileHandle& File) { return reinterpret_cast<HANDLE>(File.Native()); }

// A scanner or sync client may hold the file for a moment; waiting up to
// about three seconds rides that out without hanging on a file kept open.
constexpr int kSharingRetries = 30;
constexpr DWORD kSharingPauseMs = 100;

bool IsSharingError(DWORD Error) { return Error == ERROR_SHARING_VIOLATION || Error == ERROR_LOCK_VIOLATION; }

// Runs Call until it succeeds or fails for another reason than a sharing conflict.
template <typename TCallable>
bool Retrying(TCallable Call) {
  for (int Try = 0;; ++Try) {
    if (Call()) return true;
    const DWORD Error = GetLastError();
    if (!IsSharingError(Error) || Try == kSharingRetries) {
      Failure = SystemMessage(Error) + (IsSharingError(Error) ? " (another program keeps it open)" : "");
      SetLastError(Error);
      return false;
    }
    Win32Sys().Sleep(kSharingPauseMs);
  }
}

std::string UniqueEnding() {
  static std::mt19937_64 Random(std::random_device{}() ^ GetTickCount64());
  char Text[17];
  wsprintfA(Text, "%08lx%08lx", static_cast<unsigned long>(Random()), static_cast<unsigned long>(Random()));
  return Text;
}

std::uint64_t Join(DWORD High, DWORD Low) { return (static_cast<std::uint64_t>(High) << 32) | Low; }

}  // namespace

std::string LastFailure() { return Failure; }

bool CloseNative(std::intptr_t Native) { return Win32Sys().CloseHandle(reinterpret_cast<HANDLE>(Native)) || Failed(); }

bool OpenToRead(const std::string& Name, TFileHandle& File) {
  HANDLE Opened = INVALID_HANDLE_VALUE;
  // Backup semantics let a folder be opened too, so that it can be named as such.
  if (!Retrying([&] {
        Opened = Win32Sys().CreateFile(Name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        return Opened != INVALID_HANDLE_VALUE;
      }))
    return false;
  File = TFileHandle(reinterpret_cast<std::intptr_t>(Opened));
  return true;
}

bool IsUnopenableSpecial(const std::string&) { return false; }

bool Examine(const TFileHandle& File, TFileInfo& Info) {
  BY_HANDLE_FILE_INFORMATION Data{};
  if (!Win32Sys().GetFileInformation(Native(File), &Data)) return Failed();
  Info.Kind = (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)     ? TFileKind::Folder
              : Win32Sys().GetFileType(Native(File)) == FILE_TYPE_DISK ? TFileKind::Regular
                                                                       : TFileKind::Other;
  Info.Device = Data.dwVolumeSerialNumber;
  Info.Identity = Join(Data.nFileIndexHigh, Data.nFileIndexLow);
  Info.Size = Join(Data.nFileSizeHigh, Data.nFileSizeLow);
  Info.ModifiedNs =
      static_cast<std::int64_t>(Join(Data.ftLastWriteTime.dwHighDateTime, Data.ftLastWriteTime.dwLowDateTime)) * 100;
  Info.Mode = Data.dwFileAttributes;
  Info.LinkCount = Data.nNumberOfLinks;
  Info.ReadOnly = (Data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

bool OwnName(const TFileHandle& File, const std::string&, std::string& Path) {
  return Win32Sys().FinalPathName(Native(File), Path) || Failed();
}

bool ReadSome(const TFileHandle& File, char* Buffer, std::size_t Size, std::size_t& Got) {
  DWORD Read = 0;
  if (!Win32Sys().ReadFile(Native(File), Buffer, static_cast<DWORD>(std::min<std::size_t>(Size, 1u << 30)), &Read))
    return Failed();
  Got = Read;
  return true;
}

// ReplaceFile needs the file closed; the sharing retries stand in for a lock.
TLock Lock(const TFileHandle&) { return TLock::NotSupported; }
bool MustCloseBeforeCommit() { return true; }

// The read-only attribute is checked by the policy; ReplaceFile answers for the rest.
bool MayWrite(const std::string&) { return true; }
bool FolderAllowsReplace(const std::string&) { return true; }

bool CreateBeside(const std::string& Stem, TNewFile& New) {
  const std::string Name = Stem + UniqueEnding() + ".tmp";
  HANDLE Created = Win32Sys().CreateFile(Name, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (Created == INVALID_HANDLE_VALUE) return Failed();
  New.File = TFileHandle(reinterpret_cast<std::intptr_t>(Created));
  New.Name = Name;
  return true;
}

// ReplaceFile gives the new content the file's attributes and security settings.
bool CopyOwnership(const TFileSnapshot&, const TNewFile&) { return true; }
bool CopyAttributes(const TFileSnapshot&, const TNewFile&) { return true; }
bool SetMode(const TFileSnapshot&, const TNewFile&) { return true; }

bool WriteSome(const TFileHandle& File, const char* Bytes, std::size_t Size, std::size_t& Written) {
  DWORD Done = 0;
  if (!Win32Sys().WriteFile(Native(File), Bytes, static_cast<DWORD>(std::min<std::size_t>(Size, 1u << 30)), &Done))
    return Failed();
  if (Done == 0) return Failed(ERROR_DISK_FULL);  // a write that makes no progress would loop forever
  Written = Done;
  return true;
}

bool Flush(const TFileHandle& File) { return Win32Sys().FlushFileBuffers(Native(File)) || Failed(); }

bool GiveName(TNewFile&) { return true; }

TSwap Swap(TNewFile& New, const std::string& Target, std::string& OldName) {
  // With a backup name ReplaceFile never leaves the file missing: on the one
  // failure where the original is already renamed to the backup, it is put back.
  const std::string Backup = New.Stem + UniqueEnding() + ".bak";
  if (Retrying([&] { return Win32Sys().ReplaceFile(Target, New.Name, Backup); })) {
    New.Name.clear();
    OldName = Backup;
    return TSwap::Swapped;
  }
  const DWORD Error = GetLastError();
  const std::string Why = Failure;
  if (Win32Sys().GetFileAttributes(Target) == INVALID_FILE_ATTRIBUTES &&
      Win32Sys().GetFileAttributes(Backup) != INVALID_FILE_ATTRIBUTES && !Win32Sys().MoveFile(Backup, Target)) {
    Failure = Why + "; its original content is in \"" + Backup + "\" and could not be put back: " + SystemMessage(GetLastError());
    return TSwap::Failed;
  }
  Failure = Why;
  SetLastError(Error);
  return TSwap::Failed;
}

bool SwapKeepsIdentity() { return false; }

bool SwapBack(const std::string& Target, const std::string& OldName) {
  return Retrying([&] { return Win32Sys().ReplaceFile(Target, OldName, std::string()); });
}

bool MoveOver(const TNewFile& New, const std::string& Target) {
  return Retrying([&] { return Win32Sys().MoveFile(New.Name, Target); });
}

bool Remove(const std::string& Name) {
  return Retrying([&] { return Win32Sys().DeleteFile(Name) || GetLastError() == ERROR_FILE_NOT_FOUND; });
}

// ReplaceFile wrote through already.
bool FlushFolder(const std::string&) { return true; }

// A Windows program is not ended by signals; there is nothing to hold.
TSignalGuard::TSignalGuard() = default;
TSignalGuard::~TSignalGuard() = default;

}  // namespace file_primitives
