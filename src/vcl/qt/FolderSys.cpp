#include "FolderSys.h"

#include <atomic>
#include <fcntl.h>

namespace vcl::backend {

namespace {
TFolderSys RealSys;
std::atomic<TFolderSys*> Current{&RealSys};
}  // namespace

int TFolderSys::FstatAt(int Folder, const char* Name, struct stat* Info, int Flags) {
  return ::fstatat(Folder, Name, Info, Flags);
}

TFolderSys& FolderSys() { return *Current.load(); }

TScopedFolderSys::TScopedFolderSys(TFolderSys& Sys) : Previous_(Current.exchange(&Sys)) {}

TScopedFolderSys::~TScopedFolderSys() { Current.store(Previous_); }

}  // namespace vcl::backend
