#pragma once

// Reading a file and replacing its content without ever losing it. The
// policy (what is refused, in which order, in which words) is written once,
// in SafeFile.cpp; each platform gives the primitives under it.

#include "ConversionError.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// An open file of the platform's own kind, closed when it goes.
class TFileHandle {
public:
  TFileHandle() = default;
  explicit TFileHandle(std::intptr_t Native) : Native_(Native) {}
  ~TFileHandle();
  TFileHandle(TFileHandle&& Other) noexcept : Native_(Other.Release()) {}
  TFileHandle& operator=(TFileHandle&& Other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  bool Valid() const { return Native_ != -1; }
  std::intptr_t Native() const { return Native_; }
  std::intptr_t Release() {
    const std::intptr_t Native = Native_;
    Native_ = -1;
    return Native;
  }
  // Closes it now; false (the reason in LastFailure()) when the system reports an error.
  bool Close();

private:
  std::intptr_t Native_ = -1;
};

enum class TFileKind { Regular, Folder, Other };

// What the system says of a file.
struct TFileInfo {
  TFileKind Kind = TFileKind::Other;
  std::uint64_t Device = 0;
  std::uint64_t Identity = 0;  // inode or file index
  std::uint64_t Size = 0;
  std::int64_t ModifiedNs = 0;
  std::uint32_t Mode = 0;  // permission and set-ID bits (POSIX) or attributes (Windows)
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
  std::uint64_t LinkCount = 1;  // hard links to it
  bool ReadOnly = false;        // no one is meant to write it
  bool AppendOnly = false;      // the system lets it only grow, or not change at all
};

// The file as it was read, kept open (and, where the system can, locked
// against another instance of this program) until it is replaced.
struct TFileSnapshot {
  std::string Path;  // the file's own full name, symbolic links resolved
  TFileInfo Info;
  TFileHandle File;
  std::uint64_t BytesRead = 0;
  std::uint64_t Digest = 0;  // of the bytes read, to tell an edit that keeps size and time
};

// Receives the file's bytes in order; returns false once it needs no more.
using TChunkSink = std::function<bool(std::string_view)>;

// Opens FileName (the system following symbolic links), refuses anything but
// a regular file without blocking on it, waits for another instance of this
// program that is converting the same file, feeds the bytes to Sink until it
// has enough or the file ends. Throws EConversionError.
TFileSnapshot ReadReplaceableFile(const std::string& FileName, const TChunkSink& Sink);

// Puts Content in place of the file read as Snapshot: written in full and
// flushed beside it with its metadata, swapped in, and swapped back when the
// file turns out to have changed since it was read. Refuses a file that is
// read-only, that the user may not write, that has more than one hard link,
// or that the system keeps from changing. Throws EConversionError: the
// message says whether the file was left untouched, and names anything left.
void ReplaceFileContent(const std::string& FileName, TFileSnapshot& Snapshot, std::string_view Content);

// For failures outside the file layer: "Cannot <Action> "<FileName>": <Reason>.
// The file was left untouched."
[[noreturn]] void ThrowUnchanged(const std::string& Action, const std::string& FileName,
                                 const std::string& Reason);
