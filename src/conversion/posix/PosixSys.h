#pragma once

// The system calls behind the safe file replace, in one place so that a test
// can make any of them fail. Each returns what the system call returns and
// leaves errno set the same way.

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

class TPosixSys {
public:
  virtual ~TPosixSys() = default;
  // Resolves every symbolic link; false (errno set) when it cannot.
  virtual bool RealPath(const std::string& Path, std::string& Resolved);
  // The target of a symbolic link; false (errno set) when it cannot.
  virtual bool ReadLink(const std::string& Path, std::string& Target);
  virtual int Open(const char* Path, int Flags, mode_t Mode);
  virtual int Fstat(int Fd, struct stat* Info);
  virtual int Stat(const char* Path, struct stat* Info);
  virtual int Access(const char* Path, int Mode);
  // The inode flags (append-only, immutable) of an open file.
  virtual int GetFlags(int Fd, int* Flags);
  virtual int Flock(int Fd, int Operation);
  virtual ssize_t Read(int Fd, void* Buffer, size_t Size);
  virtual ssize_t Write(int Fd, const void* Buffer, size_t Size);
  virtual int Fsync(int Fd);
  virtual int Close(int Fd);
  // Creates and opens a file exclusively; Template ends in XXXXXX.
  virtual int MakeTemp(char* Template);
  virtual int Fchown(int Fd, uid_t Owner, gid_t Group);
  virtual int Fchmod(int Fd, mode_t Mode);
  virtual ssize_t ListXattr(int Fd, char* Names, size_t Size);
  virtual ssize_t GetXattr(int Fd, const char* Name, void* Value, size_t Size);
  virtual int SetXattr(int Fd, const char* Name, const void* Value, size_t Size);
  virtual int RemoveXattr(int Fd, const char* Name);
  // Gives the file open as Fd (a nameless one too) the name To.
  virtual int LinkOpen(int Fd, const char* To);
  // Swaps two names in one step (renameat2 with RENAME_EXCHANGE).
  virtual int Exchange(const char* From, const char* To);
  virtual int Rename(const char* From, const char* To);
  virtual int Unlink(const char* Path);
};

// The calls in use: the real ones unless a test put others in place.
TPosixSys& PosixSys();

// Puts Sys in place for as long as it lives (tests only).
class TScopedPosixSys {
public:
  explicit TScopedPosixSys(TPosixSys& Sys);
  ~TScopedPosixSys();
  TScopedPosixSys(const TScopedPosixSys&) = delete;
  TScopedPosixSys& operator=(const TScopedPosixSys&) = delete;

private:
  TPosixSys* Previous_;
};
