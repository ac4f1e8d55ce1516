#pragma once

// The system calls behind the safe file replace on Linux, in one place so
// that a test can make any of them fail. Each returns what the system call
// returns and leaves errno set the same way. Every call that takes a name
// takes the folder it is in: names are never looked up from the root again.

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

class TLinuxSys {
public:
  virtual ~TLinuxSys() = default;
  // The target of the symbolic link Name in Folder; false (errno set) when it cannot.
  virtual bool ReadLinkAt(int Folder, const char* Name, std::string& Target);
  virtual int OpenAt(int Folder, const char* Name, int Flags, mode_t Mode);
  virtual int Fstat(int Fd, struct stat* Info);
  virtual int FstatAt(int Folder, const char* Name, struct stat* Info, int Flags);
  virtual int AccessAt(int Folder, const char* Name, int Mode);
  // The inode flags (append-only, immutable) of an open file.
  virtual int GetFlags(int Fd, int* Flags);
  virtual int Flock(int Fd, int Operation);
  // A record lock of the open file itself (fcntl F_OFD_SETLK, F_OFD_GETLK).
  virtual int OfdLock(int Fd, int Command, struct flock* Lock);
  virtual ssize_t Read(int Fd, void* Buffer, size_t Size);
  virtual ssize_t Write(int Fd, const void* Buffer, size_t Size);
  virtual off_t Seek(int Fd, off_t Offset, int Whence);
  virtual int Fsync(int Fd);
  // Starts the write-back of Fd's dirty pages (sync_file_range, SYNC_FILE_RANGE_WRITE).
  virtual int StartWriteBack(int Fd);
  virtual int Close(int Fd);
  // A second descriptor of the same open file (F_DUPFD_CLOEXEC).
  virtual int Dup(int Fd);
  virtual int Fchown(int Fd, uid_t Owner, gid_t Group);
  virtual int Fchmod(int Fd, mode_t Mode);
  virtual ssize_t ListXattr(int Fd, char* Names, size_t Size);
  virtual ssize_t GetXattr(int Fd, const char* Name, void* Value, size_t Size);
  virtual int SetXattr(int Fd, const char* Name, const void* Value, size_t Size);
  virtual int RemoveXattr(int Fd, const char* Name);
  // Gives the open file Fd (a nameless one too) the name To in Folder.
  virtual int LinkAt(int Fd, int Folder, const char* To);
  // Swaps two names in Folder in one step (renameat2 with RENAME_EXCHANGE).
  virtual int ExchangeAt(int Folder, const char* From, const char* To);
  virtual int RenameAt(int Folder, const char* From, const char* To);
  // Renames only where To does not exist (renameat2 with RENAME_NOREPLACE).
  virtual int RenameNoReplaceAt(int Folder, const char* From, const char* To);
  virtual int UnlinkAt(int Folder, const char* Name);
};

// The calls in use: the real ones unless a test put others in place.
TLinuxSys& LinuxSys();

// Puts Sys in place for as long as it lives (tests only).
class TScopedLinuxSys {
public:
  explicit TScopedLinuxSys(TLinuxSys& Sys);
  ~TScopedLinuxSys();
  TScopedLinuxSys(const TScopedLinuxSys&) = delete;
  TScopedLinuxSys& operator=(const TScopedLinuxSys&) = delete;

private:
  TLinuxSys* Previous_;
};
