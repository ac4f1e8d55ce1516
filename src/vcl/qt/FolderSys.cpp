/*
 * Forwards each folder call to the system, reached through one process-wide pointer that
 * FolderSys() loads on each call and TScopedFolderSys swaps for its lifetime.
 */
#include "FolderSys.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vcl::backend {

namespace {
TFolderSys RealSys;
// Atomic because the listing's worker threads and the GUI thread both load it; it does not own
// what it points to.
std::atomic<TFolderSys*> Current{&RealSys};
}  // namespace

int TFolderSys::FstatAt(int Folder, const char* Name, struct stat* Info, int Flags) {
  return ::fstatat(Folder, Name, Info, Flags);
}

int TFolderSys::OpenAt(int Folder, const char* Name, int Flags) { return ::openat(Folder, Name, Flags); }

int TFolderSys::UnlinkAt(int Folder, const char* Name, int Flags) { return ::unlinkat(Folder, Name, Flags); }

int TFolderSys::MkdirAt(int Folder, const char* Name, mode_t Mode) { return ::mkdirat(Folder, Name, Mode); }

int TFolderSys::RenameNoReplace(int FromFolder, const char* From, int ToFolder, const char* To) {
  // The kernel checks and renames in one step, so a name created meanwhile gives EEXIST rather
  // than being overwritten.
  return ::renameat2(FromFolder, From, ToFolder, To, RENAME_NOREPLACE);
}

TFolderSys& FolderSys() { return *Current.load(); }

TScopedFolderSys::TScopedFolderSys(TFolderSys& Sys) : Previous_(Current.exchange(&Sys)) {}

// Scopes must end in reverse order of their making, or a later one puts back a pointer whose
// object may be gone.
TScopedFolderSys::~TScopedFolderSys() { Current.store(Previous_); }

}  // namespace vcl::backend
