#include "SafeFile.h"

#include "posix/PosixSys.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A table fits the first read; megabyte lines get fewer, larger reads. Reading
// more than the table needs costs time on a large file, so start small.
constexpr std::size_t kFirstReadChunk = 16 << 10;
constexpr std::size_t kMaxReadChunk = 4 << 20;

// Keeps the temporary name within NAME_MAX whatever the file's own length.
constexpr std::size_t kMaxBaseInTempName = 200;

std::string Reason(int Error) { return std::generic_category().message(Error); }
std::string LastReason() { return Reason(errno); }

// All of the snapshot but its path.
TFileSnapshot SnapshotOf(const struct stat& Info) {
  TFileSnapshot Snapshot;
  Snapshot.Device = Info.st_dev;
  Snapshot.Identity = Info.st_ino;
  Snapshot.Size = static_cast<std::uint64_t>(Info.st_size);
  Snapshot.ModifiedNs = static_cast<std::int64_t>(Info.st_mtim.tv_sec) * 1'000'000'000 + Info.st_mtim.tv_nsec;
  Snapshot.Mode = Info.st_mode & 07777;
  Snapshot.Owner = Info.st_uid;
  Snapshot.Group = Info.st_gid;
  Snapshot.LinkCount = Info.st_nlink;
  return Snapshot;
}

// Closes a descriptor on the way out of a failure; a checked close goes through Close().
class TDescriptor {
public:
  TDescriptor(TPosixSys& Sys, int Fd) : Sys_(Sys), Fd_(Fd) {}
  ~TDescriptor() {
    if (Fd_ >= 0) Sys_.Close(Fd_);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return Fd_; }
  // Closes it now; Linux frees the descriptor even when close fails, so it is never retried.
  int Close() { return Sys_.Close(std::exchange(Fd_, -1)); }

private:
  TPosixSys& Sys_;
  int Fd_;
};

// Removes the temporary file unless it was renamed into place.
class TTempFile {
public:
  TTempFile(TPosixSys& Sys, std::string Path) : Sys_(Sys), Path_(std::move(Path)) {}
  ~TTempFile() {
    if (!Path_.empty()) Sys_.Unlink(Path_.c_str());
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  const std::string& Path() const { return Path_; }
  void Keep() { Path_.clear(); }

private:
  TPosixSys& Sys_;
  std::string Path_;
};

bool WriteAll(TPosixSys& Sys, int Fd, std::string_view Content) {
  while (!Content.empty()) {
    const ssize_t Written = Sys.Write(Fd, Content.data(), Content.size());
    if (Written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (Written == 0) {
      errno = ENOSPC;  // a write that makes no progress would loop forever
      return false;
    }
    Content.remove_prefix(static_cast<std::size_t>(Written));
  }
  return true;
}

}  // namespace

TFileSnapshot ReadReplaceableFile(const std::string& FileName, const TChunkSink& Sink) {
  TPosixSys& Sys = PosixSys();
  std::string Path;
  if (!Sys.RealPath(FileName, Path)) ThrowUnchanged("open", FileName, LastReason());

  // O_NONBLOCK: opening a FIFO must not wait for a writer before we can refuse it.
  TDescriptor File(Sys, Sys.Open(Path.c_str(),
                                 O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
  if (File.Get() < 0) ThrowUnchanged("open", FileName, LastReason());

  struct stat Info {};
  if (Sys.Fstat(File.Get(), &Info) != 0) ThrowUnchanged("examine", FileName, LastReason());
  if (S_ISDIR(Info.st_mode)) ThrowUnchanged("convert", FileName, "it is a folder, not a file");
  if (!S_ISREG(Info.st_mode)) ThrowUnchanged("convert", FileName, "it is not a regular file");

  std::vector<char> Buffer(kFirstReadChunk);
  for (;;) {
    const ssize_t Got = Sys.Read(File.Get(), Buffer.data(), Buffer.size());
    if (Got < 0) {
      if (errno == EINTR) continue;
      ThrowUnchanged("read", FileName, LastReason());
    }
    if (Got == 0) break;
    if (!Sink(std::string_view(Buffer.data(), static_cast<std::size_t>(Got)))) break;
    if (Buffer.size() < kMaxReadChunk) Buffer.resize(Buffer.size() * 2);
  }
  if (File.Close() != 0) ThrowUnchanged("close", FileName, LastReason());

  TFileSnapshot Snapshot = SnapshotOf(Info);
  Snapshot.Path = std::move(Path);
  return Snapshot;
}

void ReplaceFileContent(const std::string& FileName, const TFileSnapshot& Snapshot,
                        std::string_view Content) {
  TPosixSys& Sys = PosixSys();
  // Checked on the bits as well as with access(): root may write anything,
  // but a file marked read-only by its owner is meant to stay as it is.
  if ((Snapshot.Mode & 0222) == 0) ThrowUnchanged("convert", FileName, "it is read-only");
  if (Sys.Access(Snapshot.Path.c_str(), W_OK) != 0)
    ThrowUnchanged("convert", FileName, "it may not be written (" + LastReason() + ")");
  // Renaming over one name of several would silently split the file in two.
  if (Snapshot.LinkCount > 1)
    ThrowUnchanged("convert", FileName,
                   "it has " + std::to_string(Snapshot.LinkCount) +
                       " hard links, and rewriting it under one name would split it from the others");

  // The path is absolute (links resolved), so it has a last slash.
  const std::size_t Slash = Snapshot.Path.find_last_of('/');
  const std::string Folder = Slash == 0 ? "/" : Snapshot.Path.substr(0, Slash);
  std::string Template = Snapshot.Path.substr(0, Slash + 1) + "." +
                         Snapshot.Path.substr(Slash + 1, kMaxBaseInTempName) + ".XXXXXX";
  TDescriptor Temp(Sys, Sys.MakeTemp(Template.data()));
  if (Temp.Get() < 0)
    ThrowUnchanged("create a temporary file beside", FileName, LastReason());
  TTempFile TempName(Sys, Template);

  // Owner first: changing it may clear set-id bits that the mode then restores.
  // Only root may give a file away; anyone else keeps their own ownership.
  if (Sys.Fchown(Temp.Get(), Snapshot.Owner, Snapshot.Group) != 0 && errno != EPERM)
    ThrowUnchanged("set the owner of the new content of", FileName, LastReason());
  if (Sys.Fchmod(Temp.Get(), static_cast<mode_t>(Snapshot.Mode)) != 0)
    ThrowUnchanged("set the permissions of the new content of", FileName, LastReason());
  if (!WriteAll(Sys, Temp.Get(), Content))
    ThrowUnchanged("write the new content of", FileName, LastReason());
  if (Sys.Fsync(Temp.Get()) != 0)
    ThrowUnchanged("flush the new content of", FileName, LastReason());
  // On some file systems a deferred write error only shows at close.
  if (Temp.Close() != 0) ThrowUnchanged("close the new content of", FileName, LastReason());

  struct stat Now {};
  if (Sys.Stat(Snapshot.Path.c_str(), &Now) != 0)
    ThrowUnchanged("examine", FileName, LastReason());
  if (!SameFile(Snapshot, SnapshotOf(Now)))
    ThrowUnchanged("replace", FileName, "it was changed by another program while it was being converted");

  if (Sys.Rename(TempName.Path().c_str(), Snapshot.Path.c_str()) != 0)
    ThrowUnchanged("replace", FileName, LastReason());
  TempName.Keep();

  TDescriptor Dir(Sys, Sys.Open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (Dir.Get() < 0) ThrowReplacedNotFlushed(FileName, "cannot open its folder: " + LastReason());
  if (Sys.Fsync(Dir.Get()) != 0)
    ThrowReplacedNotFlushed(FileName, "cannot flush its folder: " + LastReason());
  if (Dir.Close() != 0)
    ThrowReplacedNotFlushed(FileName, "cannot close its folder: " + LastReason());
}
