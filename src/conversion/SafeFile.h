#pragma once

// Reading a file and replacing its content without ever losing it.
// One implementation per platform; the conversion sees only this.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// What the file was when it was read; checked again just before replacing it.
struct TFileSnapshot {
  std::string Path;  // the file itself, symbolic links resolved
  std::uint64_t Device = 0;
  std::uint64_t Identity = 0;  // inode or file index
  std::uint64_t Size = 0;
  std::int64_t ModifiedNs = 0;
  std::uint32_t Mode = 0;  // permission bits (POSIX) or attributes (Windows)
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
  std::uint64_t LinkCount = 1;  // hard links to it
};

// Receives the file's bytes in order; returns false once it needs no more.
using TChunkSink = std::function<bool(std::string_view)>;

// Opens FileName (following symbolic links), refuses anything but a regular
// file without blocking on it, feeds its bytes to Sink until Sink has enough
// or the file ends, and closes it. Throws EConversionError.
TFileSnapshot ReadReplaceableFile(const std::string& FileName, const TChunkSink& Sink);

// Puts Content in place of the file read as Snapshot, through a temporary
// file beside it that is flushed and then renamed over it. Refuses a file
// that is read-only, that the user may not write, that has more than one
// hard link or that changed since it was read. Throws
// EConversionError: before the rename the file is unchanged and no other file
// is left; after it the message says the content may not be on disk yet.
void ReplaceFileContent(const std::string& FileName, const TFileSnapshot& Snapshot,
                        std::string_view Content);

// Whether B is still the file that A describes: same file, size and modification time.
bool SameFile(const TFileSnapshot& A, const TFileSnapshot& B);

// Messages for the failures above, so that every platform words them alike.
[[noreturn]] void ThrowUnchanged(const std::string& Action, const std::string& FileName,
                                 const std::string& Reason);
[[noreturn]] void ThrowReplacedNotFlushed(const std::string& FileName, const std::string& Reason);
