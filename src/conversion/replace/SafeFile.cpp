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

// A system call failed at Step; the file is as it was.
TFailure SystemFailure(TStep Step) { return FailureAt(Step, TProblem::System, fp::LastError()); }

TFailure Refusal(TProblem Problem, std::uint64_t Count = 0, std::error_code Code = {}) {
  TFailure F = FailureAt(TStep::Convert, Problem, Code);
  F.Count = Count;
  return F;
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
TFault OpenRegular(TFileSnapshot& Snapshot, const std::string& FileName) {
  if (!fp::OpenFolderOf(FileName, Snapshot.Folder, Snapshot.Name)) return SystemFailure(TStep::Open);
  if (!fp::OpenInFolder(Snapshot.Folder, Snapshot.Name, Snapshot.File)) {
    if (fp::IsUnopenableSpecial(Snapshot.Folder, Snapshot.Name)) return Refusal(TProblem::NotRegular);
    return SystemFailure(TStep::Open);
  }
  if (!fp::Examine(Snapshot.File, Snapshot.Info)) return SystemFailure(TStep::Examine);
  if (Snapshot.Info.Kind == TFileKind::Folder) return Refusal(TProblem::Folder);
  if (Snapshot.Info.Kind != TFileKind::Regular) return Refusal(TProblem::NotRegular);
  return std::nullopt;
}

// Feeds Sink the file's bytes, at most Limit of them; Digest, when given, takes them too.
TFault FeedFile(TFileSnapshot& Snapshot, const TChunkSink& Sink, std::uint64_t Limit, TDigest* Digest) {
  std::vector<char> Buffer(kFirstReadChunk);
  while (Snapshot.BytesRead < Limit) {
    std::size_t Got = 0;
    const auto Wanted = static_cast<std::size_t>(std::min<std::uint64_t>(Buffer.size(), Limit - Snapshot.BytesRead));
    if (!fp::ReadSome(Snapshot.File, Buffer.data(), Wanted, Got)) return SystemFailure(TStep::Read);
    if (Got == 0) break;
    const std::string_view Chunk(Buffer.data(), Got);
    if (Digest) Digest->Add(Chunk);
    Snapshot.BytesRead += Got;
    if (!Sink(Chunk)) break;
    if (Buffer.size() < kMaxReadChunk) Buffer.resize(Buffer.size() * 2);
  }
  return std::nullopt;
}

// Opens the file its name leads to now, and its folder, locked where the system can.
TFault OpenLocked(const std::string& FileName, bool WaitForLock, TFileSnapshot& Opened) {
  for (int Round = 0;; ++Round) {
    TFileSnapshot Snapshot;
    if (TFault Failure = OpenRegular(Snapshot, FileName)) return Failure;
    const fp::TLock Lock = fp::Lock(Snapshot.File, WaitForLock);
    if (Lock == fp::TLock::Busy) return Refusal(TProblem::Locked);
    const bool Locked = Lock == fp::TLock::Locked || Lock == fp::TLock::LockedAfterWait;
    // The name may have been given to another file since it was opened, or
    // lead there through a link: find the folder and name of the file itself.
    switch (fp::FindOwnName(Snapshot)) {
      case fp::TFound::Found: break;
      case fp::TFound::Moved:
        if (Locked && Round < kReopenRounds) continue;  // whoever held the lock put a new file there
        return Refusal(Locked ? TProblem::ReplacedRepeatedly : TProblem::NameMoved);
      case fp::TFound::Failed: return SystemFailure(TStep::FindFolder);
    }
    // Whoever held the lock meanwhile may have changed the file.
    if (Lock == fp::TLock::LockedAfterWait && !fp::Examine(Snapshot.File, Snapshot.Info))
      return SystemFailure(TStep::Examine);
    Opened = std::move(Snapshot);
    return std::nullopt;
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

TFault ReadReplaceableFile(const std::string& FileName, const TChunkSink& Sink, TFileSnapshot& Snapshot,
                           bool WaitForLock) {
  if (TFault Failure = OpenReplaceableFile(FileName, Snapshot, WaitForLock)) return Failure;
  return ReadOpenedFile(Snapshot, Sink);
}

TFault OpenReplaceableFile(const std::string& FileName, TFileSnapshot& Snapshot, bool WaitForLock) {
  if (TFault Failure = OpenLocked(FileName, WaitForLock, Snapshot)) return Failure;
  fp::RemoveLeftovers(Snapshot, TempStem(Snapshot.Name));
  return std::nullopt;
}

TFault ReadOpenedFile(TFileSnapshot& Snapshot, const TChunkSink& Sink) {
  TDigest Digest;
  if (TFault Failure = FeedFile(Snapshot, Sink, UINT64_MAX, &Digest)) return Failure;
  Snapshot.Digest = Digest.Value();
  if (fp::MustCloseBeforeCommit() && !Snapshot.File.Close()) return SystemFailure(TStep::Read);
  return std::nullopt;
}

TFault LookAtFile(const std::string& FileName, const TChunkSink& Sink, std::uint64_t Limit, bool& Cut,
                  TFileSnapshot& Snapshot) {
  if (TFault Failure = OpenRegular(Snapshot, FileName)) return Failure;
  // The replace's own checks ask the folder that holds the file itself.
  switch (fp::FindOwnName(Snapshot)) {
    case fp::TFound::Found: break;
    case fp::TFound::Moved: return Refusal(TProblem::NameMoved);
    case fp::TFound::Failed: return SystemFailure(TStep::FindFolder);
  }
  bool Wanted = true;
  const TFault Failure = FeedFile(
      Snapshot,
      [&](std::string_view Chunk) {
        Wanted = Sink(Chunk);
        return Wanted;
      },
      Limit, nullptr);
  Cut = Wanted && Snapshot.BytesRead == Limit && Snapshot.Info.Size > Limit;
  return Failure;
}

// Refuses what cannot be replaced safely, before anything is written.
TFault CheckReplaceable(const TFileSnapshot& Snapshot) {
  const TFileInfo& Info = Snapshot.Info;
  // Checked on the bits as well as by asking the system: root may write
  // anything, but a file marked read-only by its owner is meant to stay as it is.
  if (Info.ReadOnly) return Refusal(TProblem::ReadOnly);
  if (!fp::MayWrite(Snapshot)) return Refusal(TProblem::NotWritable, 0, fp::LastError());
  // Replacing one name of several would silently split the file in two.
  if (Info.LinkCount > 1) return Refusal(TProblem::HardLinks, Info.LinkCount);
  if (Info.AppendOnly) return Refusal(TProblem::Immutable);
  bool Allows = true;
  if (fp::FolderAllowsReplace(Snapshot, Allows) && !Allows) return Refusal(TProblem::FolderFixed);
  return std::nullopt;
}

namespace {

TFault WriteAll(const fp::TNewFile& New, std::string_view Content) {
  for (std::string_view Left = Content; !Left.empty();) {
    std::size_t Written = 0;
    if (!fp::WriteSome(New.File, Left.data(), Left.size(), Written)) return SystemFailure(TStep::Write);
    Left.remove_prefix(Written);
  }
  return std::nullopt;
}

// Removes what a failed replace left beside the file, and notes in Failure
// what it cannot remove. A name that holds another file now is not this
// run's to remove.
void CleanUp(const TFileSnapshot& Snapshot, fp::TNewFile& New, TFailure& Failure) {
  New.File.Close();
  if (New.Name.empty()) return;
  const fp::TFound Ours = fp::NamesNew(Snapshot, New);
  if (Ours == fp::TFound::Failed || (Ours == fp::TFound::Found && !fp::Remove(Snapshot, New.Name))) {
    Failure.LeftOver = New.Name;
    Failure.LeftOverCode = fp::LastError();
    Failure.InFolderAs = Snapshot.Name;
  }
}

// Failure, once what the replace left beside the file is removed.
TFailure Abandon(const TFileSnapshot& Snapshot, fp::TNewFile& New, TFailure Failure) {
  CleanUp(Snapshot, New, Failure);
  return Failure;
}

TFault WriteAll(const TFileSnapshot&, const fp::TNewFile& New, std::string_view Content) {
  return WriteAll(New, Content);
}

// A content that cannot come (its source throws) leaves nothing of it behind.
TFault WriteAll(const TFileSnapshot& Snapshot, fp::TNewFile& New, const TChunkSource& Content) {
  try {
    for (std::string_view Chunk = Content(); !Chunk.empty(); Chunk = Content())
      if (TFault Failure = WriteAll(New, Chunk)) return Failure;
  } catch (...) {
    TFailure Dropped;
    CleanUp(Snapshot, New, Dropped);
    throw;
  }
  return std::nullopt;
}

// Gives New the original's owner, group and attributes.
TFault StartNew(const TFileSnapshot& Snapshot, fp::TNewFile& New) {
  switch (fp::CopyOwnership(Snapshot, New)) {
    case fp::TOwnership::Kept: break;
    case fp::TOwnership::GroupNotKept:
      // Another group would quietly give the file to other readers.
      return Refusal(TProblem::GroupNotKept, Snapshot.Info.Group, fp::LastError());
    case fp::TOwnership::Failed: return SystemFailure(TStep::SetOwner);
  }
  if (!fp::CopyAttributes(Snapshot, New)) return SystemFailure(TStep::CopyAttributes);
  return std::nullopt;
}

// Writes Content into New with the original's owner, group, attributes and mode.
template <typename TContent>
TFault FillNew(const TFileSnapshot& Snapshot, fp::TNewFile& New, const TContent& Content) {
  if (TFault Failure = StartNew(Snapshot, New)) return Failure;
  if (TFault Failure = WriteAll(Snapshot, New, Content)) return Failure;
  if (!fp::SetMode(Snapshot, New)) return SystemFailure(TStep::SetMode);
  return std::nullopt;
}

// Checks the file and creates its new content beside it, its owner's and
// with its attributes; nothing is left of it on failure.
TFault CreateNewBeside(const TFileSnapshot& Snapshot, fp::TNewFile& New) {
  if (TFault Failure = CheckReplaceable(Snapshot)) return Failure;
  New.Stem = TempStem(Snapshot.Name);
  if (!fp::CreateBeside(Snapshot, New)) return SystemFailure(TStep::CreateTemporary);
  if (TFault Failure = StartNew(Snapshot, New)) return Abandon(Snapshot, New, std::move(*Failure));
  return std::nullopt;
}

// Checks the file, and writes its new content beside it; nothing is left of it on failure.
template <typename TContent>
TFault PrepareNew(const TFileSnapshot& Snapshot, fp::TNewFile& New, const TContent& Content) {
  if (TFault Failure = CheckReplaceable(Snapshot)) return Failure;
  New.Stem = TempStem(Snapshot.Name);
  if (!fp::CreateBeside(Snapshot, New)) return SystemFailure(TStep::CreateTemporary);
  if (TFault Failure = FillNew(Snapshot, New, Content)) return Abandon(Snapshot, New, std::move(*Failure));
  return std::nullopt;
}

// Waits until the new content is on disk.
TFault FlushNew(fp::TNewFile& New) {
  if (!fp::Flush(New.File)) return SystemFailure(TStep::Flush);
  return std::nullopt;
}

// Names the new content beside the file.
TFault NameNew(const TFileSnapshot& Snapshot, fp::TNewFile& New) {
  if (!fp::GiveName(Snapshot, New)) return SystemFailure(TStep::CreateTemporary);
  // On some file systems a deferred write error only shows at close.
  if (!New.File.Close()) return SystemFailure(TStep::CloseNew);
  return std::nullopt;
}

// The new content goes in only from a name that still holds the very file
// this run wrote: another program may have removed it, and put its own there.
TFault CheckNewIsOurs(const TFileSnapshot& Snapshot, fp::TNewFile& New) {
  switch (fp::NamesNew(Snapshot, New)) {
    case fp::TFound::Found: return std::nullopt;
    case fp::TFound::Moved:
      New.Name.clear();  // another's now, or gone
      return FailureAt(TStep::Replace, TProblem::NewContentTaken);
    case fp::TFound::Failed: break;
  }
  return SystemFailure(TStep::Replace);
}

// Puts New in place; afterwards New.Name is empty or names what is to be removed.
TFault Commit(const TFileSnapshot& Snapshot, fp::TNewFile& New) {
  std::string OldName;
  TProblem Problem = TProblem::System;
  std::error_code Code, Undo;
  if (TFault Failure = CheckNewIsOurs(Snapshot, New)) return Failure;
  switch (fp::Swap(Snapshot, New, OldName, Undo)) {
    case fp::TSwap::Swapped: {
      // In place, it is the file's own: another instance may take its lock.
      New.Hold.Close();
      // The old file now stands under OldName: keep the new one only if the
      // old one is still exactly what was read.
      if (!StillAsRead(Snapshot, OldName, Problem, Code)) {
        TFailure Failure = FailureAt(TStep::Check, Problem, Code);
        if (!fp::SwapBack(Snapshot, OldName)) {
          Failure.State = TFileState::ChangedElsewhere;
          Failure.UndoCode = fp::LastError();
          Failure.Where = OldName;
          Failure.InFolderAs = Snapshot.Name;
          return Failure;
        }
        New.Name = OldName;  // the new content, removed by the caller
        return Failure;
      }
      if (!fp::Remove(Snapshot, OldName)) {
        TFailure Failure = FailureAt(TStep::RemoveOld, TProblem::System, fp::LastError(), TFileState::Replaced);
        Failure.Where = OldName;
        Failure.InFolderAs = Snapshot.Name;
        return Failure;
      }
      return std::nullopt;
    }
    case fp::TSwap::NotSupported: {
      // The system cannot swap: check as late as possible, then rename.
      if (!StillAsRead(Snapshot, Snapshot.Name, Problem, Code)) return FailureAt(TStep::Check, Problem, Code);
      if (TFault Failure = CheckNewIsOurs(Snapshot, New)) return Failure;
      if (!fp::MoveOver(Snapshot, New)) return SystemFailure(TStep::Replace);
      New.Name.clear();
      New.Hold.Close();
      return std::nullopt;
    }
    case fp::TSwap::Failed: break;
    case fp::TSwap::Stranded: {
      // Not a byte of it is lost, but it is no longer under its name: say where it is.
      TFailure Failure = FailureAt(TStep::Replace, TProblem::System, fp::LastError(), TFileState::MovedAside);
      Failure.UndoCode = Undo;
      Failure.Where = OldName;
      Failure.InFolderAs = Snapshot.Name;
      return Failure;
    }
  }
  return SystemFailure(TStep::Replace);
}

// The new content is in place, but its folder could not be flushed (Code says why).
TFailure Durability(std::error_code Code) {
  return FailureAt(TStep::FlushFolder, TProblem::System, Code, TFileState::ReplacedNotDurable);
}

// A refusal of a file written, not converted: it reads "cannot replace ro.h: it is read-only".
TFault AsOutput(TFault Failure) {
  if (Failure && Failure->Step == TStep::Convert) Failure->Step = TStep::Replace;
  return Failure;
}

// Writes Content as the new file Place names, where nothing had that name.
TFault CreateNew(const TFileSnapshot& Place, fp::TNewFile& New, const TChunkSource& Content) {
  if (TFault Failure = WriteAll(Place, New, Content)) return Failure;
  if (!fp::Flush(New.File)) return SystemFailure(TStep::Flush);
  if (!fp::GiveName(Place, New)) return SystemFailure(TStep::CreateTemporary);
  if (!New.File.Close()) return SystemFailure(TStep::CloseNew);
  // Another program may have made the file meanwhile: its file stays.
  if (TFault Failure = CheckNewIsOurs(Place, New)) return Failure;
  if (!fp::PlaceNew(Place, New)) return SystemFailure(TStep::Replace);
  return std::nullopt;
}

}  // namespace

bool ExamineOpenFile(std::intptr_t Native, TFileInfo& Info) {
  TFileHandle Borrowed(Native);
  const bool Known = fp::Examine(Borrowed, Info) || fp::ExamineIdentity(Borrowed, Info);
  Borrowed.Release();
  return Known;
}

TFault WriteFileContent(const std::string& FileName, const TChunkSource& Content,
                        const std::vector<TFileInfo>& Inputs) {
  TFileSnapshot Place;
  if (!fp::OpenFolderOf(FileName, Place.Folder, Place.Name)) return SystemFailure(TStep::Open);
  // A link or a file another user left in /tmp is theirs: not followed, not
  // written, whatever the kernel's own protections of such folders are set to.
  if (fp::IsAnotherUsersInSharedFolder(Place)) return FailureAt(TStep::Replace, TProblem::AnotherUsers);
  {
    TFileHandle Existing;
    if (fp::OpenInFolder(Place.Folder, Place.Name, Existing) || !fp::LastFailureIsMissing()) {
      Existing.Close();
      TFileSnapshot Snapshot;
      if (TFault Failure = ReadReplaceableFile(
              FileName, [](std::string_view) { return false; }, Snapshot))
        return AsOutput(std::move(Failure));
      // The file itself, not its name: links and other spellings lead to it
      // too. An input whose volume is unknown is told by its identity alone:
      // another file refused is the safe mistake, the table overwritten is not.
      for (const TFileInfo& Input : Inputs)
        if (Input.Kind == TFileKind::Regular && (Input.Device == 0 || Snapshot.Info.Device == Input.Device) &&
            Snapshot.Info.Identity == Input.Identity)
          return FailureAt(TStep::Replace, TProblem::SameAsInput);
      TReplaceBatch One;
      One.Add(std::move(Snapshot), Content);
      return AsOutput(std::move(One.Commit().front()));
    }
  }
  const fp::TSignalGuard Signals;
  if (!fp::ReadyToCreate(Place)) return SystemFailure(TStep::CreateTemporary);
  fp::TNewFile New;
  New.Stem = TempStem(Place.Name);
  New.Mode = 0666;
  if (!fp::CreateBeside(Place, New)) return SystemFailure(TStep::CreateTemporary);
  if (TFault Failure = CreateNew(Place, New, Content)) return Abandon(Place, New, std::move(*Failure));
  if (!fp::FlushFolder(Place)) return Durability(fp::LastError());
  return std::nullopt;
}

struct TReplaceBatch::TItem {
  TFileSnapshot Snapshot;
  fp::TNewFile New;
  TFault Failure;
};

TReplaceBatch::TReplaceBatch() = default;
TReplaceBatch::~TReplaceBatch() { Drop(); }

bool TReplaceBatch::Begin(const TFileSnapshot& Snapshot) {
  Drop();
  if (!Signals_) Signals_ = std::make_unique<fp::TSignalGuard>();
  if (!Items_.empty() && !Items_.back()->Failure) fp::StartFlush(Items_.back()->New.File);
  Begun_ = std::make_unique<TItem>();
  BegunFor_ = &Snapshot;
  Begun_->Failure = CreateNewBeside(Snapshot, Begun_->New);
  return !Begun_->Failure;
}

bool TReplaceBatch::Write(std::string_view Bytes) {
  if (!Begun_ || Begun_->Failure) return false;
  if (TFault Failure = WriteAll(Begun_->New, Bytes))
    Begun_->Failure = Abandon(*BegunFor_, Begun_->New, std::move(*Failure));
  return !Begun_->Failure;
}

void TReplaceBatch::End(TFileSnapshot Snapshot) {
  if (!Begun_) return;
  if (!Begun_->Failure && !fp::SetMode(Snapshot, Begun_->New))
    Begun_->Failure = Abandon(Snapshot, Begun_->New, SystemFailure(TStep::SetMode));
  Begun_->Snapshot = std::move(Snapshot);
  Items_.push_back(std::move(Begun_));
  BegunFor_ = nullptr;
}

void TReplaceBatch::Drop() {
  if (!Begun_) return;
  if (!Begun_->Failure) {
    TFailure Dropped;
    CleanUp(*BegunFor_, Begun_->New, Dropped);
  }
  Begun_.reset();
  BegunFor_ = nullptr;
}

THeldContent::THeldContent() = default;
THeldContent::~THeldContent() = default;

bool THeldContent::Spill() {
  if (!Scratch_.Valid() && !fp::CreateScratch(Scratch_)) {
    Failure_ = FailureAt(TStep::Hold, TProblem::System, fp::LastError());
  } else {
    fp::TNewFile Scratch;
    Scratch.File = std::move(Scratch_);
    Failure_ = WriteAll(Scratch, Memory_);
    Scratch_ = std::move(Scratch.File);
    if (Failure_) Failure_->Step = TStep::Hold;
  }
  Memory_.clear();
  if (Failure_) Drop();
  return !Failure_;
}

bool THeldContent::Append(std::string_view Bytes) {
  if (Failure_) return false;
  // Written to the scratch file in pieces of the size held: few, large writes.
  while (Memory_.size() + Bytes.size() > kHeldInMemory) {
    const std::size_t Room = kHeldInMemory - Memory_.size();
    Memory_.append(Bytes.substr(0, Room));
    Bytes.remove_prefix(Room);
    if (!Spill()) return false;
  }
  Memory_.append(Bytes);
  return true;
}

TFault THeldContent::Give(const std::function<TFault(std::string_view)>& Sink) {
  if (Failure_) return Failure_;
  if (Scratch_.Valid()) {
    if (!Memory_.empty() && !Spill()) return Failure_;
    if (!fp::Rewind(Scratch_)) return FailureAt(TStep::Hold, TProblem::System, fp::LastError());
    Memory_.resize(kHeldInMemory);
    for (;;) {
      std::size_t Got = 0;
      if (!fp::ReadSome(Scratch_, Memory_.data(), Memory_.size(), Got))
        return FailureAt(TStep::Hold, TProblem::System, fp::LastError());
      if (Got == 0) break;
      if (TFault Failure = Sink(std::string_view(Memory_.data(), Got))) return Failure;
    }
    Drop();
    return std::nullopt;
  }
  TFault Failure = Memory_.empty() ? std::nullopt : Sink(Memory_);
  Drop();
  return Failure;
}

void THeldContent::Drop() {
  std::string().swap(Memory_);
  Scratch_ = TFileHandle();
}

bool TReplaceBatch::Add(TFileSnapshot Snapshot, std::string_view Content) {
  return AddFrom(std::move(Snapshot), Content);
}

bool TReplaceBatch::Add(TFileSnapshot Snapshot, const TChunkSource& Content) {
  return AddFrom(std::move(Snapshot), Content);
}

template <typename TContent>
bool TReplaceBatch::AddFrom(TFileSnapshot Snapshot, const TContent& Content) {
  if (!Signals_) Signals_ = std::make_unique<fp::TSignalGuard>();
  // Another file follows the last one written: the disk starts on that one
  // now, while this one is written. (A file alone is simply flushed: starting
  // its write-back first would only cost a call.)
  if (!Items_.empty() && !Items_.back()->Failure) fp::StartFlush(Items_.back()->New.File);
  auto Item = std::make_unique<TItem>();
  Item->Snapshot = std::move(Snapshot);
  Item->Failure = PrepareNew(Item->Snapshot, Item->New, Content);
  const bool Prepared = !Item->Failure;
  Items_.push_back(std::move(Item));
  return Prepared;
}

std::vector<TFault> TReplaceBatch::Commit() {
  // Runs Step on every file still on its way; a failure is that file's alone.
  const auto EachPrepared = [this](const auto& Step) {
    for (auto& Item : Items_)
      if (!Item->Failure)
        if (TFault Failure = Step(*Item)) Item->Failure = Abandon(Item->Snapshot, Item->New, std::move(*Failure));
  };
  // Every new content on disk before any is put in place: the first flush
  // commits the file system's journal for all of them, and the rest mostly
  // find their data written already.
  EachPrepared([](TItem& Item) { return FlushNew(Item.New); });
  EachPrepared([](TItem& Item) -> TFault {
    if (TFault Failure = NameNew(Item.Snapshot, Item.New)) return Failure;
    return ::Commit(Item.Snapshot, Item.New);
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
        if (This.Code) Item->Failure = Durability(This.Code);
        continue;
      }
      Flushed = Folders.insert(Folders.end(), This);
    }
    if (Flushed->Code) Item->Failure = Durability(Flushed->Code);
  }
  std::vector<TFault> Results;
  for (auto& Item : Items_) Results.push_back(std::move(Item->Failure));
  Items_.clear();
  // The signals stay held until the batch is gone, so that its caller reports
  // every file of it before a held signal ends the run.
  return Results;
}
