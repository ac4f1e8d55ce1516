#pragma once

// What each platform provides under the safe replace: small steps that make
// the native calls, with no policy and no wording. Each returns false (or a
// failing value) and leaves the system's code in LastError().
// Every step after the first works inside the folder the first one opened:
// names are names in that folder, never full paths looked up again.
// linux/LinuxFile.cpp and win32/Win32File.cpp fill this in.

#include "FileTypes.h"

#include <cstddef>
#include <string>
#include <system_error>

namespace file_primitives {

// The system's code for the last failed step.
std::error_code LastError();
// Whether the last failed step found no file of that name.
bool LastFailureIsMissing();

// Closes a handle of the platform's kind (TFileHandle's one native call).
bool CloseNative(std::intptr_t Native);

// Opens the folder that FileName names its file in, and gives the file's name in it.
bool OpenFolderOf(const std::string& FileName, TFileHandle& Folder, std::string& Name);
// Opens Name in Folder for reading, the system following a symbolic link,
// retrying a short sharing conflict; a FIFO or device is not opened (the
// open fails, and IsUnopenableSpecial tells why).
bool OpenInFolder(const TFileHandle& Folder, const std::string& Name, TFileHandle& File);
// Whether Name in Folder is something that is not opened as a file (a FIFO, a socket, a device).
bool IsUnopenableSpecial(const TFileHandle& Folder, const std::string& Name);
bool Examine(const TFileHandle& File, TFileInfo& Info);
// Where Examine cannot tell: the kind and identity alone of a file on disk
// (Device 0 where the system does not know its volume), the rest left as it is.
bool ExamineIdentity(const TFileHandle& File, TFileInfo& Info);

enum class TFound { Found, Moved, Failed };
// Makes Snapshot.Folder and Snapshot.Name the folder and name that hold the
// open file itself (a symbolic link's target's, for a link); Moved when no
// name leads to it any more.
TFound FindOwnName(TFileSnapshot& Snapshot);

// Got is 0 at the end of the file.
bool ReadSome(const TFileHandle& File, char* Buffer, std::size_t Size, std::size_t& Got);

enum class TLock { Locked, LockedAfterWait, Busy, NotSupported };
// Takes this program's lock on the open file, waiting a short while for
// another holder (not at all unless Wait); LockedAfterWait when it had to wait.
TLock Lock(const TFileHandle& File, bool Wait);
// Whether this platform's commit needs the read handle closed first (then it is closed after reading).
bool MustCloseBeforeCommit();

// Whether the user may write the file.
bool MayWrite(const TFileSnapshot& Snapshot);
// Whether the folder lets names in it be removed and replaced; false when it cannot tell.
bool FolderAllowsReplace(const TFileSnapshot& Snapshot, bool& Allows);

// The new content's file, beside the target. Name (a name in the folder)
// stays empty while the system keeps it nameless (a killed run then leaves
// nothing behind).
struct TNewFile {
  TFileHandle File;
  // Where the system has locks, a second handle on the same open file that
  // keeps this program's lock on it (closing File does not end that lock):
  // no other instance's sweep removes it while it waits for its commit.
  TFileHandle Hold;
  std::string Name;
  std::string Stem;      // the program's hidden name for the file; a number (or an unpredictable mark) is added
  unsigned Mode = 0600;  // permission bits it is made with (the user's mask applies)
  std::uint64_t Device = 0, Identity = 0;  // the file itself, to tell it from another under its name
  std::uint32_t Owner = 0, Group = 0;      // as it was made
};
// Creates New beside the file, held and identified. Fails with the system's
// "exists" code only when every name the program may use is taken.
bool CreateBeside(const TFileSnapshot& Snapshot, TNewFile& New);
// Found when New.Name in the folder is still the very file New holds; Moved
// when it is missing or another file.
TFound NamesNew(const TFileSnapshot& Snapshot, const TNewFile& New);
enum class TOwnership { Kept, GroupNotKept, Failed };
// Gives New the owner and group of the original; a call that would change
// nothing is not made. GroupNotKept: the user may not give it that group.
TOwnership CopyOwnership(const TFileSnapshot& Original, const TNewFile& New);
// The access control list, extended attributes, and (Windows) file attributes.
bool CopyAttributes(const TFileSnapshot& Original, const TNewFile& New);
// Permission bits, set-ID bits included: set after the write, which clears them.
bool SetMode(const TFileSnapshot& Original, const TNewFile& New);
bool WriteSome(const TFileHandle& File, const char* Bytes, std::size_t Size, std::size_t& Written);
// Starts writing File's data to disk without waiting for it (Flush waits).
bool StartFlush(const TFileHandle& File);
bool Flush(const TFileHandle& File);

// Gives a nameless new file its name beside the target.
bool GiveName(const TFileSnapshot& Snapshot, TNewFile& New);
// Removes what a killed run of this program left beside the file: its own
// names only, and only those that no running instance holds.
void RemoveLeftovers(const TFileSnapshot& Snapshot, const std::string& Stem);
// Stranded: the swap failed once the file had left its name for OldName, and
// it could not be put back (Undo says why); LastError() says why the swap failed.
enum class TSwap { Swapped, NotSupported, Failed, Stranded };
// Puts New in place of the file in one step, keeping the old file as OldName;
// New's name is then cleared.
TSwap Swap(const TFileSnapshot& Snapshot, TNewFile& New, std::string& OldName, std::error_code& Undo);
// Whether the old file keeps its identity, mode and times under OldName.
bool SwapKeepsIdentity();
// Undoes a swap: the old file is back under its name, the new one is gone or left as OldName.
bool SwapBack(const TFileSnapshot& Snapshot, const std::string& OldName);
// Replaces the file by New by a rename, where the system cannot swap.
bool MoveOver(const TFileSnapshot& Snapshot, const TNewFile& New);
// Makes ready what the platform needs to create a file of Place's name in
// Place's folder (Windows: its full name).
bool ReadyToCreate(TFileSnapshot& Place);
// Whether Place's name, a symbolic link not followed, belongs to another user
// than this program's and than the folder's owner in a folder that anyone may
// write and only owners may remove from (/tmp): false where it does not, or
// where the platform has no such folders.
bool IsAnotherUsersInSharedFolder(const TFileSnapshot& Place);
// Gives New the snapshot's name where nothing has it yet; fails where something does.
bool PlaceNew(const TFileSnapshot& Place, TNewFile& New);
// Opens Name in the folder for reading, not following a link.
bool OpenName(const TFileSnapshot& Snapshot, const std::string& Name, TFileHandle& File);
bool Remove(const TFileSnapshot& Snapshot, const std::string& Name);
// Makes the rename itself durable.
bool FlushFolder(const TFileSnapshot& Snapshot);

// Creates a file of the program's own in the system's folder for temporary
// files (TMPDIR, else /tmp; Windows: its temporary folder), open to write and
// read back, that no name leads to once it is made and that is gone when it
// is closed or the program ends.
bool CreateScratch(TFileHandle& File);
// Makes the next read of File start at its first byte.
bool Rewind(const TFileHandle& File);

// Holds the signals that end a program while the replace is in progress, and
// keeps an oversized write an error instead of a kill; lets them go after.
// Where LiftFileSizeLimit lifted the user's file-size limit, it is the user's
// again while a guard holds: the user's files are written then.
class TSignalGuard {
public:
  TSignalGuard();
  ~TSignalGuard();
  TSignalGuard(const TSignalGuard&) = delete;
  TSignalGuard& operator=(const TSignalGuard&) = delete;
};

// Lifts the file-size limit (ulimit -f) as far as the process may, for the
// program's own parts (its desktop module, a window's buffers): the limit
// governs the user's files, which a TSignalGuard gives it back for. Returns
// the user's limit in bytes, 0 when there is none. (Each copy of this layer,
// the program's and its desktop module's, keeps the limits of its own.)
std::uint64_t LiftFileSizeLimit();
// Gives the process the limit that LiftFileSizeLimit lifted back.
void RestoreFileSizeLimit();

}  // namespace file_primitives
