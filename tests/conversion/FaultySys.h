#pragma once

// The real system calls, except that the Nth call of one kind fails with a
// chosen error, and a hook runs ahead of every call (to act as another
// program would between two steps of the replace).

#include "FileTestSupport.h"
#include "posix/PosixSys.h"

#include <cerrno>
#include <functional>
#include <map>
#include <string>

enum class TCall {
  Open, Fstat, Stat, Access, GetFlags, Flock, ReadLink, Read, Write, Fsync, Close, MakeTemp,
  Fchown, Fchmod, ListXattr, GetXattr, SetXattr, RemoveXattr, LinkOpen, Exchange, Rename, Unlink,
};

inline const char* NameOf(TCall Call) {
  static const char* const Names[] = {"open",     "fstat",     "stat",      "access",    "getflags",    "flock",
                                      "readlink", "read",      "write",     "fsync",     "close",       "mkstemp",
                                      "fchown",   "fchmod",    "listxattr", "getxattr",  "setxattr",    "removexattr",
                                      "linkat",   "renameat2", "rename",    "unlink"};
  return Names[static_cast<int>(Call)];
}

class TFaultySys : public TPosixSys {
public:
  TFaultySys(TCall Call = TCall::Open, int Nth = 0, int Error = 0) : Call_(Call), Nth_(Nth), Error_(Error) {}

  std::map<TCall, int> Counts;
  // Runs ahead of every call with its kind, its number and its path (if any).
  std::function<void(TCall, int, const char*)> Before;
  std::function<ssize_t(int, const void*, size_t)> WriteOverride;
  std::size_t BytesRead = 0;

  bool ReadLink(const std::string& Path, std::string& Target) override {
    return !Fails(TCall::ReadLink, Path.c_str()) && TPosixSys::ReadLink(Path, Target);
  }
  int Open(const char* Path, int Flags, mode_t Mode) override {
    return Fails(TCall::Open, Path) ? -1 : TPosixSys::Open(Path, Flags, Mode);
  }
  int Fstat(int Fd, struct stat* Info) override { return Fails(TCall::Fstat) ? -1 : TPosixSys::Fstat(Fd, Info); }
  int Stat(const char* Path, struct stat* Info) override {
    return Fails(TCall::Stat, Path) ? -1 : TPosixSys::Stat(Path, Info);
  }
  int Access(const char* Path, int Mode) override {
    return Fails(TCall::Access, Path) ? -1 : TPosixSys::Access(Path, Mode);
  }
  int GetFlags(int Fd, int* Flags) override { return Fails(TCall::GetFlags) ? -1 : TPosixSys::GetFlags(Fd, Flags); }
  int Flock(int Fd, int Operation) override { return Fails(TCall::Flock) ? -1 : TPosixSys::Flock(Fd, Operation); }
  ssize_t Read(int Fd, void* Buffer, size_t Size) override {
    if (Fails(TCall::Read)) return -1;
    const ssize_t Got = TPosixSys::Read(Fd, Buffer, Size);
    if (Got > 0) BytesRead += static_cast<std::size_t>(Got);
    return Got;
  }
  ssize_t Write(int Fd, const void* Buffer, size_t Size) override {
    if (Fails(TCall::Write)) return -1;
    return WriteOverride ? WriteOverride(Fd, Buffer, Size) : TPosixSys::Write(Fd, Buffer, Size);
  }
  int Fsync(int Fd) override { return Fails(TCall::Fsync) ? -1 : TPosixSys::Fsync(Fd); }
  int Close(int Fd) override {
    // A failed close still frees the descriptor on Linux; so does this one.
    const bool Fail = Fails(TCall::Close);
    const int Result = TPosixSys::Close(Fd);
    if (Fail) errno = Error_;
    return Fail ? -1 : Result;
  }
  int MakeTemp(char* Template) override {
    return Fails(TCall::MakeTemp, Template) ? -1 : TPosixSys::MakeTemp(Template);
  }
  int Fchown(int Fd, uid_t Owner, gid_t Group) override {
    return Fails(TCall::Fchown) ? -1 : TPosixSys::Fchown(Fd, Owner, Group);
  }
  int Fchmod(int Fd, mode_t Mode) override { return Fails(TCall::Fchmod) ? -1 : TPosixSys::Fchmod(Fd, Mode); }
  ssize_t ListXattr(int Fd, char* Names, size_t Size) override {
    return Fails(TCall::ListXattr) ? -1 : TPosixSys::ListXattr(Fd, Names, Size);
  }
  ssize_t GetXattr(int Fd, const char* Name, void* Value, size_t Size) override {
    return Fails(TCall::GetXattr, Name) ? -1 : TPosixSys::GetXattr(Fd, Name, Value, Size);
  }
  int SetXattr(int Fd, const char* Name, const void* Value, size_t Size) override {
    return Fails(TCall::SetXattr, Name) ? -1 : TPosixSys::SetXattr(Fd, Name, Value, Size);
  }
  int RemoveXattr(int Fd, const char* Name) override {
    return Fails(TCall::RemoveXattr, Name) ? -1 : TPosixSys::RemoveXattr(Fd, Name);
  }
  int LinkOpen(int Fd, const char* To) override { return Fails(TCall::LinkOpen, To) ? -1 : TPosixSys::LinkOpen(Fd, To); }
  int Exchange(const char* From, const char* To) override {
    return Fails(TCall::Exchange, To) ? -1 : TPosixSys::Exchange(From, To);
  }
  int Rename(const char* From, const char* To) override {
    return Fails(TCall::Rename, To) ? -1 : TPosixSys::Rename(From, To);
  }
  int Unlink(const char* Path) override { return Fails(TCall::Unlink, Path) ? -1 : TPosixSys::Unlink(Path); }

private:
  bool Fails(TCall Call, const char* Path = nullptr) {
    const int N = ++Counts[Call];
    if (Before) Before(Call, N, Path);
    if (Call != Call_ || N != Nth_) return false;
    errno = Error_;
    return true;
  }
  TCall Call_;
  int Nth_;
  int Error_;
};

// The message of converting Name with Sys's calls in place, as ConversionErrorOf gives it.
inline std::string ConversionErrorUnder(TPosixSys& Sys, const std::string& Name) {
  TScopedPosixSys Use(Sys);
  return ConversionErrorOf(Name);
}
