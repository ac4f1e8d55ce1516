// The safe replace's primitives on Linux, over the calls in LinuxSys: every
// name is looked up in the folder opened first, never from the root again.

#include "FilePrimitives.h"

#include "linux/LinuxSys.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace file_primitives {

namespace {

thread_local int LastErrno = 0;

bool Failed() {
  LastErrno = errno;
  return false;
}
bool Failed(int Error) {
  LastErrno = Error;
  return false;
}

// Another instance converts a table in milliseconds; a lock held far longer
// is some other program's.
constexpr long kLockPollNs = 2'000'000;
constexpr int kLockPolls = static_cast<int>(kLockWaitSeconds * 1'000'000'000L / kLockPollNs);

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Links followed by hand to find a file's own folder; the kernel's own limit.
constexpr int kMaxLinks = 40;
// Numbered names for new files beside one file: one per instance at work on it at once.
constexpr int kMaxTemporaries = 16;
// Unpredictable names tried after the numbered ones: names planted in a
// shared folder can take every numbered one, not these.
constexpr int kUnpredictableTries = 16;

int Fd(const TFileHandle& File) { return static_cast<int>(File.Native()); }

bool SameFile(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

// Folder part and last name of a path; trailing slashes belong to the name's folder-ness, not to it.
void Split(std::string Path, std::string& Folder, std::string& Name) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  const std::size_t Slash = Path.find_last_of('/');
  // Built whole, not assigned from literals: GCC 12 warns falsely (-Wrestrict) on those.
  if (Path == "/") {
    Folder = std::string(1, '/');
    Name = std::string(1, '.');
  } else if (Slash == std::string::npos) {
    Folder = std::string(1, '.');
    Name = std::move(Path);
  } else {
    Folder = Slash == 0 ? std::string(1, '/') : Path.substr(0, Slash);
    Name = Path.substr(Slash + 1);
  }
}

// A folder to work in: read access lets it be flushed and its flags read;
// a folder that may only be searched is still worked in, through O_PATH.
int OpenFolder(int Base, const std::string& Name) {
  const int Folder = LinuxSys().OpenAt(Base, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (Folder >= 0 || errno != EACCES) return Folder;
  return LinuxSys().OpenAt(Base, Name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
}

bool IsPathOnly(int Folder) {
  const int Flags = ::fcntl(Folder, F_GETFL);
  return Flags >= 0 && (Flags & O_PATH) != 0;
}

// A nameless file can be given a name only with a privilege or through /proc.
bool NamelessFilesCanBeNamed() {
  static const bool Can = ::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0;
  return Can;
}

std::string Numbered(const std::string& Stem, int Number) { return Stem + std::to_string(Number); }

std::string Unpredictable(const std::string& Stem) {
  unsigned char Random[8] = {};
  if (::getrandom(Random, sizeof Random, 0) != static_cast<ssize_t>(sizeof Random)) {
    // Without the kernel's randomness the name is only unlikely to be taken.
    timespec Now{};
    ::clock_gettime(CLOCK_REALTIME, &Now);
    const std::uint64_t Mixed = (std::uint64_t{static_cast<unsigned>(::getpid())} << 32) ^
                                std::uint64_t{static_cast<unsigned long>(Now.tv_nsec)} ^
                                (std::uint64_t{static_cast<unsigned long>(Now.tv_sec)} << 20);
    std::memcpy(Random, &Mixed, sizeof Random);
  }
  static const char Hex[] = "0123456789abcdef";
  std::string Name = Stem + "r";
  for (const unsigned char Byte : Random) {
    Name += Hex[Byte >> 4];
    Name += Hex[Byte & 15];
  }
  return Name;
}

// Removes Name, a file this program left beside Snapshot's file, when it is
// one: a regular file of the same owner with one link, that no instance of
// the program holds locked. False when it is not removed.
bool RemoveIfStale(const TFileSnapshot& Snapshot, const std::string& Name) {
  const int Folder = Fd(Snapshot.Folder);
  const int Opened = LinuxSys().OpenAt(Folder, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (Opened < 0) return false;
  const TFileHandle File(Opened);
  struct stat Held {
  }, Named{};
  if (LinuxSys().Fstat(Opened, &Held) != 0 || !S_ISREG(Held.st_mode) || Held.st_nlink != 1 ||
      Held.st_uid != Snapshot.Info.Owner)
    return false;
  if (LinuxSys().Flock(Opened, LOCK_EX | LOCK_NB) != 0) return false;  // a running instance's old content
  struct flock Record {};
  Record.l_type = F_WRLCK;
  Record.l_whence = SEEK_SET;
  if (LinuxSys().OfdLock(Opened, F_OFD_GETLK, &Record) != 0 || Record.l_type != F_UNLCK) return false;  // its new one
  return LinuxSys().FstatAt(Folder, Name.c_str(), &Named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Held, Named) &&
         LinuxSys().UnlinkAt(Folder, Name.c_str()) == 0;
}

bool NotSupported(int Error) { return Error == ENOTSUP || Error == EOPNOTSUPP || Error == ENOSYS; }

// Gives New the first of the program's names for it that Make can make:
// the numbered ones (removing a killed run's stale file from one), then
// unpredictable ones. Make returns false with errno set.
template <typename TMake>
bool TakeName(const TFileSnapshot& Snapshot, TNewFile& New, TMake Make) {
  for (int Number = 1; Number <= kMaxTemporaries + kUnpredictableTries; ++Number) {
    std::string Name = Number <= kMaxTemporaries ? Numbered(New.Stem, Number) : Unpredictable(New.Stem);
    if (Make(Name)) {
      New.Name = std::move(Name);
      return true;
    }
    if (errno != EEXIST) return Failed();
    if (Number <= kMaxTemporaries && RemoveIfStale(Snapshot, Name)) --Number;  // and take that number
  }
  return Failed(EEXIST);
}

// Identifies New and locks it, through a second handle that outlives the one
// it is written through. The lock is a record lock of the open file, apart
// from the lock a table is converted under: once the new file is in place,
// another instance may take that one at once.
bool HoldNew(TNewFile& New) {
  struct stat Info {};
  if (LinuxSys().Fstat(Fd(New.File), &Info) != 0) return Failed();
  New.Device = Info.st_dev;
  New.Identity = Info.st_ino;
  New.Owner = Info.st_uid;
  New.Group = Info.st_gid;
  const int Second = LinuxSys().Dup(Fd(New.File));
  if (Second < 0) return Failed();
  New.Hold = TFileHandle(Second);
  // A file system without locks leaves the check of the name before the swap.
  struct flock Record {};
  Record.l_type = F_WRLCK;
  Record.l_whence = SEEK_SET;
  LinuxSys().OfdLock(Second, F_OFD_SETLK, &Record);
  return true;
}

// The value of one extended attribute; false with errno set when there is none.
bool GetAttribute(int File, const char* Name, std::vector<char>& Value) {
  for (;;) {
    const ssize_t Size = LinuxSys().GetXattr(File, Name, nullptr, 0);
    if (Size < 0) return false;
    Value.resize(static_cast<std::size_t>(Size));
    const ssize_t Got = LinuxSys().GetXattr(File, Name, Value.data(), Value.size());
    if (Got >= 0) {
      Value.resize(static_cast<std::size_t>(Got));
      return true;
    }
    if (errno != ERANGE) return false;  // grew meanwhile: ask again
  }
}

bool ListAttributes(int File, std::vector<char>& Names) {
  for (;;) {
    const ssize_t Size = LinuxSys().ListXattr(File, nullptr, 0);
    if (Size < 0) return false;
    if (Size == 0) {
      Names.clear();
      return true;
    }
    Names.resize(static_cast<std::size_t>(Size));
    const ssize_t Got = LinuxSys().ListXattr(File, Names.data(), Names.size());
    if (Got >= 0) {
      Names.resize(static_cast<std::size_t>(Got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Signals that end the program, held while the replace is under way.
constexpr int kHeldSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile std::sig_atomic_t HeldSignal = 0;
std::atomic<int> GuardDepth{0};
struct sigaction PreviousActions[3];
struct sigaction PreviousFileSizeAction;

extern "C" void HoldSignal(int Signal) { HeldSignal = Signal; }

// The user's file-size limit and the program's own, once LiftFileSizeLimit has parted them.
bool FileSizeLimitLifted = false;
rlimit UserFileSizeLimit{}, OwnFileSizeLimit{};

}  // namespace

std::error_code LastError() { return {LastErrno, std::generic_category()}; }

bool LastFailureIsMissing() { return LastErrno == ENOENT; }

bool CloseNative(std::intptr_t Native) { return LinuxSys().Close(static_cast<int>(Native)) == 0 || Failed(); }

bool OpenFolderOf(const std::string& FileName, TFileHandle& Folder, std::string& Name) {
  if (FileName.size() > 1 && FileName.back() == '/') {
    // A name that ends in a separator names a folder, never a file (as the
    // kernel reads it): the folder itself is opened (and refused as one), or nothing is.
    const int Opened = OpenFolder(AT_FDCWD, FileName);
    if (Opened < 0) return Failed(errno == ENOENT ? ENOTDIR : errno);
    Folder = TFileHandle(Opened);
    Name.assign(1, '.');
    return true;
  }
  std::string FolderName;
  Split(FileName, FolderName, Name);
  const int Opened = OpenFolder(AT_FDCWD, FolderName);
  if (Opened < 0) return Failed();
  Folder = TFileHandle(Opened);
  return true;
}

bool OpenInFolder(const TFileHandle& Folder, const std::string& Name, TFileHandle& File) {
  // Opening a FIFO or a device acts on it: a writer waiting on the FIFO is
  // let into a pipe about to close, a serial port resets the board on it.
  // Such a file is told by a descriptor that opens nothing, and left as it is.
  const int Path = LinuxSys().OpenAt(Fd(Folder), Name.c_str(), O_PATH | O_CLOEXEC, 0);
  if (Path >= 0) {
    struct stat Info {};
    const bool Special = LinuxSys().Fstat(Path, &Info) == 0 && !S_ISREG(Info.st_mode) && !S_ISDIR(Info.st_mode);
    LinuxSys().Close(Path);
    if (Special) return Failed(ENXIO);
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer before we can refuse it.
  const int Opened = LinuxSys().OpenAt(Fd(Folder), Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (Opened < 0) return Failed();
  File = TFileHandle(Opened);
  return true;
}

bool IsUnopenableSpecial(const TFileHandle& Folder, const std::string& Name) {
  struct stat Info {};
  return LinuxSys().FstatAt(Fd(Folder), Name.c_str(), &Info, 0) == 0 && !S_ISREG(Info.st_mode) &&
         !S_ISDIR(Info.st_mode);
}

bool Examine(const TFileHandle& File, TFileInfo& Info) {
  struct stat S {};
  if (LinuxSys().Fstat(Fd(File), &S) != 0) return Failed();
  Info.Kind = S_ISREG(S.st_mode) ? TFileKind::Regular : S_ISDIR(S.st_mode) ? TFileKind::Folder : TFileKind::Other;
  Info.Device = S.st_dev;
  Info.Identity = S.st_ino;
  Info.Size = static_cast<std::uint64_t>(S.st_size);
  Info.ModifiedNs = static_cast<std::int64_t>(S.st_mtim.tv_sec) * 1'000'000'000 + S.st_mtim.tv_nsec;
  Info.Mode = S.st_mode & 07777;
  Info.Owner = S.st_uid;
  Info.Group = S.st_gid;
  Info.LinkCount = S.st_nlink;
  Info.ReadOnly = (S.st_mode & 0222) == 0;
  int Flags = 0;
  // Many file systems know no such flags; then there are none.
  Info.AppendOnly = Info.Kind == TFileKind::Regular && LinuxSys().GetFlags(Fd(File), &Flags) == 0 &&
                    (Flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  return true;
}

// fstat tells all of any descriptor it tells anything of.
bool ExamineIdentity(const TFileHandle&, TFileInfo&) { return false; }

TFound FindOwnName(TFileSnapshot& Snapshot) {
  // The kernel followed any links when it opened the file (and kept their
  // protection in sticky folders); here they are only read, to find the folder
  // that holds the file itself, which must then name exactly that file.
  for (int Links = 0; Links <= kMaxLinks; ++Links) {
    struct stat Named {};
    if (LinuxSys().FstatAt(Fd(Snapshot.Folder), Snapshot.Name.c_str(), &Named, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return TFound::Moved;
      Failed();
      return TFound::Failed;
    }
    if (!S_ISLNK(Named.st_mode))
      return Named.st_dev == Snapshot.Info.Device && Named.st_ino == Snapshot.Info.Identity ? TFound::Found
                                                                                            : TFound::Moved;
    std::string Target, FolderName, Name;
    if (!LinuxSys().ReadLinkAt(Fd(Snapshot.Folder), Snapshot.Name.c_str(), Target)) {
      if (errno == ENOENT || errno == EINVAL) return TFound::Moved;
      Failed();
      return TFound::Failed;
    }
    Split(Target, FolderName, Name);
    if (FolderName != ".") {
      const int Opened = OpenFolder(Target[0] == '/' ? AT_FDCWD : Fd(Snapshot.Folder), FolderName);
      if (Opened < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return TFound::Moved;
        Failed();
        return TFound::Failed;
      }
      Snapshot.Folder = TFileHandle(Opened);
    }
    Snapshot.Name = Name;
  }
  Failed(ELOOP);
  return TFound::Failed;
}

bool ReadSome(const TFileHandle& File, char* Buffer, std::size_t Size, std::size_t& Got) {
  for (;;) {
    const ssize_t Read = LinuxSys().Read(Fd(File), Buffer, Size);
    if (Read >= 0) {
      Got = static_cast<std::size_t>(Read);
      return true;
    }
    if (errno != EINTR) return Failed();
  }
}

TLock Lock(const TFileHandle& File, bool Wait) {
  for (int Poll = 0; Poll < kLockPolls; ++Poll) {
    if (LinuxSys().Flock(Fd(File), LOCK_EX | LOCK_NB) == 0) return Poll == 0 ? TLock::Locked : TLock::LockedAfterWait;
    if (errno != EWOULDBLOCK && errno != EINTR) return TLock::NotSupported;
    if (!Wait && errno == EWOULDBLOCK) break;
    const timespec Pause{0, kLockPollNs};
    ::nanosleep(&Pause, nullptr);
  }
  return TLock::Busy;
}

bool MustCloseBeforeCommit() { return false; }

bool MayWrite(const TFileSnapshot& Snapshot) {
  return LinuxSys().AccessAt(Fd(Snapshot.Folder), Snapshot.Name.c_str(), W_OK) == 0 || Failed();
}

bool FolderAllowsReplace(const TFileSnapshot& Snapshot, bool& Allows) {
  int Flags = 0;
  if (LinuxSys().GetFlags(Fd(Snapshot.Folder), &Flags) != 0) return false;  // creating the new file will tell
  Allows = (Flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0;
  return true;
}

bool CreateBeside(const TFileSnapshot& Snapshot, TNewFile& New) {
  const int Folder = Fd(Snapshot.Folder);
  // Nameless until the commit: a run killed meanwhile leaves nothing behind.
  if (NamelessFilesCanBeNamed()) {
    const int Nameless = LinuxSys().OpenAt(Folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, New.Mode);
    if (Nameless >= 0) {
      New.File = TFileHandle(Nameless);
      if (HoldNew(New)) return true;
      New.File = TFileHandle();
      return false;
    }
    if (!NotSupported(errno) && errno != EISDIR && errno != EINVAL) return Failed();
  }
  const bool Made = TakeName(Snapshot, New, [&](const std::string& Name) {
    const int Named =
        LinuxSys().OpenAt(Folder, Name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, New.Mode);
    if (Named >= 0) New.File = TFileHandle(Named);
    return Named >= 0;
  });
  if (!Made) return false;
  if (HoldNew(New)) return true;
  const int Error = LastErrno;
  New.File = TFileHandle();
  LinuxSys().UnlinkAt(Folder, New.Name.c_str());
  New.Name.clear();
  return Failed(Error);
}

TFound NamesNew(const TFileSnapshot& Snapshot, const TNewFile& New) {
  struct stat Named {};
  if (LinuxSys().FstatAt(Fd(Snapshot.Folder), New.Name.c_str(), &Named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return TFound::Moved;
    Failed();
    return TFound::Failed;
  }
  return Named.st_dev == New.Device && Named.st_ino == New.Identity ? TFound::Found : TFound::Moved;
}

TOwnership CopyOwnership(const TFileSnapshot& Original, const TNewFile& New) {
  const TFileInfo& Want = Original.Info;
  if (New.Owner == Want.Owner && New.Group == Want.Group) return TOwnership::Kept;
  if (LinuxSys().Fchown(Fd(New.File), Want.Owner, Want.Group) == 0) return TOwnership::Kept;
  if (errno != EPERM) {
    Failed();
    return TOwnership::Failed;
  }
  // Only root gives a file away; a member of the file's group can still keep that.
  if (New.Group == Want.Group || LinuxSys().Fchown(Fd(New.File), static_cast<uid_t>(-1), Want.Group) == 0)
    return TOwnership::Kept;
  Failed();
  return errno == EPERM ? TOwnership::GroupNotKept : TOwnership::Failed;
}

bool CopyAttributes(const TFileSnapshot& Original, const TNewFile& New) {
  const int From = Fd(Original.File);
  const int To = Fd(New.File);
  std::vector<char> Value;
  if (GetAttribute(From, kAccessAcl, Value)) {
    if (LinuxSys().SetXattr(To, kAccessAcl, Value.data(), Value.size()) != 0) return Failed();
  } else if (errno != ENODATA && !NotSupported(errno)) {
    return Failed();
  } else if (GetAttribute(To, kAccessAcl, Value) && LinuxSys().RemoveXattr(To, kAccessAcl) != 0) {
    // Inherited from the folder's default list: the original had no such grants.
    return Failed();
  }

  std::vector<char> Names;
  if (!ListAttributes(From, Names)) return NotSupported(errno) || Failed();
  for (std::size_t At = 0; At < Names.size();) {
    const char* Name = Names.data() + At;
    At += std::strlen(Name) + 1;
    if (std::strncmp(Name, "user.", 5) != 0) continue;
    if (!GetAttribute(From, Name, Value)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return Failed();
    }
    if (LinuxSys().SetXattr(To, Name, Value.data(), Value.size()) != 0) return Failed();
  }
  return true;
}

bool SetMode(const TFileSnapshot& Original, const TNewFile& New) {
  struct stat Now {};
  if (LinuxSys().Fstat(Fd(New.File), &Now) != 0) return Failed();
  if ((Now.st_mode & 07777) == Original.Info.Mode) return true;
  return LinuxSys().Fchmod(Fd(New.File), static_cast<mode_t>(Original.Info.Mode)) == 0 || Failed();
}

bool WriteSome(const TFileHandle& File, const char* Bytes, std::size_t Size, std::size_t& Written) {
  for (;;) {
    const ssize_t Done = LinuxSys().Write(Fd(File), Bytes, Size);
    if (Done > 0) {
      Written = static_cast<std::size_t>(Done);
      return true;
    }
    if (Done == 0) {
      errno = ENOSPC;  // a write that makes no progress would loop forever
      return Failed();
    }
    if (errno != EINTR) return Failed();
  }
}

bool StartFlush(const TFileHandle& File) {
  // Only a hint to start: a file system that cannot leaves it all to Flush.
  LinuxSys().StartWriteBack(Fd(File));
  return true;
}

bool Flush(const TFileHandle& File) { return LinuxSys().Fsync(Fd(File)) == 0 || Failed(); }

bool GiveName(const TFileSnapshot& Snapshot, TNewFile& New) {
  if (!New.Name.empty()) return true;
  return TakeName(Snapshot, New, [&](const std::string& Name) {
    return LinuxSys().LinkAt(Fd(New.File), Fd(Snapshot.Folder), Name.c_str()) == 0;
  });
}

void RemoveLeftovers(const TFileSnapshot& Snapshot, const std::string& Stem) {
  for (int Number = 1; Number <= kMaxTemporaries; ++Number) {
    struct stat Info {};
    const std::string Name = Numbered(Stem, Number);
    if (LinuxSys().FstatAt(Fd(Snapshot.Folder), Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) != 0) return;
    RemoveIfStale(Snapshot, Name);
  }
}

// An exchange is one step: it never leaves the file away from its name.
TSwap Swap(const TFileSnapshot& Snapshot, TNewFile& New, std::string& OldName, std::error_code&) {
  if (LinuxSys().ExchangeAt(Fd(Snapshot.Folder), New.Name.c_str(), Snapshot.Name.c_str()) != 0) {
    if (NotSupported(errno) || errno == EINVAL) return TSwap::NotSupported;
    Failed();
    return TSwap::Failed;
  }
  OldName = std::move(New.Name);
  New.Name.clear();
  return TSwap::Swapped;
}

bool SwapKeepsIdentity() { return true; }

bool SwapBack(const TFileSnapshot& Snapshot, const std::string& OldName) {
  return LinuxSys().ExchangeAt(Fd(Snapshot.Folder), OldName.c_str(), Snapshot.Name.c_str()) == 0 || Failed();
}

bool MoveOver(const TFileSnapshot& Snapshot, const TNewFile& New) {
  return LinuxSys().RenameAt(Fd(Snapshot.Folder), New.Name.c_str(), Snapshot.Name.c_str()) == 0 || Failed();
}

bool ReadyToCreate(TFileSnapshot&) { return true; }

bool IsAnotherUsersInSharedFolder(const TFileSnapshot& Place) {
  struct stat Folder {
  }, Named{};
  if (LinuxSys().Fstat(Fd(Place.Folder), &Folder) != 0 || (Folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
    return false;
  if (LinuxSys().FstatAt(Fd(Place.Folder), Place.Name.c_str(), &Named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return Named.st_uid != ::geteuid() && Named.st_uid != Folder.st_uid;
}

bool PlaceNew(const TFileSnapshot& Place, TNewFile& New) {
  const int Folder = Fd(Place.Folder);
  if (LinuxSys().RenameNoReplaceAt(Folder, New.Name.c_str(), Place.Name.c_str()) != 0) {
    if (!NotSupported(errno) && errno != EINVAL) return Failed();
    // A file system that cannot refuse to replace (FAT through FUSE): look
    // first, and let other instances making the same file take turns with
    // this one between the look and the rename.
    const TLock Turn = Lock(Place.Folder, true);
    const bool Held = Turn == TLock::Locked || Turn == TLock::LockedAfterWait;
    struct stat Info {};
    const bool Free = LinuxSys().FstatAt(Folder, Place.Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) != 0;
    const bool Moved = Free && LinuxSys().RenameAt(Folder, New.Name.c_str(), Place.Name.c_str()) == 0;
    const int Error = Free ? errno : EEXIST;
    if (Held) LinuxSys().Flock(Folder, LOCK_UN);
    if (!Moved) return Failed(Error);
  }
  New.Name.clear();
  return true;
}

bool OpenName(const TFileSnapshot& Snapshot, const std::string& Name, TFileHandle& File) {
  const int Opened =
      LinuxSys().OpenAt(Fd(Snapshot.Folder), Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (Opened < 0) return Failed();
  File = TFileHandle(Opened);
  return true;
}

bool Remove(const TFileSnapshot& Snapshot, const std::string& Name) {
  return LinuxSys().UnlinkAt(Fd(Snapshot.Folder), Name.c_str()) == 0 || errno == ENOENT || Failed();
}

bool CreateScratch(TFileHandle& File) {
  const char* Given = std::getenv("TMPDIR");
  const std::string Folder = Given && *Given == '/' ? Given : "/tmp";
  const int Nameless = LinuxSys().OpenAt(AT_FDCWD, Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (Nameless >= 0) {
    File = TFileHandle(Nameless);
    return true;
  }
  if (!NotSupported(errno) && errno != EISDIR && errno != EINVAL) return Failed();
  // A file system without nameless files: a name no one can guess, gone at once.
  for (int Try = 0; Try < kUnpredictableTries; ++Try) {
    const std::string Name = Unpredictable(Folder + "/.asm2rom-scratch-");
    const int Named =
        LinuxSys().OpenAt(AT_FDCWD, Name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (Named < 0) {
      if (errno == EEXIST) continue;
      return Failed();
    }
    File = TFileHandle(Named);
    if (LinuxSys().UnlinkAt(AT_FDCWD, Name.c_str()) != 0) {
      const int Error = errno;
      File = TFileHandle();
      return Failed(Error);
    }
    return true;
  }
  return Failed(EEXIST);
}

bool Rewind(const TFileHandle& File) { return LinuxSys().Seek(Fd(File), 0, SEEK_SET) == 0 || Failed(); }

bool FlushFolder(const TFileSnapshot& Snapshot) {
  // A folder that may only be searched cannot be opened to be flushed.
  if (IsPathOnly(Fd(Snapshot.Folder))) return Failed(EACCES);
  return LinuxSys().Fsync(Fd(Snapshot.Folder)) == 0 || Failed();
}

std::uint64_t LiftFileSizeLimit() {
  rlimit Limit{};
  if (::getrlimit(RLIMIT_FSIZE, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY) return 0;
  // Only a privileged run may raise the hard limit; any other takes the hard one.
  rlimit Lifted{RLIM_INFINITY, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_FSIZE, &Lifted) != 0) {
    Lifted = {Limit.rlim_max, Limit.rlim_max};
    if (::setrlimit(RLIMIT_FSIZE, &Lifted) != 0) return Limit.rlim_cur;
  }
  FileSizeLimitLifted = true;
  UserFileSizeLimit = Limit;
  OwnFileSizeLimit = Lifted;
  return Limit.rlim_cur;
}

void RestoreFileSizeLimit() {
  if (FileSizeLimitLifted) ::setrlimit(RLIMIT_FSIZE, &UserFileSizeLimit);
  FileSizeLimitLifted = false;
}

TSignalGuard::TSignalGuard() {
  if (GuardDepth++ > 0) return;
  if (FileSizeLimitLifted) ::setrlimit(RLIMIT_FSIZE, &UserFileSizeLimit);
  HeldSignal = 0;
  struct sigaction Hold {};
  Hold.sa_handler = HoldSignal;
  sigemptyset(&Hold.sa_mask);
  for (std::size_t I = 0; I < std::size(kHeldSignals); ++I) ::sigaction(kHeldSignals[I], &Hold, &PreviousActions[I]);
  // Past a file-size limit a write is then an error with a message, not a kill.
  struct sigaction Ignore {};
  Ignore.sa_handler = SIG_IGN;
  sigemptyset(&Ignore.sa_mask);
  ::sigaction(SIGXFSZ, &Ignore, &PreviousFileSizeAction);
}

TSignalGuard::~TSignalGuard() {
  if (--GuardDepth > 0) return;
  if (FileSizeLimitLifted) ::setrlimit(RLIMIT_FSIZE, &OwnFileSizeLimit);
  ::sigaction(SIGXFSZ, &PreviousFileSizeAction, nullptr);
  for (std::size_t I = 0; I < std::size(kHeldSignals); ++I) ::sigaction(kHeldSignals[I], &PreviousActions[I], nullptr);
  // The replace is complete or undone: now the signal may do what it came for.
  if (const int Signal = HeldSignal) ::raise(Signal);
}

}  // namespace file_primitives
