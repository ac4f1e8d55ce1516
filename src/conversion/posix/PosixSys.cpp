#include "posix/PosixSys.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {
TPosixSys RealSys;
TPosixSys* Current = &RealSys;
}  // namespace

TPosixSys& PosixSys() { return *Current; }

TScopedPosixSys::TScopedPosixSys(TPosixSys& Sys) : Previous_(Current) { Current = &Sys; }
TScopedPosixSys::~TScopedPosixSys() { Current = Previous_; }

bool TPosixSys::RealPath(const std::string& Path, std::string& Resolved) {
  char* Result = ::realpath(Path.c_str(), nullptr);
  if (!Result) return false;
  Resolved = Result;
  std::free(Result);
  return true;
}

int TPosixSys::Open(const char* Path, int Flags, mode_t Mode) { return ::open(Path, Flags, Mode); }
int TPosixSys::Fstat(int Fd, struct stat* Info) { return ::fstat(Fd, Info); }
int TPosixSys::Stat(const char* Path, struct stat* Info) { return ::stat(Path, Info); }
int TPosixSys::Access(const char* Path, int Mode) { return ::faccessat(AT_FDCWD, Path, Mode, AT_EACCESS); }
ssize_t TPosixSys::Read(int Fd, void* Buffer, size_t Size) { return ::read(Fd, Buffer, Size); }
ssize_t TPosixSys::Write(int Fd, const void* Buffer, size_t Size) { return ::write(Fd, Buffer, Size); }
int TPosixSys::Fsync(int Fd) { return ::fsync(Fd); }
int TPosixSys::Close(int Fd) { return ::close(Fd); }
int TPosixSys::MakeTemp(char* Template) { return ::mkostemp(Template, O_CLOEXEC); }
int TPosixSys::Fchown(int Fd, uid_t Owner, gid_t Group) { return ::fchown(Fd, Owner, Group); }
int TPosixSys::Fchmod(int Fd, mode_t Mode) { return ::fchmod(Fd, Mode); }
int TPosixSys::Rename(const char* From, const char* To) { return ::rename(From, To); }
int TPosixSys::Unlink(const char* Path) { return ::unlink(Path); }
