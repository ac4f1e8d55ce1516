#pragma once

// The one system call the chooser's folder listing makes per entry it shows
// (the listing itself reads the folder), and those its changes to the folder
// make, in one place so that a test can count them, slow them down or fail
// them. The stat is called on the listing's worker threads, the others on the
// GUI thread.

#include <sys/stat.h>
#include <sys/types.h>

namespace vcl::backend {

class TFolderSys {
public:
  virtual ~TFolderSys() = default;
  // fstatat(2): returns what it returns and leaves errno set the same way.
  virtual int FstatAt(int Folder, const char* Name, struct stat* Info, int Flags);
  // openat(2), unlinkat(2), mkdirat(2): the same.
  virtual int OpenAt(int Folder, const char* Name, int Flags);
  virtual int UnlinkAt(int Folder, const char* Name, int Flags);
  virtual int MkdirAt(int Folder, const char* Name, mode_t Mode);
  // renameat2(2) with RENAME_NOREPLACE: never over an existing entry.
  virtual int RenameNoReplace(int FromFolder, const char* From, int ToFolder, const char* To);
};

// The calls in use: the real ones unless a test put others in place.
TFolderSys& FolderSys();

// Puts Sys in place for as long as it lives (tests only; no listing may run
// while it is put in place or taken away).
class TScopedFolderSys {
public:
  explicit TScopedFolderSys(TFolderSys& Sys);
  ~TScopedFolderSys();
  TScopedFolderSys(const TScopedFolderSys&) = delete;
  TScopedFolderSys& operator=(const TScopedFolderSys&) = delete;

private:
  TFolderSys* Previous_;
};

}  // namespace vcl::backend
