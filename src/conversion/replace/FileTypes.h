#pragma once

// The files the safe replace works on: an open handle, what the system says
// of a file, and a file as it was read. Shared by the policy (SafeFile.h) and
// the primitives under it (FilePrimitives.h).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// How long a conversion waits for another program's lock on the file before
// it reports the file as locked (instances of this program hold it for
// milliseconds).
inline constexpr int kLockWaitSeconds = 10;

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
  std::uint64_t Device = 0;    // 0 where the system cannot tell: Identity alone then tells the file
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
// against another instance of this program) until it is replaced, with the
// folder that holds it, also kept open: every later step works in that folder.
struct TFileSnapshot {
  TFileHandle Folder;
  std::string Name;  // the file's own name in Folder, symbolic links resolved
  std::string Path;  // where the platform needs one (Windows): Folder's full name and Name
  TFileInfo Info;
  TFileHandle File;
  std::uint64_t BytesRead = 0;
  std::uint64_t Digest = 0;  // of the bytes read, to tell an edit that keeps size and time
};

// Receives the file's bytes in order; returns false once it needs no more.
using TChunkSink = std::function<bool(std::string_view)>;
