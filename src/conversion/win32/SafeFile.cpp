/*
 * Reads a disk file in chunks while recording what identifies it, and later swaps new content into
 * its place through a temporary file in the same folder. ReadReplaceableFile comes first: its
 * snapshot gives ReplaceFileContent the resolved path, the attributes and link count to check, and
 * the state to compare again just before the swap. The new bytes are written, flushed and closed
 * before the original is touched, and the original stays under a backup name until the swap has
 * succeeded. Failures leave as exceptions, while guard objects close the handles and delete the
 * temporary file.
 */
#include "ImageConversion.h"
#include "SafeFile.h"

#include "win32/Win32Sys.h"

#include <random>
#include <utility>
#include <vector>

namespace {

// The read size doubles after each chunk the sink accepts: 16 KiB, 32 KiB and so on, so the ninth
// read is the first to ask for 4 MiB, and later ones stay there.
constexpr DWORD kFirstReadChunk = 16 << 10;
constexpr DWORD kMaxReadChunk = 4 << 20;
// Keeps the temporary name within the 255 characters that NTFS allows for one name: a dot, 200 of
// the base, a dot, 16 digits and ".tmp" make 222.
constexpr std::size_t kMaxBaseInTempName = 200;

// A scanner or sync client may hold the file for a moment; waiting up to
// about three seconds rides that out without hanging on a file kept open.
constexpr int kSharingRetries = 30;
constexpr DWORD kSharingPauseMs = 100;

std::string Reason(DWORD Error) {
  char* Text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // Text, hence the cast and the LocalFree below.
  const DWORD Length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, Error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&Text), 0,
                     nullptr);
  std::string Result = Length ? std::string(Text, Length) : "system error " + std::to_string(Error);
  if (Text) LocalFree(Text);
  // System messages end in a period and a line break; callers put the reason inside sentences of
  // their own.
  while (!Result.empty() && (Result.back() == '\n' || Result.back() == '\r' || Result.back() == '.' ||
                             Result.back() == ' '))
    Result.pop_back();
  return Result;
}
// Must run before another system call can overwrite the error. As an argument of a throwing call
// it is evaluated before unwinding closes handles or deletes files.
std::string LastReason() { return Reason(GetLastError()); }

bool IsSharingError(DWORD Error) { return Error == ERROR_SHARING_VIOLATION || Error == ERROR_LOCK_VIOLATION; }

class THandle {
public:
  THandle(TWin32Sys& Sys, HANDLE Handle) : Sys_(Sys), Handle_(Handle) {}
  ~THandle() {
    if (Valid()) Sys_.CloseHandle(Handle_);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  // CreateFile reports failure with INVALID_HANDLE_VALUE, not null, so both count as no handle.
  bool Valid() const { return Handle_ != INVALID_HANDLE_VALUE && Handle_ != nullptr; }
  HANDLE Get() const { return Handle_; }
  // The member is emptied before the result is known, so the destructor does not close the handle
  // a second time, even when this close fails.
  BOOL Close() { return Sys_.CloseHandle(std::exchange(Handle_, INVALID_HANDLE_VALUE)); }

private:
  TWin32Sys& Sys_;
  HANDLE Handle_;
};

// Removes a file of ours on the way out of a failure.
class TOwnFile {
public:
  TOwnFile(TWin32Sys& Sys, std::string Name) : Sys_(Sys), Name_(std::move(Name)) {}
  ~TOwnFile() {
    if (!Name_.empty()) Sys_.DeleteFile(Name_);
  }
  TOwnFile(const TOwnFile&) = delete;
  TOwnFile& operator=(const TOwnFile&) = delete;
  const std::string& Name() const { return Name_; }
  // Gives up the duty to delete: an empty name makes the destructor do nothing.
  void Keep() { Name_.clear(); }

private:
  TWin32Sys& Sys_;
  std::string Name_;
};

// Opens up to 31 times with 30 pauses between. An invalid result leaves the last error of the
// final attempt for the caller to report.
HANDLE OpenRetrying(TWin32Sys& Sys, const std::string& Name, DWORD Access, DWORD Share, DWORD Disposition,
                    DWORD Flags) {
  for (int Try = 0;; ++Try) {
    HANDLE File = Sys.CreateFile(Name, Access, Share, Disposition, Flags);
    if (File != INVALID_HANDLE_VALUE || !IsSharingError(GetLastError()) || Try == kSharingRetries) return File;
    Sys.Sleep(kSharingPauseMs);
  }
}

std::string Unique() {
  static std::mt19937_64 Random(std::random_device{}() ^ GetTickCount64());
  char Text[17];
  // unsigned long has 32 bits on Windows, so each half prints exactly eight digits, and 16 digits
  // with the terminating zero fill Text.
  wsprintfA(Text, "%08lx%08lx", static_cast<unsigned long>(Random()), static_cast<unsigned long>(Random()));
  return Text;
}

// High is widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and
// Low 0 give 4294967296.
std::uint64_t Join(DWORD High, DWORD Low) { return (static_cast<std::uint64_t>(High) << 32) | Low; }

void Fill(TFileSnapshot& Snapshot, const BY_HANDLE_FILE_INFORMATION& Info) {
  // A file index is unique only within its volume, so the serial number belongs to the identity
  // too.
  Snapshot.Device = Info.dwVolumeSerialNumber;
  Snapshot.Identity = Join(Info.nFileIndexHigh, Info.nFileIndexLow);
  Snapshot.Size = Join(Info.nFileSizeHigh, Info.nFileSizeLow);
  Snapshot.ModifiedNs =
      static_cast<std::int64_t>(Join(Info.ftLastWriteTime.dwHighDateTime, Info.ftLastWriteTime.dwLowDateTime)) * 100;
  Snapshot.Mode = Info.dwFileAttributes;
  Snapshot.LinkCount = Info.nNumberOfLinks;
}

bool WriteAll(TWin32Sys& Sys, HANDLE File, std::string_view Content) {
  while (!Content.empty()) {
    // WriteFile takes a 32-bit size; capping each call at 1 GiB keeps a larger content from being
    // truncated by the cast.
    const DWORD Size = static_cast<DWORD>(std::min<std::size_t>(Content.size(), 1u << 30));
    DWORD Written = 0;
    if (!Sys.WriteFile(File, Content.data(), Size, &Written)) return false;
    if (Written == 0) {
      SetLastError(ERROR_DISK_FULL);  // a write that makes no progress would loop forever
      return false;
    }
    Content.remove_prefix(Written);
  }
  return true;
}

}  // namespace

// Sink may return false to stop early, and the snapshot is still returned. The file information is
// taken before the first read, so a later change can show up in the comparison before the swap.
TFileSnapshot ReadReplaceableFile(const std::string& FileName, const TChunkSink& Sink) {
  TWin32Sys& Sys = Win32Sys();
  // Backup semantics let a folder be opened too, so that it can be named as such.
  THandle File(Sys, OpenRetrying(Sys, FileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!File.Valid()) ThrowUnchanged("open", FileName, LastReason());

  BY_HANDLE_FILE_INFORMATION Info{};
  if (!Sys.GetFileInformation(File.Get(), &Info)) ThrowUnchanged("examine", FileName, LastReason());
  if (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ThrowUnchanged("convert", FileName, "it is a folder, not a file");
  if (Sys.GetFileType(File.Get()) != FILE_TYPE_DISK) ThrowUnchanged("convert", FileName, "it is not a regular file");

  TFileSnapshot Snapshot;
  // The path comes from the open handle, so a symbolic link is resolved and the replacement later
  // lands on its target, not on the link.
  if (!Sys.FinalPathName(File.Get(), Snapshot.Path)) ThrowUnchanged("examine", FileName, LastReason());
  Fill(Snapshot, Info);

  std::vector<char> Buffer(kFirstReadChunk);
  for (;;) {
    DWORD Got = 0;
    if (!Sys.ReadFile(File.Get(), Buffer.data(), static_cast<DWORD>(Buffer.size()), &Got))
      ThrowUnchanged("read", FileName, LastReason());
    // Success with zero bytes marks the end of the file; an empty file therefore never reaches
    // Sink.
    if (Got == 0) break;
    // The view points into Buffer, which the next read overwrites, so Sink must copy what it wants
    // to keep.
    if (!Sink(std::string_view(Buffer.data(), Got))) break;
    if (Buffer.size() < kMaxReadChunk) Buffer.resize(Buffer.size() * 2);
  }
  if (!File.Close()) ThrowUnchanged("close", FileName, LastReason());
  return Snapshot;
}

void ReplaceFileContent(const std::string& FileName, const TFileSnapshot& Snapshot, std::string_view Content) {
  TWin32Sys& Sys = Win32Sys();
  if (Snapshot.Mode & FILE_ATTRIBUTE_READONLY) ThrowUnchanged("convert", FileName, "it is read-only");
  if (Snapshot.LinkCount > 1)
    ThrowUnchanged("convert", FileName,
                   "it has " + std::to_string(Snapshot.LinkCount) +
                       " hard links, and rewriting it under one name would split it from the others");

  // For C:\img\a.h the stem is C:\img\.a.h. followed by 16 digits. Staying in the same folder
  // keeps the files on one volume, as ReplaceFile requires.
  const std::size_t Slash = Snapshot.Path.find_last_of("\\/");
  const std::string Folder = Slash == std::string::npos ? std::string(".") : Snapshot.Path.substr(0, Slash);
  const std::string Base = Snapshot.Path.substr(Slash == std::string::npos ? 0 : Slash + 1).substr(0, kMaxBaseInTempName);
  const std::string Stem = Folder + "\\." + Base + "." + Unique();

  HANDLE Created = Sys.CreateFile(Stem + ".tmp", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  // The deleting guard is made only after this check: CREATE_NEW also fails when the name is
  // taken, and that file would not be ours to delete.
  if (Created == INVALID_HANDLE_VALUE) ThrowUnchanged("create a temporary file beside", FileName, LastReason());
  // Declared first so that it goes last: a file still open cannot be deleted.
  TOwnFile TempName(Sys, Stem + ".tmp");
  THandle Temp(Sys, Created);

  if (!WriteAll(Sys, Temp.Get(), Content)) ThrowUnchanged("write the new content of", FileName, LastReason());
  if (!Sys.FlushFileBuffers(Temp.Get())) ThrowUnchanged("flush the new content of", FileName, LastReason());
  // Temp was opened without sharing, so ReplaceFile could not open the file while this handle
  // lives.
  if (!Temp.Close()) ThrowUnchanged("close the new content of", FileName, LastReason());

  {
    // Access 0 asks for the file's information only, and the block closes the handle again before
    // the swap.
    THandle Now(Sys, OpenRetrying(Sys, Snapshot.Path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  OPEN_EXISTING, 0));
    BY_HANDLE_FILE_INFORMATION Info{};
    if (!Now.Valid() || !Sys.GetFileInformation(Now.Get(), &Info)) ThrowUnchanged("examine", FileName, LastReason());
    TFileSnapshot Current;
    Fill(Current, Info);
    if (!SameFile(Snapshot, Current))
      ThrowUnchanged("replace", FileName, "it was changed by another program while it was being converted");
  }

  // ReplaceFile keeps the file's attributes and security settings. With a
  // backup name it never leaves the file missing: on the failure where the
  // original is already renamed to the backup, it is renamed back below.
  const std::string Backup = Stem + ".bak";
  for (int Try = 0;; ++Try) {
    if (Sys.ReplaceFile(Snapshot.Path, TempName.Name(), Backup)) break;
    // Saved at once, because the calls below overwrite the last error.
    const DWORD Error = GetLastError();
    if (IsSharingError(Error) && Try < kSharingRetries) {
      Sys.Sleep(kSharingPauseMs);
      continue;
    }
    // The backup is moved back only if the original name is gone and the backup exists. When that
    // move works, control falls through to the ordinary "unchanged" failure below.
    if (Sys.GetFileAttributes(Snapshot.Path) == INVALID_FILE_ATTRIBUTES &&
        Sys.GetFileAttributes(Backup) != INVALID_FILE_ATTRIBUTES && !Sys.MoveFile(Backup, Snapshot.Path)) {
      TempName.Keep();  // the original content is safe in the backup; say where
      throw EConversionError("Cannot replace \"" + FileName + "\": " + Reason(Error) +
                             ". Its original content is in \"" + Backup + "\" and could not be put back: " +
                             LastReason() + ".");
    }
    ThrowUnchanged("replace", FileName,
                   IsSharingError(Error) ? Reason(Error) + " (another program keeps it open)" : Reason(Error));
  }
  // The swap has used up the temporary name, so nothing is left there to delete.
  TempName.Keep();
  // The new content is already in place here, so a failure must not be reported as an unchanged
  // file.
  for (int Try = 0; !Sys.DeleteFile(Backup); ++Try) {
    if (Try == kSharingRetries)
      throw EConversionError("The content of \"" + FileName + "\" was replaced, but its previous content is left in \"" +
                             Backup + "\": " + LastReason() + ".");
    Sys.Sleep(kSharingPauseMs);
  }
}
