#pragma once

// What each platform provides under the safe replace: small steps that make
// the native calls and report failure, with no policy and no wording. Each
// returns false on failure and leaves the system's reason in LastFailure().
// posix/PosixFile.cpp and win32/Win32File.cpp fill this in.

#include "SafeFile.h"

#include <cstddef>
#include <string>

namespace file_primitives {

// The system's reason for the last failed step, in words.
std::string LastFailure();

// Closes a handle of the platform's kind (TFileHandle's one native call).
bool CloseNative(std::intptr_t Native);

// Opens Name for reading, the system following symbolic links, without
// blocking on a FIFO or device and retrying a short sharing conflict.
bool OpenToRead(const std::string& Name, TFileHandle& File);
// Whether Name is something that cannot be opened as a file (a socket).
bool IsUnopenableSpecial(const std::string& Name);
bool Examine(const TFileHandle& File, TFileInfo& Info);
// The open file's own full name, links resolved.
bool OwnName(const TFileHandle& File, const std::string& Name, std::string& Path);
// Got is 0 at the end of the file.
bool ReadSome(const TFileHandle& File, char* Buffer, std::size_t Size, std::size_t& Got);

enum class TLock { Locked, Busy, NotSupported };
// Takes this program's lock on the open file, waiting a short while for another holder.
TLock Lock(const TFileHandle& File);
// Whether this platform's commit needs the read handle closed first (then it is closed after reading).
bool MustCloseBeforeCommit();

// Whether the user may write Path; false (with a reason) when not.
bool MayWrite(const std::string& Path);
// Whether the folder that holds Path lets names be removed and replaced.
bool FolderAllowsReplace(const std::string& Path);

// The new content's file, beside the target. Name stays empty while the
// system keeps it nameless (a killed run then leaves nothing behind).
struct TNewFile {
  TFileHandle File;
  std::string Name;
  std::string Stem;  // folder and hidden base name; a unique ending is added
};
bool CreateBeside(const std::string& Stem, TNewFile& New);
// Gives New the owner, group, access control list and extended attributes of
// the original; a call that would change nothing is not made.
bool CopyOwnership(const TFileSnapshot& Original, const TNewFile& New);
bool CopyAttributes(const TFileSnapshot& Original, const TNewFile& New);
// Permission bits, set-ID bits included: set after the write, which clears them.
bool SetMode(const TFileSnapshot& Original, const TNewFile& New);
bool WriteSome(const TFileHandle& File, const char* Bytes, std::size_t Size, std::size_t& Written);
bool Flush(const TFileHandle& File);

// Gives a nameless new file its unique name beside the target.
bool GiveName(TNewFile& New);
enum class TSwap { Swapped, NotSupported, Failed };
// Puts New in place of Target in one step, keeping the old file as OldName;
// New's name is then cleared.
TSwap Swap(TNewFile& New, const std::string& Target, std::string& OldName);
// Whether the old file keeps its identity, mode and times under OldName.
bool SwapKeepsIdentity();
// Undoes a swap: the old file is back under Target, the new one is gone or left as OldName.
bool SwapBack(const std::string& Target, const std::string& OldName);
// Replaces Target by New by a rename, where the system cannot swap.
bool MoveOver(const TNewFile& New, const std::string& Target);
bool Remove(const std::string& Name);
// Makes the rename itself durable.
bool FlushFolder(const std::string& Target);

// Holds the signals that end a program while the replace is in progress, and
// keeps an oversized write an error instead of a kill; lets them go after.
class TSignalGuard {
public:
  TSignalGuard();
  ~TSignalGuard();
  TSignalGuard(const TSignalGuard&) = delete;
  TSignalGuard& operator=(const TSignalGuard&) = delete;
};

}  // namespace file_primitives
