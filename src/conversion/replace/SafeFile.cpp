// The safe replace, for every platform: what is refused and in which order,
// the read, the new file, the commit and its check, and the value of every
// failure. The native calls are the platform's (FilePrimitives.h).

#include "SafeFile.h"

#include "FilePrimitives.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace fp = file_primitives;

namespace {

using TStep = TConversionStep;
using TProblem = TConversionProblem;

// A table fits the first read; megabyte lines get fewer, larger reads. Reading
// more than the table needs costs time on a large file, so start small.
constexpr std::size_t kFirstReadChunk = 16 << 10;
constexpr std::size_t kMaxReadChunk = 4 << 20;

// Keeps the temporary name within the file system's limit whatever the file's own length.
constexpr std::size_t kMaxBaseInTempName = 200;

// Another instance may replace the file while this one waits for its lock;
// each time, the name is opened again. More rounds than that means a loop.
constexpr int kReopenRounds = 50;

// Name, a name in the file's folder, as a person can find it: beside the
// file as they named it, or bare when a link led elsewhere.
std::string Beside(const std::string& FileName, const TFileSnapshot& Snapshot, const std::string& Name) {
  std::string Given = FileName;
  while (Given.size() > 1 && (Given.back() == '/' || Given.back() == '\\')) Given.pop_back();
  const std::size_t Slash = Given.find_last_of("/\\");
  const std::size_t BaseAt = Slash == std::string::npos ? 0 : Slash + 1;
  if (Given.compare(BaseAt, std::string::npos, Snapshot.Name) != 0) return Name;
  return Given.substr(0, BaseAt) + Name;
}

[[noreturn]] void Throw(EConversionError::TDetails Details) { throw EConversionError(std::move(Details)); }

// A system call failed at Step; the file is as it was.
[[noreturn]] void Fail(TStep Step, const std::string& FileName) {
  Throw(FailureAt(Step, FileName, TProblem::System, fp::LastError()));
}

[[noreturn]] void Refuse(const std::string& FileName, TProblem Problem, std::uint64_t Count = 0,
                         std::error_code Code = {}) {
  EConversionError::TDetails D = FailureAt(TStep::Convert, FileName, Problem, Code);
  D.Count = Count;
  Throw(std::move(D));
}

// An output that is not this run's to replace; it is left untouched.
[[noreturn]] void RefuseOutput(const std::string& FileName, TProblem Problem) {
  Throw(FailureAt(TStep::Replace, FileName, Problem));
}

// Tells an edit that kept the size and the time; four independent lanes of
// eight bytes, so that a file read to its end costs no more than the read.
// Chunks may split the bytes anywhere: what does not fill a step waits for the next.
class TDigest {
public:
  void Add(std::string_view Bytes) {
    while (!Bytes.empty()) {
      if (Pending_ == 0 && Bytes.size() >= kStep) {
        const std::size_t Whole = Bytes.size() - Bytes.size() % kStep;
        for (std::size_t At = 0; At < Whole; At += kStep) Step(Bytes.data() + At);
        Bytes.remove_prefix(Whole);
        continue;
      }
      const std::size_t Take = std::min(kStep - Pending_, Bytes.size());
      std::memcpy(Buffer_ + Pending_, Bytes.data(), Take);
      Pending_ += Take;
      Bytes.remove_prefix(Take);
      if (Pending_ == kStep) {
        Step(Buffer_);
        Pending_ = 0;
      }
    }
  }
  std::uint64_t Value() const {
    std::uint64_t Lanes[4] = {Lanes_[0], Lanes_[1], Lanes_[2], Lanes_[3]};
    for (std::size_t I = 0; I < Pending_; ++I) Mix(Lanes[I % 4], static_cast<unsigned char>(Buffer_[I]) | 0x100u);
    std::uint64_t Value = Pending_;
    for (const std::uint64_t Lane : Lanes) Mix(Value, Lane);
    return Value ^ (Value >> 29);
  }

private:
  static constexpr std::size_t kStep = 32;
  static void Mix(std::uint64_t& Lane, std::uint64_t Word) {
    Lane = (Lane ^ Word) * 0x9E3779B97F4A7C15ULL;
    Lane ^= Lane >> 32;
  }
  void Step(const char* Bytes) {
    for (int Lane = 0; Lane < 4; ++Lane) {
      std::uint64_t Word;
      std::memcpy(&Word, Bytes + 8 * Lane, 8);
      Mix(Lanes_[Lane], Word);
    }
  }
  std::uint64_t Lanes_[4] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL, 0x100000001b3ULL, 0x9E3779B97F4A7C15ULL};
  char Buffer_[kStep] = {};
  std::size_t Pending_ = 0;
};

// The program's own hidden name for new files beside Name: a dot, the name
// cut on a character boundary (a file system that checks UTF-8 takes it),
// and a mark that no one else's file carries; a number follows. A name that
// is cut gets a digest of the whole of it, so that two files whose names
// begin alike never share their hidden names.
std::string TempStem(const std::string& Name) {
  std::size_t Length = std::min(Name.size(), kMaxBaseInTempName);
  if (Length < Name.size())
    while (Length > 0 && (static_cast<unsigned char>(Name[Length]) & 0xC0) == 0x80) --Length;
  std::string Stem(1, '.');
  Stem.append(Name, 0, Length);
  if (Length < Name.size()) {
    std::uint64_t Hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const char Byte : Name) Hash = (Hash ^ static_cast<unsigned char>(Byte)) * 0x100000001b3ULL;
    static const char Hex[] = "0123456789abcdef";
    Stem += '~';
    for (int Shift = 60; Shift >= 0; Shift -= 4) Stem += Hex[(Hash >> Shift) & 15];
  }
  return Stem.append(".asm2rom-");
}

// Whether Name in the folder holds exactly the file that was read.
// False with Problem ChangedMeanwhile, or System with the code.
bool StillAsRead(const TFileSnapshot& Snapshot, const std::string& Name, TProblem& Problem, std::error_code& Code) {
  TFileHandle File;
  TFileInfo Now;
  if (!fp::OpenName(Snapshot, Name, File) || !fp::Examine(File, Now)) {
    Problem = TProblem::System;
    Code = fp::LastError();
    return false;
  }
  Problem = TProblem::ChangedMeanwhile;
  const TFileInfo& Then = Snapshot.Info;
  const bool SameIdentity = !fp::SwapKeepsIdentity() || (Now.Device == Then.Device && Now.Identity == Then.Identity &&
                                                         Now.ModifiedNs == Then.ModifiedNs && Now.Mode == Then.Mode);
  if (!SameIdentity || Now.Size != Then.Size || Now.LinkCount != Then.LinkCount || Now.ReadOnly != Then.ReadOnly ||
      Now.AppendOnly != Then.AppendOnly)
    return false;
  TDigest Digest;
  std::vector<char> Buffer(kFirstReadChunk);
  for (std::uint64_t Left = Snapshot.BytesRead; Left > 0;) {
    std::size_t Got = 0;
    if (!fp::ReadSome(File, Buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(Left, Buffer.size())),
                      Got)) {
      Problem = TProblem::System;
      Code = fp::LastError();
      return false;
    }
    if (Got == 0) break;
    Digest.Add(std::string_view(Buffer.data(), Got));
    Left -= Got;
  }
  return Digest.Value() == Snapshot.Digest;
}

// Opens the file its name leads to now, and its folder, refusing anything but
// a regular file without blocking on it.
TFileSnapshot OpenRegular(const std::string& FileName) {
  TFileSnapshot Snapshot;
  if (!fp::OpenFolderOf(FileName, Snapshot.Folder, Snapshot.Name)) Fail(TStep::Open, FileName);
  if (!fp::OpenInFolder(Snapshot.Folder, Snapshot.Name, Snapshot.File)) {
    if (fp::IsUnopenableSpecial(Snapshot.Folder, Snapshot.Name)) Refuse(FileName, TProblem::NotRegular);
    Fail(TStep::Open, FileName);
  }
  if (!fp::Examine(Snapshot.File, Snapshot.Info)) Fail(TStep::Examine, FileName);
  if (Snapshot.Info.Kind == TFileKind::Folder) Refuse(FileName, TProblem::Folder);
  if (Snapshot.Info.Kind != TFileKind::Regular) Refuse(FileName, TProblem::NotRegular);
  return Snapshot;
}

// Feeds Sink the file's bytes, at most Limit of them; Digest, when given, takes them too.
void FeedFile(const std::string& FileName, TFileSnapshot& Snapshot, const TChunkSink& Sink, std::uint64_t Limit,
              TDigest* Digest) {
  std::vector<char> Buffer(kFirstReadChunk);
  while (Snapshot.BytesRead < Limit) {
    std::size_t Got = 0;
    const auto Wanted = static_cast<std::size_t>(std::min<std::uint64_t>(Buffer.size(), Limit - Snapshot.BytesRead));
    if (!fp::ReadSome(Snapshot.File, Buffer.data(), Wanted, Got)) Fail(TStep::Read, FileName);
    if (Got == 0) break;
    const std::string_view Chunk(Buffer.data(), Got);
    if (Digest) Digest->Add(Chunk);
    Snapshot.BytesRead += Got;
    if (!Sink(Chunk)) break;
    if (Buffer.size() < kMaxReadChunk) Buffer.resize(Buffer.size() * 2);
  }
}

// Opens the file its name leads to now, and its folder, locked where the system can.
TFileSnapshot OpenLocked(const std::string& FileName, bool WaitForLock) {
  for (int Round = 0;; ++Round) {
    TFileSnapshot Snapshot = OpenRegular(FileName);
    const fp::TLock Lock = fp::Lock(Snapshot.File, WaitForLock);
    if (Lock == fp::TLock::Busy) Refuse(FileName, TProblem::Locked);
    const bool Locked = Lock == fp::TLock::Locked || Lock == fp::TLock::LockedAfterWait;
    // The name may have been given to another file since it was opened, or
    // lead there through a link: find the folder and name of the file itself.
    switch (fp::FindOwnName(Snapshot)) {
      case fp::TFound::Found: break;
      case fp::TFound::Moved:
        if (Locked && Round < kReopenRounds) continue;  // whoever held the lock put a new file there
        if (Locked) Refuse(FileName, TProblem::ReplacedRepeatedly);
        Refuse(FileName, TProblem::NameMoved);
      case fp::TFound::Failed: Fail(TStep::FindFolder, FileName);
    }
    // Whoever held the lock meanwhile may have changed the file.
    if (Lock == fp::TLock::LockedAfterWait && !fp::Examine(Snapshot.File, Snapshot.Info))
      Fail(TStep::Examine, FileName);
    return Snapshot;
  }
}

}  // namespace

TFileHandle::~TFileHandle() {
  if (Valid()) fp::CloseNative(Release());
}

TFileHandle& TFileHandle::operator=(TFileHandle&& Other) noexcept {
  if (this != &Other) {
    if (Valid()) fp::CloseNative(Release());
    Native_ = Other.Release();
  }
  return *this;
}

// Never retried: Linux frees the descriptor even when close fails.
bool TFileHandle::Close() { return !Valid() || fp::CloseNative(Release()); }

void ThrowRefusal(const std::string& FileName, TConversionProblem Problem, std::uint64_t Count, std::string Detail) {
  EConversionError::TDetails D = FailureAt(TStep::Convert, FileName, Problem);
  D.Count = Count;
  D.Detail = std::move(Detail);
  Throw(std::move(D));
}

TFileSnapshot ReadReplaceableFile(const std::string& FileName, const TChunkSink& Sink, bool WaitForLock) {
  TFileSnapshot Snapshot = OpenLocked(FileName, WaitForLock);
  fp::RemoveLeftovers(Snapshot, TempStem(Snapshot.Name));

  TDigest Digest;
  FeedFile(FileName, Snapshot, Sink, UINT64_MAX, &Digest);
  Snapshot.Digest = Digest.Value();
  if (fp::MustCloseBeforeCommit() && !Snapshot.File.Close()) Fail(TStep::Read, FileName);
  return Snapshot;
}

TFileSnapshot LookAtFile(const std::string& FileName, const TChunkSink& Sink, std::uint64_t Limit, bool& Cut) {
  TFileSnapshot Snapshot = OpenRegular(FileName);
  // The replace's own checks ask the folder that holds the file itself.
  switch (fp::FindOwnName(Snapshot)) {
    case fp::TFound::Found: break;
    case fp::TFound::Moved: Refuse(FileName, TProblem::NameMoved);
    case fp::TFound::Failed: Fail(TStep::FindFolder, FileName);
  }
  bool Wanted = true;
  FeedFile(
      FileName, Snapshot,
      [&](std::string_view Chunk) {
        Wanted = Sink(Chunk);
        return Wanted;
      },
      Limit, nullptr);
  Cut = Wanted && Snapshot.BytesRead == Limit && Snapshot.Info.Size > Limit;
  return Snapshot;
}

// Refuses what cannot be replaced safely, before anything is written.
void CheckReplaceable(const std::string& FileName, const TFileSnapshot& Snapshot) {
  const TFileInfo& Info = Snapshot.Info;
  // Checked on the bits as well as by asking the system: root may write
  // anything, but a file marked read-only by its owner is meant to stay as it is.
  if (Info.ReadOnly) Refuse(FileName, TProblem::ReadOnly);
  if (!fp::MayWrite(Snapshot)) Refuse(FileName, TProblem::NotWritable, 0, fp::LastError());
  // Replacing one name of several would silently split the file in two.
  if (Info.LinkCount > 1) Refuse(FileName, TProblem::HardLinks, Info.LinkCount);
  if (Info.AppendOnly) Refuse(FileName, TProblem::Immutable);
  bool Allows = true;
  if (fp::FolderAllowsReplace(Snapshot, Allows) && !Allows) Refuse(FileName, TProblem::FolderFixed);
}

namespace {

void WriteAll(const std::string& FileName, const fp::TNewFile& New, std::string_view Content) {
  for (std::string_view Left = Content; !Left.empty();) {
    std::size_t Written = 0;
    if (!fp::WriteSome(New.File, Left.data(), Left.size(), Written)) Fail(TStep::Write, FileName);
    Left.remove_prefix(Written);
  }
}

void WriteAll(const std::string& FileName, const fp::TNewFile& New, const TChunkSource& Content) {
  for (std::string_view Chunk = Content(); !Chunk.empty(); Chunk = Content()) WriteAll(FileName, New, Chunk);
}

// Writes Content into New with the original's owner, group, attributes and mode, flushed.
template <typename TContent>
void PrepareNew(const std::string& FileName, const TFileSnapshot& Snapshot, fp::TNewFile& New,
                const TContent& Content) {
  switch (fp::CopyOwnership(Snapshot, New)) {
    case fp::TOwnership::Kept: break;
    case fp::TOwnership::GroupNotKept:
      // Another group would quietly give the file to other readers.
      Refuse(FileName, TProblem::GroupNotKept, Snapshot.Info.Group, fp::LastError());
    case fp::TOwnership::Failed: Fail(TStep::SetOwner, FileName);
  }
  if (!fp::CopyAttributes(Snapshot, New)) Fail(TStep::CopyAttributes, FileName);
  WriteAll(FileName, New, Content);
  if (!fp::SetMode(Snapshot, New)) Fail(TStep::SetMode, FileName);
}

// Waits until the new content is on disk.
void FlushNew(const std::string& FileName, fp::TNewFile& New) {
  if (!fp::Flush(New.File)) Fail(TStep::Flush, FileName);
}

// Names the new content beside the file.
void NameNew(const std::string& FileName, const TFileSnapshot& Snapshot, fp::TNewFile& New) {
  if (!fp::GiveName(Snapshot, New)) Fail(TStep::CreateTemporary, FileName);
  // On some file systems a deferred write error only shows at close.
  if (!New.File.Close()) Fail(TStep::CloseNew, FileName);
}

// Removes what a failed replace left beside the file, and says so when it
// cannot. A name that holds another file now is not this run's to remove.
[[noreturn]] void CleanUpAndRethrow(const std::string& FileName, const TFileSnapshot& Snapshot, fp::TNewFile& New,
                                    const EConversionError& Error) {
  New.File.Close();
  if (!New.Name.empty()) {
    const fp::TFound Ours = fp::NamesNew(Snapshot, New);
    if (Ours == fp::TFound::Failed || (Ours == fp::TFound::Found && !fp::Remove(Snapshot, New.Name)))
      throw Error.WithLeftOver(Beside(FileName, Snapshot, New.Name), fp::LastError());
  }
  throw Error;
}

// The new content goes in only from a name that still holds the very file
// this run wrote: another program may have removed it, and put its own there.
void CheckNewIsOurs(const std::string& FileName, const TFileSnapshot& Snapshot, fp::TNewFile& New) {
  switch (fp::NamesNew(Snapshot, New)) {
    case fp::TFound::Found: return;
    case fp::TFound::Moved: {
      New.Name.clear();  // another's now, or gone
      Throw(FailureAt(TStep::Replace, FileName, TProblem::NewContentTaken));
    }
    case fp::TFound::Failed: Fail(TStep::Replace, FileName);
  }
}

// Puts New in place; afterwards New.Name is empty or names what is to be removed.
void Commit(const std::string& FileName, const TFileSnapshot& Snapshot, fp::TNewFile& New) {
  std::string OldName;
  TProblem Problem = TProblem::System;
  std::error_code Code;
  CheckNewIsOurs(FileName, Snapshot, New);
  switch (fp::Swap(Snapshot, New, OldName)) {
    case fp::TSwap::Swapped: {
      // In place, it is the file's own: another instance may take its lock.
      New.Hold.Close();
      // The old file now stands under OldName: keep the new one only if the
      // old one is still exactly what was read.
      if (!StillAsRead(Snapshot, OldName, Problem, Code)) {
        EConversionError::TDetails D = FailureAt(TStep::Check, FileName, Problem, Code);
        if (!fp::SwapBack(Snapshot, OldName)) {
          D.State = TFileState::ChangedElsewhere;
          D.UndoCode = fp::LastError();
          D.Where = Beside(FileName, Snapshot, OldName);
          Throw(std::move(D));
        }
        New.Name = OldName;  // the new content, removed by the caller
        Throw(std::move(D));
      }
      if (!fp::Remove(Snapshot, OldName)) {
        EConversionError::TDetails D =
            FailureAt(TStep::RemoveOld, FileName, TProblem::System, fp::LastError(), TFileState::Replaced);
        D.Where = Beside(FileName, Snapshot, OldName);
        Throw(std::move(D));
      }
      break;
    }
    case fp::TSwap::NotSupported: {
      // The system cannot swap: check as late as possible, then rename.
      if (!StillAsRead(Snapshot, Snapshot.Name, Problem, Code)) {
        Throw(FailureAt(TStep::Check, FileName, Problem, Code));
      }
      CheckNewIsOurs(FileName, Snapshot, New);
      if (!fp::MoveOver(Snapshot, New)) Fail(TStep::Replace, FileName);
      New.Name.clear();
      New.Hold.Close();
      break;
    }
    case fp::TSwap::Failed: Fail(TStep::Replace, FileName);
  }
}

}  // namespace

namespace {

// The new content is in place, but its folder could not be flushed (Code says why).
EConversionError Durability(const std::string& FileName, std::error_code Code) {
  return EConversionError(
      FailureAt(TStep::FlushFolder, FileName, TProblem::System, Code, TFileState::ReplacedNotDurable));
}

}  // namespace

bool ExamineOpenFile(std::intptr_t Native, TFileInfo& Info) {
  TFileHandle Borrowed(Native);
  const bool Known = fp::Examine(Borrowed, Info);
  Borrowed.Release();
  return Known;
}

void WriteFileContent(const std::string& FileName, std::string_view Content, const TFileInfo* Input) {
  bool Given = false;
  WriteFileContent(
      FileName,
      [&]() {
        if (Given) return std::string_view();
        Given = true;
        return Content;
      },
      Input);
}

void WriteFileContent(const std::string& FileName, const TChunkSource& Content, const TFileInfo* Input) {
  TFileSnapshot Place;
  if (!fp::OpenFolderOf(FileName, Place.Folder, Place.Name)) Fail(TStep::Open, FileName);
  // A link or a file another user left in /tmp is theirs: not followed, not
  // written, whatever the kernel's own protections of such folders are set to.
  if (fp::IsAnotherUsersInSharedFolder(Place)) RefuseOutput(FileName, TProblem::AnotherUsers);
  {
    TFileHandle Existing;
    if (fp::OpenInFolder(Place.Folder, Place.Name, Existing) || !fp::LastFailureIsMissing()) {
      Existing.Close();
      TFileSnapshot Snapshot = ReadReplaceableFile(FileName, [](std::string_view) { return false; });
      // The file itself, not its name: links and other spellings lead to it too.
      if (Input && Input->Kind == TFileKind::Regular && Snapshot.Info.Device == Input->Device &&
          Snapshot.Info.Identity == Input->Identity)
        RefuseOutput(FileName, TProblem::SameAsInput);
      TReplaceBatch One;
      One.Add(FileName, std::move(Snapshot), Content);
      std::optional<EConversionError> Failure = std::move(One.Commit().front());
      if (Failure) throw *Failure;
      return;
    }
  }
  const fp::TSignalGuard Signals;
  if (!fp::ReadyToCreate(Place)) Fail(TStep::CreateTemporary, FileName);
  fp::TNewFile New;
  New.Stem = TempStem(Place.Name);
  New.Mode = 0666;
  if (!fp::CreateBeside(Place, New)) Fail(TStep::CreateTemporary, FileName);
  try {
    WriteAll(FileName, New, Content);
    if (!fp::Flush(New.File)) Fail(TStep::Flush, FileName);
    if (!fp::GiveName(Place, New)) Fail(TStep::CreateTemporary, FileName);
    if (!New.File.Close()) Fail(TStep::CloseNew, FileName);
    // Another program may have made the file meanwhile: its file stays.
    CheckNewIsOurs(FileName, Place, New);
    if (!fp::PlaceNew(Place, New)) Fail(TStep::Replace, FileName);
  } catch (const EConversionError& Error) {
    CleanUpAndRethrow(FileName, Place, New, Error);
  }
  if (!fp::FlushFolder(Place)) throw Durability(FileName, fp::LastError());
}

struct TReplaceBatch::TItem {
  std::string FileName;
  TFileSnapshot Snapshot;
  fp::TNewFile New;
  std::optional<EConversionError> Failure;
};

TReplaceBatch::TReplaceBatch() = default;
TReplaceBatch::~TReplaceBatch() = default;

bool TReplaceBatch::Add(const std::string& FileName, TFileSnapshot Snapshot, std::string_view Content) {
  return AddFrom(FileName, std::move(Snapshot), Content);
}

bool TReplaceBatch::Add(const std::string& FileName, TFileSnapshot Snapshot, const TChunkSource& Content) {
  return AddFrom(FileName, std::move(Snapshot), Content);
}

template <typename TContent>
bool TReplaceBatch::AddFrom(const std::string& FileName, TFileSnapshot Snapshot, const TContent& Content) {
  if (!Signals_) Signals_ = std::make_unique<fp::TSignalGuard>();
  // Another file follows the last one written: the disk starts on that one
  // now, while this one is written. (A file alone is simply flushed: starting
  // its write-back first would only cost a call.)
  if (!Items_.empty() && !Items_.back()->Failure) fp::StartFlush(Items_.back()->New.File);
  auto Item = std::make_unique<TItem>();
  Item->FileName = FileName;
  Item->Snapshot = std::move(Snapshot);
  try {
    CheckReplaceable(FileName, Item->Snapshot);
    Item->New.Stem = TempStem(Item->Snapshot.Name);
    if (!fp::CreateBeside(Item->Snapshot, Item->New)) Fail(TStep::CreateTemporary, FileName);
    try {
      PrepareNew(FileName, Item->Snapshot, Item->New, Content);
    } catch (const EConversionError& Error) {
      CleanUpAndRethrow(FileName, Item->Snapshot, Item->New, Error);
    }
  } catch (const EConversionError& Error) {
    Item->Failure = Error;
  }
  const bool Prepared = !Item->Failure;
  Items_.push_back(std::move(Item));
  return Prepared;
}

std::vector<std::optional<EConversionError>> TReplaceBatch::Commit() {
  // Runs Step on every file still on its way; a failure is that file's alone.
  const auto EachPrepared = [this](const auto& Step) {
    for (auto& Item : Items_) {
      if (Item->Failure) continue;
      try {
        try {
          Step(*Item);
        } catch (const EConversionError& Error) {
          CleanUpAndRethrow(Item->FileName, Item->Snapshot, Item->New, Error);
        }
      } catch (const EConversionError& Error) {
        Item->Failure = Error;
      }
    }
  };
  // Every new content on disk before any is put in place: the first flush
  // commits the file system's journal for all of them, and the rest mostly
  // find their data written already.
  EachPrepared([](TItem& Item) { FlushNew(Item.FileName, Item.New); });
  EachPrepared([](TItem& Item) {
    NameNew(Item.FileName, Item.Snapshot, Item.New);
    ::Commit(Item.FileName, Item.Snapshot, Item.New);
  });
  // Each folder once, for all the new names in it; each keeps its own result.
  struct TFolderFlush {
    std::uint64_t Device = 0, Identity = 0;
    std::error_code Code;  // none when it was flushed
  };
  std::vector<TFolderFlush> Folders;
  for (auto& Item : Items_) {
    if (Item->Failure) continue;
    TFileInfo Folder;
    const bool Known = fp::Examine(Item->Snapshot.Folder, Folder);
    const auto Same = [&Folder](const TFolderFlush& F) {
      return F.Device == Folder.Device && F.Identity == Folder.Identity;
    };
    auto Flushed = Known ? std::find_if(Folders.begin(), Folders.end(), Same) : Folders.end();
    if (Flushed == Folders.end()) {
      TFolderFlush This{Folder.Device, Folder.Identity, {}};
      if (!fp::FlushFolder(Item->Snapshot)) This.Code = fp::LastError();
      if (!Known) {
        if (This.Code) Item->Failure = Durability(Item->FileName, This.Code);
        continue;
      }
      Flushed = Folders.insert(Folders.end(), This);
    }
    if (Flushed->Code) Item->Failure = Durability(Item->FileName, Flushed->Code);
  }
  std::vector<std::optional<EConversionError>> Results;
  for (auto& Item : Items_) Results.push_back(std::move(Item->Failure));
  Items_.clear();
  // The signals stay held until the batch is gone, so that its caller reports
  // every file of it before a held signal ends the run.
  return Results;
}

void ReplaceFileContent(const std::string& FileName, TFileSnapshot& Snapshot, std::string_view Content) {
  TReplaceBatch One;
  One.Add(FileName, std::move(Snapshot), Content);
  std::optional<EConversionError> Failure = std::move(One.Commit().front());
  if (Failure) throw *Failure;
}
