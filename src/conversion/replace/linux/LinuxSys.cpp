/*
 * Passes file operations to the kernel through one process-wide current object, which a scoped
 * guard can replace for its lifetime. Failures come back as return values with the reason in
 * errno, so callers must read errno before making another call. Nothing here retries an
 * interrupted call; that is left to the caller's loops. Only reading a link and naming an open
 * file take more than one step.
 */
#include "linux/LinuxSys.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {
TLinuxSys RealSys;
TLinuxSys* Current = &RealSys;
}  // namespace

TLinuxSys& LinuxSys() { return *Current; }

// Guards nest by each remembering the object it displaced, so they must end in reverse order, and
// Sys must outlive its guard.
TScopedLinuxSys::TScopedLinuxSys(TLinuxSys& Sys) : Previous_(Current) { Current = &Sys; }
TScopedLinuxSys::~TScopedLinuxSys() { Current = Previous_; }

bool TLinuxSys::ReadLinkAt(int Folder, const char* Name, std::string& Target) {
  std::vector<char> Buffer(256);
  for (;;) {
    const ssize_t Length = ::readlinkat(Folder, Name, Buffer.data(), Buffer.size());
    if (Length < 0) return false;
    // readlinkat cuts a long target without an error, so a full buffer counts as cut: a 256-byte
    // target fills the first buffer and is accepted only on the second read, into 512.
    if (static_cast<std::size_t>(Length) < Buffer.size()) {
      Target.assign(Buffer.data(), static_cast<std::size_t>(Length));
      return true;
    }
    Buffer.resize(Buffer.size() * 2);
  }
}

int TLinuxSys::OpenAt(int Folder, const char* Name, int Flags, mode_t Mode) {
  return ::openat(Folder, Name, Flags, Mode);
}
int TLinuxSys::Fstat(int Fd, struct stat* Info) { return ::fstat(Fd, Info); }
int TLinuxSys::FstatAt(int Folder, const char* Name, struct stat* Info, int Flags) {
  return ::fstatat(Folder, Name, Info, Flags);
}
// AT_EACCESS checks the effective user, the one later opens are judged by, not the real one.
int TLinuxSys::AccessAt(int Folder, const char* Name, int Mode) { return ::faccessat(Folder, Name, Mode, AT_EACCESS); }
int TLinuxSys::GetFlags(int Fd, int* Flags) { return ::ioctl(Fd, FS_IOC_GETFLAGS, Flags); }
int TLinuxSys::Flock(int Fd, int Operation) { return ::flock(Fd, Operation); }
int TLinuxSys::OfdLock(int Fd, int Command, struct flock* Lock) { return ::fcntl(Fd, Command, Lock); }
ssize_t TLinuxSys::Read(int Fd, void* Buffer, size_t Size) { return ::read(Fd, Buffer, Size); }
off_t TLinuxSys::Seek(int Fd, off_t Offset, int Whence) { return ::lseek(Fd, Offset, Whence); }
ssize_t TLinuxSys::Write(int Fd, const void* Buffer, size_t Size) { return ::write(Fd, Buffer, Size); }
int TLinuxSys::Fsync(int Fd) { return ::fsync(Fd); }
// Offset and length 0 cover the whole file; the call does not wait for the data to reach the disk,
// so Fsync is still needed.
int TLinuxSys::StartWriteBack(int Fd) { return ::sync_file_range(Fd, 0, 0, SYNC_FILE_RANGE_WRITE); }
int TLinuxSys::Close(int Fd) { return ::close(Fd); }
// The copy shares the open file description, so a lock taken with F_OFD_SETLK lasts until both
// descriptors are closed.
int TLinuxSys::Dup(int Fd) { return ::fcntl(Fd, F_DUPFD_CLOEXEC, 0); }
int TLinuxSys::Fchown(int Fd, uid_t Owner, gid_t Group) { return ::fchown(Fd, Owner, Group); }
int TLinuxSys::Fchmod(int Fd, mode_t Mode) { return ::fchmod(Fd, Mode); }
ssize_t TLinuxSys::ListXattr(int Fd, char* Names, size_t Size) { return ::flistxattr(Fd, Names, Size); }
ssize_t TLinuxSys::GetXattr(int Fd, const char* Name, void* Value, size_t Size) {
  return ::fgetxattr(Fd, Name, Value, Size);
}
int TLinuxSys::SetXattr(int Fd, const char* Name, const void* Value, size_t Size) {
  return ::fsetxattr(Fd, Name, Value, Size, 0);
}
int TLinuxSys::RemoveXattr(int Fd, const char* Name) { return ::fremovexattr(Fd, Name); }
int TLinuxSys::LinkAt(int Fd, int Folder, const char* To) {
  // By descriptor itself where the privilege allows it, else through /proc.
  if (::linkat(Fd, "", Folder, To, AT_EMPTY_PATH) == 0) return 0;
  // Other errors, such as EEXIST for a taken name, go straight back, so TakeName can try the next
  // one.
  if (errno != ENOENT && errno != EPERM) return -1;
  const std::string Self = "/proc/self/fd/" + std::to_string(Fd);
  // Without AT_SYMLINK_FOLLOW the link would be made to the /proc entry itself, not to the open
  // file.
  return ::linkat(AT_FDCWD, Self.c_str(), Folder, To, AT_SYMLINK_FOLLOW);
}
// Both names must already exist; afterwards From holds what To held.
int TLinuxSys::ExchangeAt(int Folder, const char* From, const char* To) {
  return ::renameat2(Folder, From, Folder, To, RENAME_EXCHANGE);
}
int TLinuxSys::RenameAt(int Folder, const char* From, const char* To) { return ::renameat(Folder, From, Folder, To); }
// Fails with EEXIST when To is taken; PlaceNew handles file systems that reject the flag.
int TLinuxSys::RenameNoReplaceAt(int Folder, const char* From, const char* To) {
  return ::renameat2(Folder, From, Folder, To, RENAME_NOREPLACE);
}
int TLinuxSys::UnlinkAt(int Folder, const char* Name) { return ::unlinkat(Folder, Name, 0); }
