/*
 * Passes each call straight to the system through a virtual method, so that the object Current
 * points to decides what really happens. PosixSys() hands out that object, and TScopedPosixSys
 * swaps it for the length of a scope. Results and errno go back untouched, apart from the two
 * methods that turn a path into a string, which manage their own buffers.
 */
#include "posix/PosixSys.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {
TPosixSys RealSys;
// One pointer for the whole process, without synchronisation: replace it only while no other
// thread makes these calls.
TPosixSys* Current = &RealSys;
}  // namespace

TPosixSys& PosixSys() { return *Current; }

// Remembers what was in use, so scopes can nest as long as they end in reverse order. Sys is not
// owned and must outlive the scope.
TScopedPosixSys::TScopedPosixSys(TPosixSys& Sys) : Previous_(Current) { Current = &Sys; }
TScopedPosixSys::~TScopedPosixSys() { Current = Previous_; }

bool TPosixSys::RealPath(const std::string& Path, std::string& Resolved) {
  // Given no buffer, realpath allocates one of the right size, which has to be freed here.
  char* Result = ::realpath(Path.c_str(), nullptr);
  if (!Result) return false;
  Resolved = Result;
  std::free(Result);
  return true;
}

bool TPosixSys::ReadLink(const std::string& Path, std::string& Target) {
  std::vector<char> Buffer(256);
  for (;;) {
    const ssize_t Length = ::readlink(Path.c_str(), Buffer.data(), Buffer.size());
    if (Length < 0) return false;
    // readlink cuts a long target without an error and adds no NUL. A full buffer may thus hold
    // only part of it: 256 bytes returned into 256 means trying again with 512.
    if (static_cast<std::size_t>(Length) < Buffer.size()) {
      Target.assign(Buffer.data(), static_cast<std::size_t>(Length));
      return true;
    }
    Buffer.resize(Buffer.size() * 2);
  }
}

int TPosixSys::Open(const char* Path, int Flags, mode_t Mode) { return ::open(Path, Flags, Mode); }
int TPosixSys::Fstat(int Fd, struct stat* Info) { return ::fstat(Fd, Info); }
int TPosixSys::Stat(const char* Path, struct stat* Info) { return ::stat(Path, Info); }
// Asks for the effective user, as opening the file would; plain access() asks for the real one.
int TPosixSys::Access(const char* Path, int Mode) { return ::faccessat(AT_FDCWD, Path, Mode, AT_EACCESS); }
int TPosixSys::GetFlags(int Fd, int* Flags) { return ::ioctl(Fd, FS_IOC_GETFLAGS, Flags); }
int TPosixSys::Flock(int Fd, int Operation) { return ::flock(Fd, Operation); }
ssize_t TPosixSys::Read(int Fd, void* Buffer, size_t Size) { return ::read(Fd, Buffer, Size); }
ssize_t TPosixSys::Write(int Fd, const void* Buffer, size_t Size) { return ::write(Fd, Buffer, Size); }
int TPosixSys::Fsync(int Fd) { return ::fsync(Fd); }
int TPosixSys::Close(int Fd) { return ::close(Fd); }
// Writes the chosen name into Template, so the caller's buffer must be writable.
int TPosixSys::MakeTemp(char* Template) { return ::mkostemp(Template, O_CLOEXEC); }
int TPosixSys::Fchown(int Fd, uid_t Owner, gid_t Group) { return ::fchown(Fd, Owner, Group); }
int TPosixSys::Fchmod(int Fd, mode_t Mode) { return ::fchmod(Fd, Mode); }
ssize_t TPosixSys::ListXattr(int Fd, char* Names, size_t Size) { return ::flistxattr(Fd, Names, Size); }
ssize_t TPosixSys::GetXattr(int Fd, const char* Name, void* Value, size_t Size) {
  return ::fgetxattr(Fd, Name, Value, Size);
}
int TPosixSys::SetXattr(int Fd, const char* Name, const void* Value, size_t Size) {
  // Flags of 0 create the attribute or replace its value.
  return ::fsetxattr(Fd, Name, Value, Size, 0);
}
int TPosixSys::RemoveXattr(int Fd, const char* Name) { return ::fremovexattr(Fd, Name); }
int TPosixSys::LinkOpen(int Fd, const char* To) {
  // Through /proc: linking by descriptor itself (AT_EMPTY_PATH) needs a privilege.
  const std::string Self = "/proc/self/fd/" + std::to_string(Fd);
  // The /proc entry is a symbolic link; without AT_SYMLINK_FOLLOW the link itself would be linked,
  // not the open file.
  return ::linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, To, AT_SYMLINK_FOLLOW);
}
int TPosixSys::Exchange(const char* From, const char* To) {
  // Both names must exist, and at no moment is either of them missing.
  return ::renameat2(AT_FDCWD, From, AT_FDCWD, To, RENAME_EXCHANGE);
}
int TPosixSys::Rename(const char* From, const char* To) { return ::rename(From, To); }
int TPosixSys::Unlink(const char* Path) { return ::unlink(Path); }
