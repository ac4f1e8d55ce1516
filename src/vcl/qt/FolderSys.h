#pragma once

// The one system call the chooser's folder listing makes per entry it shows
// (the listing itself reads the folder), in one place so that a test can count
// it or slow it down. Called on the listing's worker threads.

#include <sys/stat.h>

namespace vcl::backend {

class TFolderSys {
public:
  virtual ~TFolderSys() = default;
  // fstatat(2): returns what it returns and leaves errno set the same way.
  virtual int FstatAt(int Folder, const char* Name, struct stat* Info, int Flags);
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
