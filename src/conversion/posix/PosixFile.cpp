// The safe replace's primitives on Linux, over the calls in PosixSys.

#include "FilePrimitives.h"

#include "posix/PosixSys.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <linux/fs.h>
#include <random>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace file_primitives {

namespace {

// The reason for the last failure on this thread. A later success doesn't clear it, so it means
// something only right after a primitive has reported failure.
thread_local std::string Failure;

// Must run before any other call can change errno. It returns false so that a primitive can end in
// "call == 0 || Failed()".
bool Failed() {
  Failure = std::generic_category().message(errno);
  return false;
}
bool Failed(std::string Reason) {
  Failure = std::move(Reason);
  return false;
}

int Fd(const TFileHandle& File) { return static_cast<int>(File.Native()); }

// Another instance converts a table in milliseconds; a lock held far longer
// is some other program's.
constexpr int kLockPolls = 5000;
// 2 ms a poll, so 5000 polls make the ten seconds that Lock names in its message; change the three
// together.
constexpr long kLockPollNs = 2'000'000;

// Copied on its own in CopyAttributes, since the loop there takes only names that begin with
// "user.".
constexpr const char* kAccessAcl = "system.posix_acl_access";

// "table.h" gives ".", "/table.h" gives "/", and "/src/table.h" gives "/src".
std::string FolderOf(const std::string& Path) {
  const std::size_t Slash = Path.find_last_of('/');
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

bool NotSupported(int Error) { return Error == ENOTSUP || Error == EOPNOTSUPP || Error == ENOSYS; }

// The value of one extended attribute; false with errno set when there is none.
bool GetAttribute(int File, const char* Name, std::vector<char>& Value) {
  // The first call asks only for the length, the second fetches the value. It can change between
  // the two: a longer one fails with ERANGE and is asked for again, a shorter one is trimmed to
  // what came.
  for (;;) {
    const ssize_t Size = PosixSys().GetXattr(File, Name, nullptr, 0);
    if (Size < 0) return false;
    Value.resize(static_cast<std::size_t>(Size));
    const ssize_t Got = PosixSys().GetXattr(File, Name, Value.data(), Value.size());
    if (Got >= 0) {
      Value.resize(static_cast<std::size_t>(Got));
      return true;
    }
    if (errno != ERANGE) return false;  // grew meanwhile: ask again
  }
}

// Names receives the names one after another, each ended by a NUL; it is sized and retried as in
// GetAttribute.
bool ListAttributes(int File, std::vector<char>& Names) {
  for (;;) {
    const ssize_t Size = PosixSys().ListXattr(File, nullptr, 0);
    if (Size < 0) return false;
    Names.resize(static_cast<std::size_t>(Size));
    const ssize_t Got = PosixSys().ListXattr(File, Names.data(), Names.size());
    if (Got >= 0) {
      Names.resize(static_cast<std::size_t>(Got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Six letters out of 62; the - 1 leaves out the NUL that ends Letters. The name may still be
// taken, which GiveName handles by trying another.
std::string UniqueEnding() {
  static std::mt19937_64 Random(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()));
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string Ending(6, 'x');
  for (char& Letter : Ending) Letter = Letters[Random() % (sizeof Letters - 1)];
  return Ending;
}

// Signals that end the program, held while the replace is under way.
constexpr int kHeldSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The last signal that came while a guard was active, 0 for none. An earlier one is overwritten,
// so at most one is raised again.
volatile std::sig_atomic_t HeldSignal = 0;
// Guards may nest: just the outermost one installs and restores the handlers.
std::atomic<int> GuardDepth{0};
// One entry for each of kHeldSignals, by the same index; a signal added there needs room here.
struct sigaction PreviousActions[3];
struct sigaction PreviousFileSizeAction;

// Does no more than store the number, as little else is allowed inside a signal handler.
extern "C" void HoldSignal(int Signal) { HeldSignal = Signal; }

}  // namespace

std::string LastFailure() { return Failure; }

bool CloseNative(std::intptr_t Native) { return PosixSys().Close(static_cast<int>(Native)) == 0 || Failed(); }

bool OpenToRead(const std::string& Name, TFileHandle& File) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before we can refuse it.
  const int Opened = PosixSys().Open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (Opened < 0) return Failed();
  File = TFileHandle(Opened);
  return true;
}

// Opening a socket by name fails, so there is no descriptor for Examine to look at; the name is
// examined instead. A failing stat answers false.
bool IsUnopenableSpecial(const std::string& Name) {
  struct stat Info {};
  return PosixSys().Stat(Name.c_str(), &Info) == 0 && S_ISSOCK(Info.st_mode);
}

bool Examine(const TFileHandle& File, TFileInfo& Info) {
  struct stat S {};
  if (PosixSys().Fstat(Fd(File), &S) != 0) return Failed();
  Info.Kind = S_ISREG(S.st_mode) ? TFileKind::Regular : S_ISDIR(S.st_mode) ? TFileKind::Folder : TFileKind::Other;
  Info.Device = S.st_dev;
  Info.Identity = S.st_ino;
  Info.Size = static_cast<std::uint64_t>(S.st_size);
  // Seconds and nanoseconds in one number: 5 s and 7 ns become 5000000007.
  Info.ModifiedNs = static_cast<std::int64_t>(S.st_mtim.tv_sec) * 1'000'000'000 + S.st_mtim.tv_nsec;
  // Drops the file type bits and keeps the permission, set-ID and sticky bits.
  Info.Mode = S.st_mode & 07777;
  Info.Owner = S.st_uid;
  Info.Group = S.st_gid;
  Info.LinkCount = S.st_nlink;
  // True when neither owner, group nor others have a write bit: 0444 is read-only, 0644 is not. It
  // is read from the bits because root passes an access check even then.
  Info.ReadOnly = (S.st_mode & 0222) == 0;
  int Flags = 0;
  // Many file systems know no such flags; then there are none.
  Info.AppendOnly = Info.Kind == TFileKind::Regular && PosixSys().GetFlags(Fd(File), &Flags) == 0 &&
                    (Flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  return true;
}

// Finds a full name that still leads to the open file, trying the kernel's own record first and
// the resolved Name second. Each candidate must be absolute and have the open file's device and
// inode, so a file deleted or renamed meanwhile isn't mistaken for its successor.
bool OwnName(const TFileHandle& File, const std::string& Name, std::string& Path) {
  struct stat Open {};
  if (PosixSys().Fstat(Fd(File), &Open) != 0) return Failed();
  // The kernel knows which file it opened; resolving the name again could find another.
  const auto Names = [&](std::string& Candidate) {
    struct stat Named {};
    return Candidate.size() > 1 && Candidate[0] == '/' && PosixSys().Stat(Candidate.c_str(), &Named) == 0 &&
           Named.st_dev == Open.st_dev && Named.st_ino == Open.st_ino;
  };
  if (PosixSys().ReadLink("/proc/self/fd/" + std::to_string(Fd(File)), Path) && Names(Path)) return true;
  if (PosixSys().RealPath(Name, Path) && Names(Path)) return true;
  return Failed("its name leads to another file now");
}

// Success with Got at 0 means the end of the file. Got may be less than Size before that, so the
// caller has to go on reading.
bool ReadSome(const TFileHandle& File, char* Buffer, std::size_t Size, std::size_t& Got) {
  for (;;) {
    const ssize_t Read = PosixSys().Read(Fd(File), Buffer, Size);
    if (Read >= 0) {
      Got = static_cast<std::size_t>(Read);
      return true;
    }
    if (errno != EINTR) return Failed();
  }
}

// Polls without blocking so that the wait has an end. The lock belongs to the open file and goes
// when its last descriptor is closed, so File must stay open for as long as the lock is needed.
TLock Lock(const TFileHandle& File) {
  for (int Poll = 0; Poll < kLockPolls; ++Poll) {
    if (PosixSys().Flock(Fd(File), LOCK_EX | LOCK_NB) == 0) return TLock::Locked;
    // Held by another or interrupted: try again. Any other error is taken to mean that this file
    // can't be locked.
    if (errno != EWOULDBLOCK && errno != EINTR) return TLock::NotSupported;
    const timespec Pause{0, kLockPollNs};
    ::nanosleep(&Pause, nullptr);
  }
  Failed("it was still locked after ten seconds");
  return TLock::Busy;
}

// Here a file can be renamed or replaced while it is open.
bool MustCloseBeforeCommit() { return false; }

bool MayWrite(const std::string& Path) { return PosixSys().Access(Path.c_str(), W_OK) == 0 || Failed(); }

bool FolderAllowsReplace(const std::string& Path) {
  const int Folder = PosixSys().Open(FolderOf(Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (Folder < 0) return true;  // creating the new file beside it will tell
  int Flags = 0;
  const bool Fixed = PosixSys().GetFlags(Folder, &Flags) == 0 && (Flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  PosixSys().Close(Folder);
  return !Fixed || Failed("its folder lets no file in it be replaced (the folder is append-only or immutable)");
}

// Leaves New.Name empty when the file has no name yet, which is how GiveName knows that it must
// link one. Mode 0600 keeps the content private until SetMode runs.
bool CreateBeside(const std::string& Stem, TNewFile& New) {
  // Nameless until the commit: a run killed meanwhile leaves nothing behind.
  const int Nameless = PosixSys().Open(FolderOf(Stem).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (Nameless >= 0) {
    New.File = TFileHandle(Nameless);
    return true;
  }
  // These errors say that the kernel or the file system has no nameless files, so a named one is
  // made instead. Others, such as a folder that may not be written, would stop that too.
  if (!NotSupported(errno) && errno != EISDIR && errno != EINVAL) return Failed();
  std::string Template = Stem + "XXXXXX";
  const int Named = PosixSys().MakeTemp(Template.data());
  if (Named < 0) return Failed();
  New.File = TFileHandle(Named);
  New.Name = Template;
  return true;
}

// Has to come before SetMode, since a change of owner can clear the set-ID bits.
bool CopyOwnership(const TFileSnapshot& Original, const TNewFile& New) {
  struct stat Now {};
  if (PosixSys().Fstat(Fd(New.File), &Now) != 0) return Failed();
  const TFileInfo& Want = Original.Info;
  if (Now.st_uid == Want.Owner && Now.st_gid == Want.Group) return true;
  if (PosixSys().Fchown(Fd(New.File), Want.Owner, Want.Group) == 0) return true;
  if (errno != EPERM) return Failed();
  // Only root gives a file away; a member of the file's group can still keep that.
  if (Now.st_gid == Want.Group || PosixSys().Fchown(Fd(New.File), static_cast<uid_t>(-1), Want.Group) == 0) return true;
  // Reached only when the second Fchown failed, so errno is from that call. EPERM is accepted: the
  // new file then keeps the group it was created with.
  return errno == EPERM || Failed();
}

bool CopyAttributes(const TFileSnapshot& Original, const TNewFile& New) {
  const int From = Fd(Original.File);
  const int To = Fd(New.File);
  std::vector<char> Value;
  // Three cases: the original has an access list, which is copied; reading it failed for a real
  // reason, which is an error; or it has none, and then the new file must not have one either.
  if (GetAttribute(From, kAccessAcl, Value)) {
    if (PosixSys().SetXattr(To, kAccessAcl, Value.data(), Value.size()) != 0) return Failed();
  } else if (errno != ENODATA && !NotSupported(errno)) {
    return Failed();
  } else if (GetAttribute(To, kAccessAcl, Value) && PosixSys().RemoveXattr(To, kAccessAcl) != 0) {
    // Inherited from the folder's default list: the original had no such grants.
    return Failed();
  }

  std::vector<char> Names;
  if (!ListAttributes(From, Names)) return NotSupported(errno) || Failed();
  for (std::size_t At = 0; At < Names.size();) {
    const char* Name = Names.data() + At;
    // Steps over the name and its NUL: from 0, "user.a" leads to 7. It moves on before the checks
    // below, so that continue can't loop on the same name.
    At += std::strlen(Name) + 1;
    if (std::strncmp(Name, "user.", 5) != 0) continue;
    if (!GetAttribute(From, Name, Value)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return Failed();
    }
    if (PosixSys().SetXattr(To, Name, Value.data(), Value.size()) != 0) return Failed();
  }
  return true;
}

bool SetMode(const TFileSnapshot& Original, const TNewFile& New) {
  struct stat Now {};
  // Reads the mode afresh, because creating the file, changing its owner and copying its access
  // list can each have altered it.
  if (PosixSys().Fstat(Fd(New.File), &Now) != 0) return Failed();
  if ((Now.st_mode & 07777) == Original.Info.Mode) return true;
  return PosixSys().Fchmod(Fd(New.File), static_cast<mode_t>(Original.Info.Mode)) == 0 || Failed();
}

// May write less than Size; Written tells the caller where to go on. Size must not be 0, or the
// empty write would be reported as a full disk.
bool WriteSome(const TFileHandle& File, const char* Bytes, std::size_t Size, std::size_t& Written) {
  for (;;) {
    const ssize_t Done = PosixSys().Write(Fd(File), Bytes, Size);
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

bool Flush(const TFileHandle& File) { return PosixSys().Fsync(Fd(File)) == 0 || Failed(); }

// Linking never overwrites: a name already in use gives EEXIST and another ending is tried. After
// 100 such tries the reason reported is that last EEXIST.
bool GiveName(TNewFile& New) {
  if (!New.Name.empty()) return true;
  for (int Try = 0; Try < 100; ++Try) {
    std::string Name = New.Stem + UniqueEnding();
    if (PosixSys().LinkOpen(Fd(New.File), Name.c_str()) == 0) {
      New.Name = std::move(Name);
      return true;
    }
    if (errno != EEXIST) return Failed();
  }
  return Failed();
}

TSwap Swap(TNewFile& New, const std::string& Target, std::string& OldName) {
  if (PosixSys().Exchange(New.Name.c_str(), Target.c_str()) != 0) {
    if (NotSupported(errno) || errno == EINVAL) return TSwap::NotSupported;
    Failed();
    return TSwap::Failed;
  }
  // The new file's former name now holds the old content, so it passes to OldName. New gives it
  // up, or cleaning up after New could remove the original.
  OldName = std::move(New.Name);
  New.Name.clear();
  return TSwap::Swapped;
}

// The exchange alters only the folder entries, so each file keeps its device and inode numbers
// under its new name.
bool SwapKeepsIdentity() { return true; }

// The same exchange a second time undoes the first; both names must still exist.
bool SwapBack(const std::string& Target, const std::string& OldName) {
  return PosixSys().Exchange(OldName.c_str(), Target.c_str()) == 0 || Failed();
}

// Replaces Target in one step, but the old content loses its name, so SwapBack can't follow.
bool MoveOver(const TNewFile& New, const std::string& Target) {
  return PosixSys().Rename(New.Name.c_str(), Target.c_str()) == 0 || Failed();
}

// A file that is already gone counts as removed.
bool Remove(const std::string& Name) { return PosixSys().Unlink(Name.c_str()) == 0 || errno == ENOENT || Failed(); }

// A rename changes the folder, not the file, so flushing the file alone doesn't make the new name
// last through a crash.
bool FlushFolder(const std::string& Target) {
  const int Folder = PosixSys().Open(FolderOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (Folder < 0) return Failed("cannot open its folder: " + std::generic_category().message(errno));
  if (PosixSys().Fsync(Folder) != 0) {
    // The message is built before Close, which could change errno.
    Failed("cannot flush its folder: " + std::generic_category().message(errno));
    PosixSys().Close(Folder);
    return false;
  }
  return PosixSys().Close(Folder) == 0 || Failed("cannot close its folder: " + std::generic_category().message(errno));
}

TSignalGuard::TSignalGuard() {
  if (GuardDepth++ > 0) return;
  HeldSignal = 0;
  struct sigaction Hold {};
  Hold.sa_handler = HoldSignal;
  sigemptyset(&Hold.sa_mask);
  // Without SA_RESTART a held signal can interrupt a read or write with EINTR, which ReadSome and
  // WriteSome retry.
  for (std::size_t I = 0; I < std::size(kHeldSignals); ++I) ::sigaction(kHeldSignals[I], &Hold, &PreviousActions[I]);
  // Past a file-size limit a write is then an error with a message, not a kill.
  struct sigaction Ignore {};
  Ignore.sa_handler = SIG_IGN;
  sigemptyset(&Ignore.sa_mask);
  ::sigaction(SIGXFSZ, &Ignore, &PreviousFileSizeAction);
}

TSignalGuard::~TSignalGuard() {
  if (--GuardDepth > 0) return;
  ::sigaction(SIGXFSZ, &PreviousFileSizeAction, nullptr);
  // Restored before the signal is raised again; otherwise HoldSignal would catch it once more and
  // it would be lost.
  for (std::size_t I = 0; I < std::size(kHeldSignals); ++I) ::sigaction(kHeldSignals[I], &PreviousActions[I], nullptr);
  // The replace is complete or undone: now the signal may do what it came for.
  if (const int Signal = HeldSignal) ::raise(Signal);
}

}  // namespace file_primitives
