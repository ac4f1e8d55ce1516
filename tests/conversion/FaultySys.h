#pragma once

// The real system calls, except that one call, aimed by its kind and by what
// it acts on (the table, its folder, the new content, a hidden name of ours),
// fails with a chosen error; and a hook runs ahead of every call, to act as
// another program would between two steps of the replace.

#include "FaultAim.h"
#include "FileTestSupport.h"
#include "linux/LinuxSys.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <string>

enum class TCall {
  OpenAt,
  Fstat,
  FstatAt,
  AccessAt,
  GetFlags,
  Flock,
  ReadLinkAt,
  Read,
  Write,
  Fsync,
  Close,
  Fchown,
  Fchmod,
  ListXattr,
  GetXattr,
  SetXattr,
  RemoveXattr,
  LinkAt,
  ExchangeAt,
  RenameAt,
  UnlinkAt,
};

inline const char* NameOf(TCall Call) {
  static const char* const Names[] = {"openat",     "fstat",     "fstatat",  "faccessat", "getflags",    "flock",
                                      "readlinkat", "read",      "write",    "fsync",     "close",       "fchown",
                                      "fchmod",     "listxattr", "getxattr", "setxattr",  "removexattr", "linkat",
                                      "renameat2",  "renameat",  "unlinkat"};
  return Names[static_cast<int>(Call)];
}

class TFaultySys : public TLinuxSys, public TFaultAim<TCall> {
public:
  // Fails the Nth call of kind Call on Target with Error; no fault when Nth is 0.
  TFaultySys(TCall Call = TCall::OpenAt, TTarget Target = TTarget::Any, int Error = 0, int Nth = 1)
      : TFaultAim(Call, Target, Error ? Nth : 0), Error_(Error) {}

  // Runs ahead of every call with its kind, its target, how many such calls
  // on that target were made before it and the name it takes (if any).
  std::function<void(TCall, TTarget, int, const char*)> Before;
  std::function<ssize_t(int, const void*, size_t)> WriteOverride;
  std::function<ssize_t(int, void*, size_t)> ReadOverride;
  std::size_t BytesRead = 0;

  bool ReadLinkAt(int Folder, const char* Name, std::string& Target) override {
    return !Fails(TCall::ReadLinkAt, ByName(Name), Name) && TLinuxSys::ReadLinkAt(Folder, Name, Target);
  }
  int OpenAt(int Folder, const char* Name, int Flags, mode_t Mode) override {
    const TTarget Target = (Flags & O_TMPFILE) == O_TMPFILE || (Flags & O_CREAT) != 0 ? TTarget::New
                           : (Flags & (O_DIRECTORY | O_PATH)) != 0                    ? TTarget::Folder
                                                                                      : ByName(Name);
    if (Fails(TCall::OpenAt, Target, Name)) return -1;
    const int Fd = TLinuxSys::OpenAt(Folder, Name, Flags, Mode);
    if (Fd >= 0) Opened_[Fd] = Target;
    return Fd;
  }
  int Fstat(int Fd, struct stat* Info) override {
    return Fails(TCall::Fstat, Of(Fd)) ? -1 : TLinuxSys::Fstat(Fd, Info);
  }
  int FstatAt(int Folder, const char* Name, struct stat* Info, int Flags) override {
    return Fails(TCall::FstatAt, ByName(Name), Name) ? -1 : TLinuxSys::FstatAt(Folder, Name, Info, Flags);
  }
  int AccessAt(int Folder, const char* Name, int Mode) override {
    return Fails(TCall::AccessAt, ByName(Name), Name) ? -1 : TLinuxSys::AccessAt(Folder, Name, Mode);
  }
  int GetFlags(int Fd, int* Flags) override {
    return Fails(TCall::GetFlags, Of(Fd)) ? -1 : TLinuxSys::GetFlags(Fd, Flags);
  }
  int Flock(int Fd, int Operation) override {
    return Fails(TCall::Flock, Of(Fd)) ? -1 : TLinuxSys::Flock(Fd, Operation);
  }
  ssize_t Read(int Fd, void* Buffer, size_t Size) override {
    if (Fails(TCall::Read, Of(Fd))) return -1;
    const ssize_t Got = ReadOverride ? ReadOverride(Fd, Buffer, Size) : TLinuxSys::Read(Fd, Buffer, Size);
    if (Got > 0) BytesRead += static_cast<std::size_t>(Got);
    return Got;
  }
  ssize_t Write(int Fd, const void* Buffer, size_t Size) override {
    if (Fails(TCall::Write, Of(Fd))) return -1;
    return WriteOverride ? WriteOverride(Fd, Buffer, Size) : TLinuxSys::Write(Fd, Buffer, Size);
  }
  int Fsync(int Fd) override { return Fails(TCall::Fsync, Of(Fd)) ? -1 : TLinuxSys::Fsync(Fd); }
  int Close(int Fd) override {
    // A failed close still frees the descriptor on Linux; so does this one.
    const bool Fail = Fails(TCall::Close, Of(Fd));
    Opened_.erase(Fd);
    const int Result = TLinuxSys::Close(Fd);
    if (Fail) errno = Error_;
    return Fail ? -1 : Result;
  }
  int Fchown(int Fd, uid_t Owner, gid_t Group) override {
    return Fails(TCall::Fchown, Of(Fd)) ? -1 : TLinuxSys::Fchown(Fd, Owner, Group);
  }
  int Fchmod(int Fd, mode_t Mode) override { return Fails(TCall::Fchmod, Of(Fd)) ? -1 : TLinuxSys::Fchmod(Fd, Mode); }
  ssize_t ListXattr(int Fd, char* Names, size_t Size) override {
    return Fails(TCall::ListXattr, Of(Fd)) ? -1 : TLinuxSys::ListXattr(Fd, Names, Size);
  }
  ssize_t GetXattr(int Fd, const char* Name, void* Value, size_t Size) override {
    return Fails(TCall::GetXattr, Of(Fd), Name) ? -1 : TLinuxSys::GetXattr(Fd, Name, Value, Size);
  }
  int SetXattr(int Fd, const char* Name, const void* Value, size_t Size) override {
    return Fails(TCall::SetXattr, Of(Fd), Name) ? -1 : TLinuxSys::SetXattr(Fd, Name, Value, Size);
  }
  int RemoveXattr(int Fd, const char* Name) override {
    return Fails(TCall::RemoveXattr, Of(Fd), Name) ? -1 : TLinuxSys::RemoveXattr(Fd, Name);
  }
  int LinkAt(int Fd, int Folder, const char* To) override {
    return Fails(TCall::LinkAt, Of(Fd), To) ? -1 : TLinuxSys::LinkAt(Fd, Folder, To);
  }
  int ExchangeAt(int Folder, const char* From, const char* To) override {
    return Fails(TCall::ExchangeAt, ByName(To), To) ? -1 : TLinuxSys::ExchangeAt(Folder, From, To);
  }
  int RenameAt(int Folder, const char* From, const char* To) override {
    return Fails(TCall::RenameAt, ByName(To), To) ? -1 : TLinuxSys::RenameAt(Folder, From, To);
  }
  int UnlinkAt(int Folder, const char* Name) override {
    return Fails(TCall::UnlinkAt, ByName(Name), Name) ? -1 : TLinuxSys::UnlinkAt(Folder, Name);
  }

private:
  static TTarget ByName(const char* Name) {
    return std::string(Name).find(".asm2rom-") != std::string::npos ? TTarget::Ours : TTarget::File;
  }
  TTarget Of(int Fd) const {
    const auto Found = Opened_.find(Fd);
    return Found == Opened_.end() ? TTarget::File : Found->second;
  }
  bool Fails(TCall Call, TTarget Target, const char* Name = nullptr) {
    const int N = Counted(Call, Target);
    if (Before) Before(Call, Target, N, Name);
    if (!Aimed(Call, Target)) return false;
    errno = Error_;
    return true;
  }
  int Error_;
  std::map<int, TTarget> Opened_;
};

// The failure of converting Name with Sys's calls in place.
inline std::optional<EConversionError> ConversionFailureUnder(TLinuxSys& Sys, const std::string& Name) {
  TScopedLinuxSys Use(Sys);
  return ConversionFailureOf(Name);
}
inline std::string ConversionErrorUnder(TLinuxSys& Sys, const std::string& Name) {
  TScopedLinuxSys Use(Sys);
  return ConversionErrorOf(Name);
}
