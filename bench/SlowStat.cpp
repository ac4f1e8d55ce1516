// A preloaded shim that makes every stat of a file inside one folder take a
// millisecond, as on a network share or a FUSE mount, and leaves every other
// call as it is:
//   SLOW_FOLDER=/abs/folder LD_PRELOAD=.../libslow_stat.so program
// Calls through the C library's wrappers are caught (statx, the fstatat, stat
// and lstat families); a folder named by a descriptor is found through /proc.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool Inside(int Dir, const char* Path) {
  const char* Folder = getenv("SLOW_FOLDER");
  if (!Folder || !*Folder || !Path) return false;
  const size_t Length = strlen(Folder);
  if (Path[0] == '/') return strncmp(Path, Folder, Length) == 0 && Path[Length] == '/';
  char Link[64], Where[PATH_MAX];
  if (Dir == AT_FDCWD) snprintf(Link, sizeof Link, "/proc/self/cwd");
  else snprintf(Link, sizeof Link, "/proc/self/fd/%d", Dir);
  const ssize_t Got = readlink(Link, Where, sizeof Where - 1);
  if (Got <= 0) return false;
  Where[Got] = '\0';
  return strcmp(Where, Folder) == 0;
}

void Wait(int Dir, const char* Path) {
  if (!Inside(Dir, Path)) return;
  const struct timespec Pause = {0, 1000000};
  nanosleep(&Pause, nullptr);
}

}  // namespace

#define NEXT(Name) (reinterpret_cast<decltype(&Name)>(dlsym(RTLD_NEXT, #Name)))

extern "C" {

int statx(int Dir, const char* Path, int Flags, unsigned Mask, struct statx* Out) {
  Wait(Dir, Path);
  return NEXT(statx)(Dir, Path, Flags, Mask, Out);
}
int fstatat(int Dir, const char* Path, struct stat* Out, int Flags) {
  Wait(Dir, Path);
  return NEXT(fstatat)(Dir, Path, Out, Flags);
}
int fstatat64(int Dir, const char* Path, struct stat64* Out, int Flags) {
  Wait(Dir, Path);
  return NEXT(fstatat64)(Dir, Path, Out, Flags);
}
int stat(const char* Path, struct stat* Out) {
  Wait(AT_FDCWD, Path);
  return NEXT(stat)(Path, Out);
}
int stat64(const char* Path, struct stat64* Out) {
  Wait(AT_FDCWD, Path);
  return NEXT(stat64)(Path, Out);
}
int lstat(const char* Path, struct stat* Out) {
  Wait(AT_FDCWD, Path);
  return NEXT(lstat)(Path, Out);
}
int lstat64(const char* Path, struct stat64* Out) {
  Wait(AT_FDCWD, Path);
  return NEXT(lstat64)(Path, Out);
}
}
