#include "GuiEntry.h"

#ifdef _WIN32

extern "C" int asm2rom_gui_run_form();
extern "C" void asm2rom_gui_show_reports(const char* Text);

bool LoadGui(TGuiEntry& Entry, std::string&) {
  Entry.RunForm = asm2rom_gui_run_form;
  Entry.ShowReports = asm2rom_gui_show_reports;
  return true;
}

#else

#include "FilePrimitives.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The module's bytes, put into the program when it is built.
extern "C" const unsigned char asm2rom_gui_module[];
extern "C" const unsigned char asm2rom_gui_module_end[];

namespace {

constexpr const char* kFolderPrefix = "asm2rom-gui-";
constexpr const char* kModuleName = "asm2rom-gui.so";

std::size_t ModuleSize() { return static_cast<std::size_t>(asm2rom_gui_module_end - asm2rom_gui_module); }

// For as long as the module is written and loaded: a file-size limit governs
// the user's files, not the program's own parts, so it is lifted as far as
// it may be; past it a write fails instead of killing the program, and the
// signals that end a run are held, so that a copy of the module with a name
// is never left behind by them (the safe replace's own guard).
class TModuleLoadGuard {
public:
  TModuleLoadGuard() : UserLimit_(file_primitives::LiftFileSizeLimit()) {}
  ~TModuleLoadGuard() { file_primitives::RestoreFileSizeLimit(); }
  TModuleLoadGuard(const TModuleLoadGuard&) = delete;
  TModuleLoadGuard& operator=(const TModuleLoadGuard&) = delete;

  // The limit the user set, for a message: 0 when there is none.
  std::uint64_t UserLimit() const { return UserLimit_; }

private:
  // Made before the limit is lifted and gone after it is back: a held signal
  // then ends the run under the user's limit.
  const file_primitives::TSignalGuard Signals_;
  std::uint64_t UserLimit_;
};

// Why a write of the module failed, in words.
std::string WriteFailure(const TModuleLoadGuard& Guard, int Error) {
  std::string Text = std::strerror(Error);
  if (Error == EFBIG && Guard.UserLimit() != 0)
    Text += " (its " + std::to_string(ModuleSize()) +
            " bytes are more than the file size limit, ulimit -f, allows: " + std::to_string(Guard.UserLimit()) +
            " bytes)";
  return Text;
}

bool WriteAll(int Fd, const unsigned char* Bytes, std::size_t Size) {
  while (Size > 0) {
    const ssize_t Done = ::write(Fd, Bytes, Size);
    if (Done < 0 && errno == EINTR) continue;
    if (Done == 0) errno = EIO;
    if (Done <= 0) return false;
    Bytes += Done;
    Size -= static_cast<std::size_t>(Done);
  }
  return true;
}

// The module's bytes written to Fd. They are read only to be copied: their
// pages are then given back (the program's file still holds them), so that
// the module is not held twice, in the program and in its copy, while the
// desktop part runs.
bool WriteModule(int Fd) {
  const bool Written = WriteAll(Fd, asm2rom_gui_module, ModuleSize());
  const int Saved = errno;
  const auto Page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t Begin = (reinterpret_cast<std::uintptr_t>(asm2rom_gui_module) + Page - 1) & ~(Page - 1);
  const std::uintptr_t End = reinterpret_cast<std::uintptr_t>(asm2rom_gui_module_end) & ~(Page - 1);
  if (End > Begin) ::madvise(reinterpret_cast<void*>(Begin), End - Begin, MADV_DONTNEED);
  errno = Saved;
  return Written;
}

#ifndef ASM2ROM_DESKTOP_PACKAGE
#define ASM2ROM_DESKTOP_PACKAGE "libqt6widgets6"
#endif

// Why the module did not load. A library it needs that is not installed is
// no fault of the program: the command line works without the toolkit, which
// the package only recommends, and the package that brings it is named.
// Missing, when given, tells which of the two it is.
std::string LoadError(bool* Missing = nullptr) {
  const char* Error = ::dlerror();
  const std::string Text = Error ? Error : "unknown error";
  const std::size_t At = Text.find(": cannot open shared object file");
  if (At == std::string::npos) return "cannot load its desktop part: " + Text;
  if (Missing) *Missing = true;
  const std::size_t Start = Text.rfind(": ", At == 0 ? 0 : At - 1);
  const std::string Library =
      Text.substr(Start == std::string::npos ? 0 : Start + 2, At - (Start == std::string::npos ? 0 : Start + 2));
  return "the chooser and its boxes need the desktop's libraries, and " + Library +
         " is not installed: install the package " ASM2ROM_DESKTOP_PACKAGE;
}

// The module loaded from memory, where /proc lets the loader reach it.
// Null with Why set when it cannot; Final then says whether the reason is the
// module's own (another place would fail the same way).
void* LoadFromMemory(const TModuleLoadGuard& Guard, std::string& Why, bool& Final) {
  Final = false;
  const int Memory = ::memfd_create("asm2rom-gui", MFD_CLOEXEC);
  if (Memory < 0) {
    Why = std::string("cannot hold its desktop part in memory: ") + std::strerror(errno);
    return nullptr;
  }
  void* Handle = nullptr;
  const std::string Path = "/proc/self/fd/" + std::to_string(Memory);
  if (!WriteModule(Memory)) {
    Why = "cannot write its desktop part to memory: " + WriteFailure(Guard, errno);
  } else if (!(Handle = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL))) {
    Why = LoadError();
    // Without /proc the loader cannot reach the memory; else the module itself failed.
    Final = ::access(Path.c_str(), F_OK) == 0;
  }
  ::close(Memory);
  return Handle;
}

// Whether no other user can rename or replace anything in the folder Fd, nor
// the folder itself in its parent: it belongs to root or to us and only its
// owner may write in it, or it is sticky (others may add names, but not
// move ours).
bool IsOursToKeep(int Fd) {
  struct stat Info {};
  if (::fstat(Fd, &Info) != 0 || !S_ISDIR(Info.st_mode)) return false;
  if (Info.st_uid != 0 && Info.st_uid != ::geteuid()) return false;
  return (Info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (Info.st_mode & S_ISVTX) != 0;
}

// Opens Path (absolute) one folder at a time from the root, without following
// links, and only where every folder on the way is IsOursToKeep: then the
// name leads to this folder until root or we change it. -1 otherwise.
int OpenKeptFolder(const std::string& Path) {
  if (Path.empty() || Path.front() != '/') return -1;
  int Folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t At = 1; Folder >= 0;) {
    if (!IsOursToKeep(Folder)) break;
    const std::size_t End = std::min(Path.find('/', At), Path.size());
    const std::string Part = Path.substr(At, End - At);
    At = End + 1;
    if (Part.empty() || Part == ".") {
      if (End == Path.size()) return Folder;
      continue;
    }
    if (Part == "..") break;
    const int Next = ::openat(Folder, Part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(Folder);
    Folder = Next;
    if (Folder >= 0 && End == Path.size()) {
      if (IsOursToKeep(Folder)) return Folder;
      break;
    }
  }
  if (Folder >= 0) ::close(Folder);
  return -1;
}

// Removes the folders that killed starts of ours left in Base: those that no
// running start holds locked.
void SweepLeftovers(int Base) {
  const int Listing = ::openat(Base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Listing < 0) return;
  DIR* Entries = ::fdopendir(Listing);
  if (!Entries) {
    ::close(Listing);
    return;
  }
  while (const dirent* Entry = ::readdir(Entries)) {
    if (std::strncmp(Entry->d_name, kFolderPrefix, std::strlen(kFolderPrefix)) != 0) continue;
    const int Left = ::openat(Base, Entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Left < 0) continue;
    struct stat Info {};
    if (::fstat(Left, &Info) == 0 && Info.st_uid == ::geteuid() && ::flock(Left, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(Left, kModuleName, 0);
      ::unlinkat(Base, Entry->d_name, AT_REMOVEDIR);
    }
    ::close(Left);
  }
  ::closedir(Entries);
}

// A new folder of our own in Base, 0700, locked while it is in use; its name
// in Name. -1 with errno set when none can be made.
int MakePrivateFolder(int Base, std::string& Name) {
  for (int Try = 0; Try < 8; ++Try) {
    unsigned char Random[8];
    if (::getrandom(Random, sizeof Random, 0) != static_cast<ssize_t>(sizeof Random)) return -1;
    Name = kFolderPrefix;
    for (const unsigned char Byte : Random) {
      Name += "0123456789abcdef"[Byte >> 4];
      Name += "0123456789abcdef"[Byte & 15];
    }
    if (::mkdirat(Base, Name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    const int Folder = ::openat(Base, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat Held {
    }, Named{};
    // Still the folder we made (a sweep may have taken it before the lock), and only ours.
    if (Folder >= 0 && ::flock(Folder, LOCK_EX) == 0 && ::fstat(Folder, &Held) == 0 &&
        ::fstatat(Base, Name.c_str(), &Named, AT_SYMLINK_NOFOLLOW) == 0 && Held.st_ino == Named.st_ino &&
        Held.st_dev == Named.st_dev && Held.st_uid == ::geteuid() && (Held.st_mode & 077) == 0)
      return Folder;
    if (Folder >= 0) ::close(Folder);
  }
  errno = EEXIST;
  return -1;
}

// Folders a copy of the module may be written to, most private first.
// Where the environment is not to be trusted (set-user-ID), only /tmp.
std::vector<std::string> ModuleFolders() {
  std::vector<std::string> Folders;
  for (const char* Variable : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (const char* Value = ::secure_getenv(Variable); Value && *Value) Folders.emplace_back(Value);
  Folders.emplace_back("/tmp");
  return Folders;
}

// Adds Item to a list of Text, separated by commas.
void Append(std::string& Text, const std::string& Item) { Text += (Text.empty() ? "" : ", ") + Item; }

// The module written to a file in a private folder that no other user can
// reach, loaded by that name and removed at once. A folder that cannot hold
// it (a full file system) or from which it cannot be loaded (a noexec mount)
// gives way to the next; why each failed is said only when none serves.
void* LoadFromPrivateFolder(const TModuleLoadGuard& Guard, std::string& Why) {
  std::string Unsafe, Failures;
  // Why holds the reason memory failed, for when no folder serves either.
  for (const std::string& Path : ModuleFolders()) {
    const int Base = OpenKeptFolder(Path);
    if (Base < 0) {
      Append(Unsafe, Path);
      continue;
    }
    SweepLeftovers(Base);
    std::string Name;
    const int Folder = MakePrivateFolder(Base, Name);
    if (Folder < 0) {
      Append(Failures, Path + " (cannot make a folder there: " + std::strerror(errno) + ")");
      ::close(Base);
      continue;
    }
    void* Handle = nullptr;
    std::string Failure;
    bool Missing = false;
    const int File = ::openat(Folder, kModuleName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (File < 0 || !WriteModule(File)) {
      Failure = "cannot write it there: " + WriteFailure(Guard, errno);
    } else {
      const std::string Module = Path + "/" + Name + "/" + kModuleName;
      Handle = ::dlopen(Module.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!Handle) Failure = LoadError(&Missing);
    }
    if (File >= 0) ::close(File);
    ::unlinkat(Folder, kModuleName, 0);
    ::unlinkat(Base, Name.c_str(), AT_REMOVEDIR);
    ::close(Folder);
    ::close(Base);
    if (Handle) return Handle;
    // A library the module needs is not installed: no other folder would serve.
    if (Missing) {
      Why = Failure;
      return nullptr;
    }
    Append(Failures, Path + " (" + Failure + ")");
  }
  if (!Failures.empty()) Why += "; nor from a file in " + Failures;
  if (!Unsafe.empty())
    Why += std::string("; and ") + (Failures.empty() ? "no" : "no other") +
           " folder is safe to write it to (one that no other user can change): " + Unsafe;
  return nullptr;
}

// From memory where the system allows it; else from a file of this run's own.
void* OpenModule(std::string& Why) {
  const TModuleLoadGuard Guard;
  bool Final = false;
  if (void* Handle = LoadFromMemory(Guard, Why, Final)) return Handle;
  if (Final) return nullptr;
  return LoadFromPrivateFolder(Guard, Why);
}

}  // namespace

bool LoadGui(TGuiEntry& Entry, std::string& Why) {
  static void* Handle = nullptr;
  if (!Handle && !(Handle = OpenModule(Why))) return false;
  Entry.RunForm = reinterpret_cast<int (*)()>(::dlsym(Handle, "asm2rom_gui_run_form"));
  Entry.ShowReports = reinterpret_cast<void (*)(const char*)>(::dlsym(Handle, "asm2rom_gui_show_reports"));
  if (!Entry.RunForm || !Entry.ShowReports) {
    Why = "its desktop part lacks its entry points";
    return false;
  }
  return true;
}

#endif
