// The safe replace's primitives on Windows, over the calls in Win32Sys. The
// folder is held open from the first step, and the file is known by its
// identity (volume serial and file index) rather than by its name: every name
// is built from what the open folder is called now, and the name the table is
// replaced under is checked to be the file that was opened.

#include "FilePrimitives.h"

#include "WideText.h"
#include "win32/Win32Sys.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace file_primitives {

namespace {

thread_local DWORD LastCode = ERROR_SUCCESS;

bool Failed(DWORD Error = GetLastError()) {
  LastCode = Error;
  return false;
}

HANDLE Native(const TFileHandle& File) { return reinterpret_cast<HANDLE>(File.Native()); }
TFileHandle Held(HANDLE Handle) { return TFileHandle(reinterpret_cast<std::intptr_t>(Handle)); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A scanner or sync client may hold the file for a moment; waiting up to
// kSharingWaitMs rides that out without hanging on a file kept open.
constexpr DWORD kSharingPauseMs = 100;
constexpr DWORD kSharingWaitMs = 3000;
constexpr int kSharingRetries = static_cast<int>(kSharingWaitMs / kSharingPauseMs);

// Numbered names for new files beside one file: one per instance at work on it at once.
constexpr int kMaxTemporaries = 16;

// Attributes that say how a file is to be shown and indexed, not what it
// holds: the new content keeps them. Archive is always set, since the content
// changed and a backup program has to see that.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool IsSharingError(DWORD Error) { return Error == ERROR_SHARING_VIOLATION || Error == ERROR_LOCK_VIOLATION; }

// Runs Call until it succeeds or fails for another reason than a sharing conflict.
template <typename TCallable>
bool Retrying(TCallable Call) {
  for (int Try = 0;; ++Try) {
    if (Call()) return true;
    const DWORD Error = GetLastError();
    if (!IsSharingError(Error) || Try == kSharingRetries) return Failed(Error);
    Win32Sys().Sleep(kSharingPauseMs);
  }
}

std::uint64_t Join(DWORD High, DWORD Low) { return (static_cast<std::uint64_t>(High) << 32) | Low; }

bool IsSeparator(char C) { return C == '\\' || C == '/'; }

// Folder part and last name of a path as the user wrote it.
void Split(std::string Path, std::string& Folder, std::string& Name) {
  while (Path.size() > 1 && IsSeparator(Path.back())) Path.pop_back();
  std::size_t Slash = Path.size();
  while (Slash > 0 && !IsSeparator(Path[Slash - 1])) --Slash;
  Name = Path.substr(Slash);
  if (Slash == 0) {
    // "C:t.asm" is in drive C's current folder, "t.asm" in the current one.
    const bool Drive = Path.size() >= 2 && Path[1] == ':';
    Folder = Drive ? Path.substr(0, 2) + "." : ".";
    if (Drive) Name = Path.substr(2);
    return;
  }
  Folder = Path.substr(0, Slash - 1);
  // A root keeps its separator: "C:" alone is drive C's current folder, not its root.
  if (Folder.empty() || Folder.back() == ':') Folder = Path.substr(0, Slash);
}

// The names Windows reads as devices in any folder, with any extension
// ("NUL.asm" is the device NUL), as its naming rules list them.
bool IsDeviceName(std::string_view Name) {
  Name = Name.substr(0, Name.find('.'));
  while (!Name.empty() && (Name.back() == ' ' || Name.back() == ':')) Name.remove_suffix(1);
  std::string Upper(Name);
  for (char& C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  for (const char* Device : {"CON", "PRN", "AUX", "NUL"})
    if (Upper == Device) return true;
  if (Upper.size() < 4 || (Upper.compare(0, 3, "COM") != 0 && Upper.compare(0, 3, "LPT") != 0)) return false;
  const std::string_view Number = std::string_view(Upper).substr(3);
  // A digit, or the superscript one, two or three (UTF-8).
  return (Number.size() == 1 && Number[0] >= '0' && Number[0] <= '9') || Number == "\xC2\xB9" || Number == "\xC2\xB2" ||
         Number == "\xC2\xB3";
}

// A name in the long form (\\?\C:\t.asm.), which Windows takes as it is written.
bool IsLongForm(const std::string& Name) { return Name.rfind("\\\\?\\", 0) == 0; }

bool EndsInSeparator(const std::string& Name) { return !Name.empty() && IsSeparator(Name.back()); }

// The long form of an absolute name, which Windows takes past MAX_PATH and
// never reads as a device.
std::string LongForm(const std::string& Full) {
  if (Full.rfind("\\\\?\\", 0) == 0 || Full.rfind("\\\\.\\", 0) == 0) return Full;
  if (Full.rfind("\\\\", 0) == 0) return "\\\\?\\UNC\\" + Full.substr(2);
  return "\\\\?\\" + Full;
}

// What the open folder is called now, ending in a separator.
bool FolderName(const TFileHandle& Folder, std::string& Name) {
  if (!Win32Sys().FinalPathName(Native(Folder), Name)) return Failed();
  if (Name.empty() || Name.back() != '\\') Name += '\\';
  return true;
}

// The snapshot's folder's full name, ending in a separator.
std::string FolderOf(const TFileSnapshot& Snapshot) {
  return Snapshot.Path.substr(0, Snapshot.Path.size() - Snapshot.Name.size());
}

bool Identify(HANDLE Handle, BY_HANDLE_FILE_INFORMATION& Info) {
  return Win32Sys().GetFileInformation(Handle, &Info) || Failed();
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& A, const BY_HANDLE_FILE_INFORMATION& B) {
  return A.dwVolumeSerialNumber == B.dwVolumeSerialNumber && A.nFileIndexHigh == B.nFileIndexHigh &&
         A.nFileIndexLow == B.nFileIndexLow;
}

// Opens a folder to work in and keep. Without delete sharing Windows lets no
// one rename or remove it while it is held; the right to add files, which a
// replace needs anyway, lets it be flushed.
bool OpenFolder(const std::string& Name, TFileHandle& Folder) {
  DWORD Access = FILE_ADD_FILE | FILE_READ_ATTRIBUTES;
  DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE Opened;
  while ((Opened = Win32Sys().CreateFile(Name, Access, Share, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS)) ==
         INVALID_HANDLE_VALUE) {
    // A user who may not add files there is still told why the replace
    // fails; someone who holds the folder to rename it lets it be used unheld.
    const DWORD Error = GetLastError();
    if (Error == ERROR_ACCESS_DENIED && (Access & FILE_ADD_FILE) != 0) Access = FILE_READ_ATTRIBUTES;
    else if (Error == ERROR_SHARING_VIOLATION && (Share & FILE_SHARE_DELETE) == 0) Share = kShareAll;
    else return Failed(Error);
  }
  Folder = Held(Opened);
  BY_HANDLE_FILE_INFORMATION Info{};
  if (!Identify(Opened, Info)) return false;
  if ((Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Failed(ERROR_DIRECTORY);
  return true;
}

// Removes Name, a file this program left beside the snapshot's file, when no
// one holds it: an open that shares nothing succeeds only then, and the
// removal goes through that open, so it is that file that goes. False when it stays.
bool RemoveIfStale(const TFileSnapshot& Snapshot, const std::string& Name) {
  const HANDLE Opened = Win32Sys().CreateFile(FolderOf(Snapshot) + Name, DELETE | FILE_READ_ATTRIBUTES, 0,
                                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (Opened == INVALID_HANDLE_VALUE) return false;
  const TFileHandle File = Held(Opened);
  BY_HANDLE_FILE_INFORMATION Info{};
  if (!Win32Sys().GetFileInformation(Opened, &Info) ||
      (Info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      Info.nNumberOfLinks != 1)
    return false;
  FILE_DISPOSITION_INFO Delete{TRUE};
  return Win32Sys().SetFileInformation(Opened, FileDispositionInfo, &Delete, sizeof Delete);
}

// Opens Name (a full name), a link not followed, with Access, where it is the
// file Info tells by its identity; false where it is missing or another.
bool OpenIfSame(const std::string& Name, const TFileInfo& Info, DWORD Access, TFileHandle& File) {
  const HANDLE Opened = Win32Sys().CreateFile(Name, Access | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (Opened == INVALID_HANDLE_VALUE) return Failed();
  File = Held(Opened);
  BY_HANDLE_FILE_INFORMATION Now{};
  if (!Identify(Opened, Now)) return false;
  return (Now.dwVolumeSerialNumber == Info.Device && Join(Now.nFileIndexHigh, Now.nFileIndexLow) == Info.Identity) ||
         Failed(ERROR_FILE_NOT_FOUND);
}

// Gives the open file the full name To; fails where To leads to a file already.
bool RenameHeld(const TFileHandle& File, const std::string& To) {
  const std::wstring Wide = Widen(To);
  const std::size_t Bytes = Wide.size() * sizeof(wchar_t);
  std::vector<unsigned char> Buffer(sizeof(FILE_RENAME_INFO) + Bytes);
  auto* Rename = reinterpret_cast<FILE_RENAME_INFO*>(Buffer.data());
  Rename->ReplaceIfExists = FALSE;
  Rename->RootDirectory = nullptr;
  Rename->FileNameLength = static_cast<DWORD>(Bytes);
  std::memcpy(Rename->FileName, Wide.data(), Bytes);
  return Win32Sys().SetFileInformation(Native(File), FileRenameInfo, Rename, static_cast<DWORD>(Buffer.size())) ||
         Failed();
}

// Whether Path, a link not followed, is the file Opened describes.
TFound Names(const std::string& Path, const BY_HANDLE_FILE_INFORMATION& Opened) {
  const HANDLE Check = Win32Sys().CreateFile(Path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (Check == INVALID_HANDLE_VALUE) {
    const DWORD Error = GetLastError();
    if (Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND) return TFound::Moved;
    Failed(Error);
    return TFound::Failed;
  }
  const TFileHandle Checked = Held(Check);
  BY_HANDLE_FILE_INFORMATION Named{};
  if (!Identify(Check, Named)) return TFound::Failed;
  return SameFile(Named, Opened) ? TFound::Found : TFound::Moved;
}

bool Exists(const std::string& Name) { return Win32Sys().GetFileAttributes(Name) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

std::error_code LastError() { return {static_cast<int>(LastCode), std::system_category()}; }

bool LastFailureIsMissing() { return LastCode == ERROR_FILE_NOT_FOUND; }

bool CloseNative(std::intptr_t Native) { return Win32Sys().CloseHandle(reinterpret_cast<HANDLE>(Native)) || Failed(); }

bool OpenFolderOf(const std::string& FileName, TFileHandle& Folder, std::string& Name) {
  std::string Given, Full, FullFolder;
  Split(FileName, Given, Name);
  if (IsLongForm(FileName)) {
    // Taken as written, as every later call takes it: made absolute by
    // Windows' rules, "t.asm." would lose its dot and lead to t.asm.
    Full = FileName;
  } else if (IsDeviceName(Name) && !EndsInSeparator(FileName)) {
    // A device's name is kept as written, for OpenInFolder to refuse: made
    // absolute, it would become the device itself.
    if (!Win32Sys().FullPathName(Given, FullFolder)) return Failed();
    return OpenFolder(LongForm(FullFolder), Folder);
  } else if (!Win32Sys().FullPathName(FileName, Full)) {
    return Failed();
  }
  if (EndsInSeparator(FileName)) {
    // A name that ends in a separator names a folder, never a file: the
    // folder itself is opened (and refused as one), or nothing is.
    if (!OpenFolder(LongForm(Full), Folder)) {
      if (LastCode == ERROR_FILE_NOT_FOUND) LastCode = ERROR_PATH_NOT_FOUND;
      return false;
    }
    Name.assign(1, '.');
    return true;
  }
  Split(Full, FullFolder, Name);
  if (Name.empty()) Name.assign(1, '.');  // a root: a folder, refused as one
  return OpenFolder(LongForm(FullFolder), Folder);
}

bool OpenInFolder(const TFileHandle& Folder, const std::string& Name, TFileHandle& File) {
  // Opening a device could block on it or take a serial port from its owner.
  if (IsDeviceName(Name)) return Failed(ERROR_BAD_DEVICE);
  std::string Path;
  if (!FolderName(Folder, Path)) return false;
  if (Name != ".") Path += Name;
  HANDLE Opened = INVALID_HANDLE_VALUE;
  // Backup semantics let a folder be opened too, so that it can be refused as such.
  if (!Retrying([&] {
        Opened = Win32Sys().CreateFile(Path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        return Opened != INVALID_HANDLE_VALUE;
      }))
    return false;
  File = Held(Opened);
  return true;
}

bool IsUnopenableSpecial(const TFileHandle&, const std::string& Name) { return IsDeviceName(Name); }

bool Examine(const TFileHandle& File, TFileInfo& Info) {
  BY_HANDLE_FILE_INFORMATION Data{};
  if (!Identify(Native(File), Data)) return false;
  Info.Kind = (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)       ? TFileKind::Folder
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

// Wine answers no GetFileInformationByHandle for a handle it did not open by
// name (standard input redirected from a file), and knows no volume for it,
// but it does tell the file's identity.
bool ExamineIdentity(const TFileHandle& File, TFileInfo& Info) {
  FILE_ID_INFO Id{};
  if (Win32Sys().GetFileType(Native(File)) != FILE_TYPE_DISK ||
      !Win32Sys().GetFileInformationEx(Native(File), FileIdInfo, &Id, sizeof Id))
    return Failed();
  Info.Kind = TFileKind::Regular;
  Info.Device = Id.VolumeSerialNumber;
  std::uint64_t Index = 0;
  std::memcpy(&Index, Id.FileId.Identifier, sizeof Index);
  Info.Identity = Index;
  return true;
}

TFound FindOwnName(TFileSnapshot& Snapshot) {
  // Windows followed any link when it opened the file; its own name says
  // which folder holds it now, whatever became of the path meanwhile.
  std::string Own, OwnFolder, Name;
  BY_HANDLE_FILE_INFORMATION Opened{};
  if (!Win32Sys().FinalPathName(Native(Snapshot.File), Own) || !Identify(Native(Snapshot.File), Opened)) {
    Failed();
    return TFound::Failed;
  }
  const std::size_t Slash = Own.find_last_of('\\');
  OwnFolder = Own.substr(0, Slash + 1);
  Name = Own.substr(Slash + 1);
  const std::string Given = Snapshot.Name;
  std::string Current;
  if (!FolderName(Snapshot.Folder, Current)) return TFound::Failed;
  const bool Switched = Current != OwnFolder;
  if (Switched) {
    TFileHandle Folder;
    if (!OpenFolder(OwnFolder, Folder)) {
      if (LastCode == ERROR_FILE_NOT_FOUND || LastCode == ERROR_PATH_NOT_FOUND) return TFound::Moved;
      return TFound::Failed;
    }
    // The folder opened must be the one that name had a moment ago.
    if (!FolderName(Folder, Current)) return TFound::Failed;
    if (Current != OwnFolder) return TFound::Moved;
    Snapshot.Folder = std::move(Folder);
  }
  // The name in that folder must be the open file itself, not a link to it or another file.
  TFound Found = Names(OwnFolder + Name, Opened);
  // Wine's own name for a file drops a trailing dot or blank that the long
  // form kept ("t.asm." is named t.asm, another file): the name it was opened
  // by is its own where, in the very folder, it leads to the very file.
  if (Found == TFound::Moved && !Switched && Given != Name && Names(OwnFolder + Given, Opened) == TFound::Found) {
    Name = Given;
    Found = TFound::Found;
  }
  if (Found != TFound::Failed) {
    Snapshot.Name = Name;
    Snapshot.Path = OwnFolder + Name;
  }
  return Found;
}

bool ReadSome(const TFileHandle& File, char* Buffer, std::size_t Size, std::size_t& Got) {
  DWORD Read = 0;
  if (!Win32Sys().ReadFile(Native(File), Buffer, static_cast<DWORD>(std::min<std::size_t>(Size, 1u << 30)), &Read))
    return Failed();
  Got = Read;
  return true;
}

// ReplaceFile needs the file closed; the sharing retries stand in for a lock.
TLock Lock(const TFileHandle&, bool) { return TLock::NotSupported; }
bool MustCloseBeforeCommit() { return true; }

// The read-only attribute is checked by the policy; ReplaceFile answers for the access rights.
bool MayWrite(const TFileSnapshot&) { return true; }
bool FolderAllowsReplace(const TFileSnapshot&, bool&) { return false; }

bool CreateBeside(const TFileSnapshot& Snapshot, TNewFile& New) {
  for (int Number = 1; Number <= kMaxTemporaries; ++Number) {
    const std::string Name = New.Stem + std::to_string(Number);
    // Shared with no one while it is written: a later run sees it is held.
    const HANDLE Created = Win32Sys().CreateFile(FolderOf(Snapshot) + Name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0,
                                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (Created != INVALID_HANDLE_VALUE) {
      New.File = Held(Created);
      New.Name = Name;
      BY_HANDLE_FILE_INFORMATION Info{};
      if (!Identify(Created, Info)) {
        const DWORD Error = LastCode;
        New.File = TFileHandle();
        Win32Sys().DeleteFile(FolderOf(Snapshot) + Name);
        New.Name.clear();
        return Failed(Error);
      }
      New.Device = Info.dwVolumeSerialNumber;
      New.Identity = Join(Info.nFileIndexHigh, Info.nFileIndexLow);
      return true;
    }
    const DWORD Error = GetLastError();
    if (Error != ERROR_FILE_EXISTS && Error != ERROR_ALREADY_EXISTS) return Failed(Error);
    if (RemoveIfStale(Snapshot, Name)) --Number;  // and take that number
  }
  return Failed(ERROR_FILE_EXISTS);
}

TFound NamesNew(const TFileSnapshot& Snapshot, const TNewFile& New) {
  const HANDLE Opened = Win32Sys().CreateFile(FolderOf(Snapshot) + New.Name, FILE_READ_ATTRIBUTES, kShareAll,
                                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (Opened == INVALID_HANDLE_VALUE) {
    const DWORD Error = GetLastError();
    if (Error == ERROR_FILE_NOT_FOUND) return TFound::Moved;
    Failed(Error);
    return TFound::Failed;
  }
  const TFileHandle File = Held(Opened);
  BY_HANDLE_FILE_INFORMATION Info{};
  if (!Identify(Opened, Info)) return TFound::Failed;
  return Info.dwVolumeSerialNumber == New.Device && Join(Info.nFileIndexHigh, Info.nFileIndexLow) == New.Identity
             ? TFound::Found
             : TFound::Moved;
}

// ReplaceFile gives the new content the file's access control list; Windows
// has no group to keep, and a new file's owner is whoever makes it.
TOwnership CopyOwnership(const TFileSnapshot&, const TNewFile&) { return TOwnership::Kept; }

bool CopyAttributes(const TFileSnapshot& Original, const TNewFile& New) {
  // ReplaceFile keeps neither hidden nor system (Windows does not list them among
  // what it keeps, and Wine drops them): the new file gets them before the swap.
  BY_HANDLE_FILE_INFORMATION Now{};
  if (!Identify(Native(New.File), Now)) return false;
  const DWORD Want = (Now.dwFileAttributes & ~(kKeptAttributes | DWORD{FILE_ATTRIBUTE_NORMAL})) |
                     (Original.Info.Mode & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  if (Want == Now.dwFileAttributes) return true;
  FILE_BASIC_INFO Basic{};  // times left at zero: unchanged
  Basic.FileAttributes = Want;
  return Win32Sys().SetFileInformation(Native(New.File), FileBasicInfo, &Basic, sizeof Basic) || Failed();
}

// Windows has no permission bits; the read-only attribute is refused before.
bool SetMode(const TFileSnapshot&, const TNewFile&) { return true; }

bool WriteSome(const TFileHandle& File, const char* Bytes, std::size_t Size, std::size_t& Written) {
  DWORD Done = 0;
  if (!Win32Sys().WriteFile(Native(File), Bytes, static_cast<DWORD>(std::min<std::size_t>(Size, 1u << 30)), &Done))
    return Failed();
  if (Done == 0) return Failed(ERROR_DISK_FULL);  // a write that makes no progress would loop forever
  Written = Done;
  return true;
}

// Windows has no call that starts a flush without waiting for it.
bool StartFlush(const TFileHandle&) { return true; }

bool Flush(const TFileHandle& File) { return Win32Sys().FlushFileBuffers(Native(File)) || Failed(); }

// The new file has had its name since it was made.
bool GiveName(const TFileSnapshot&, TNewFile&) { return true; }

void RemoveLeftovers(const TFileSnapshot& Snapshot, const std::string& Stem) {
  for (int Number = 1; Number <= kMaxTemporaries; ++Number) {
    const std::string Name = Stem + std::to_string(Number);
    if (!Exists(FolderOf(Snapshot) + Name)) return;
    RemoveIfStale(Snapshot, Name);
  }
}

TSwap Swap(const TFileSnapshot& Snapshot, TNewFile& New, std::string& OldName, std::error_code& Undo) {
  // ReplaceFile takes names: they must still lead into the folder held open.
  std::string Current;
  if (!FolderName(Snapshot.Folder, Current)) return TSwap::Failed;
  if (Current != FolderOf(Snapshot)) {
    Failed(ERROR_PATH_NOT_FOUND);
    return TSwap::Failed;
  }
  std::string Backup;
  for (int Number = 1; Number <= kMaxTemporaries && Backup.empty(); ++Number) {
    const std::string Name = New.Stem + std::to_string(Number);
    if (Name != New.Name && !Exists(Current + Name)) Backup = Name;
  }
  if (Backup.empty()) {
    Failed(ERROR_FILE_EXISTS);
    return TSwap::Failed;
  }
  // With a backup name ReplaceFile never leaves the file missing for good: on
  // the one failure where the original is already renamed, it is put back.
  if (Retrying([&] { return Win32Sys().ReplaceFile(Snapshot.Path, Current + New.Name, Current + Backup); })) {
    OldName = std::move(Backup);
    New.Name.clear();
    return TSwap::Swapped;
  }
  const DWORD Error = LastCode;
  // Where the table is now is told by the file under the backup name, never
  // by whether its own name leads to a file: a name that differs from it
  // only in case (in a folder shared with a system that tells case apart)
  // answers to its name as well.
  TFileHandle Table;
  if (OpenIfSame(Current + Backup, Snapshot.Info, DELETE, Table)) {
    // Back under its own name, never over another file.
    if (!RenameHeld(Table, Snapshot.Path)) {
      Undo = LastError();
      OldName = std::move(Backup);
      Failed(Error);
      return TSwap::Stranded;
    }
  }
  Failed(Error);
  return TSwap::Failed;
}

// ReplaceFile may give the backup other attributes and times than the original had.
bool SwapKeepsIdentity() { return false; }

bool SwapBack(const TFileSnapshot& Snapshot, const std::string& OldName) {
  return Retrying([&] { return Win32Sys().ReplaceFile(Snapshot.Path, FolderOf(Snapshot) + OldName, std::string()); });
}

bool MoveOver(const TFileSnapshot& Snapshot, const TNewFile& New) {
  return Retrying([&] { return Win32Sys().MoveFile(FolderOf(Snapshot) + New.Name, Snapshot.Path); });
}

bool ReadyToCreate(TFileSnapshot& Place) {
  std::string Folder;
  if (!FolderName(Place.Folder, Folder)) return false;
  Place.Path = Folder + Place.Name;
  return true;
}

// Windows keeps another user's files by their access lists, not by a sticky folder.
bool IsAnotherUsersInSharedFolder(const TFileSnapshot&) { return false; }

bool PlaceNew(const TFileSnapshot& Place, TNewFile& New) {
  if (!Retrying([&] { return Win32Sys().MoveFileNoReplace(FolderOf(Place) + New.Name, Place.Path); })) return false;
  New.Name.clear();
  return true;
}

bool OpenName(const TFileSnapshot& Snapshot, const std::string& Name, TFileHandle& File) {
  HANDLE Opened = INVALID_HANDLE_VALUE;
  if (!Retrying([&] {
        Opened = Win32Sys().CreateFile(FolderOf(Snapshot) + Name, GENERIC_READ, kShareAll, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT);
        return Opened != INVALID_HANDLE_VALUE;
      }))
    return false;
  File = Held(Opened);
  return true;
}

bool Remove(const TFileSnapshot& Snapshot, const std::string& Name) {
  return Retrying(
      [&] { return Win32Sys().DeleteFile(FolderOf(Snapshot) + Name) || GetLastError() == ERROR_FILE_NOT_FOUND; });
}

bool CreateScratch(TFileHandle& File) {
  std::string Folder;
  if (!Win32Sys().TempFolder(Folder)) return Failed();
  // Deleted by the system when its last handle closes, the program's end included.
  const unsigned long long Mark = (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^ ::GetTickCount64();
  for (unsigned Try = 0; Try < kMaxTemporaries; ++Try) {
    const HANDLE Created =
        Win32Sys().CreateFile(Folder + "asm2rom-" + std::to_string(Mark + Try) + ".tmp", GENERIC_READ | GENERIC_WRITE,
                              0, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (Created != INVALID_HANDLE_VALUE) {
      File = Held(Created);
      return true;
    }
    const DWORD Error = GetLastError();
    if (Error != ERROR_FILE_EXISTS && Error != ERROR_ALREADY_EXISTS) return Failed(Error);
  }
  return Failed(ERROR_FILE_EXISTS);
}

bool Rewind(const TFileHandle& File) { return Win32Sys().Seek(Native(File), 0) || Failed(); }

bool FlushFolder(const TFileSnapshot& Snapshot) {
  // A flush through a folder's handle writes the folder's entries, and those
  // of the folders above it, to stable storage (Microsoft's file system
  // algorithms, "Server Requests Flushing Cached Data"). It needs the right to
  // add files, which OpenFolder asked for where it was granted.
  return Win32Sys().FlushFileBuffers(Native(Snapshot.Folder)) || Failed();
}

// A Windows program is not ended by signals; there is nothing to hold.
TSignalGuard::TSignalGuard() = default;
TSignalGuard::~TSignalGuard() = default;

// Windows has no file-size limit of a process.
std::uint64_t LiftFileSizeLimit() { return 0; }
void RestoreFileSizeLimit() {}

}  // namespace file_primitives
