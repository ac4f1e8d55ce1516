// The safe replace, for every platform: what is refused and in which order,
// the read, the new file, the commit and its check, and the value of every
// failure. The native calls are the platform's (FilePrimitives.h).

#include "SafeFile.h"

#include "FilePrimitives.h"

#include <algorithm>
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
  EConversionError::TDetails D;
  D.Step = Step;
  D.FileName = FileName;
  D.Code = fp::LastError();
  Throw(std::move(D));
}

[[noreturn]] void Refuse(const std::string& FileName, TProblem Problem, std::uint64_t Count = 0,
                         std::error_code Code = {}) {
  EConversionError::TDetails D;
  D.Step = TStep::Convert;
  D.FileName = FileName;
  D.Problem = Problem;
  D.Count = Count;
  D.Code = Code;
  Throw(std::move(D));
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
// and a mark that no one else's file carries; a number follows.
std::string TempStem(const std::string& Name) {
  std::size_t Length = std::min(Name.size(), kMaxBaseInTempName);
  if (Length < Name.size())
    while (Length > 0 && (static_cast<unsigned char>(Name[Length]) & 0xC0) == 0x80) --Length;
  std::string Stem(1, '.');
  return Stem.append(Name, 0, Length).append(".asm2rom-");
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
  const bool SameIdentity = !fp::SwapKeepsIdentity() ||
                            (Now.Device == Then.Device && Now.Identity == Then.Identity &&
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

// Opens the file its name leads to now, and its folder, locked where the system can.
TFileSnapshot OpenLocked(const std::string& FileName, bool WaitForLock) {
  for (int Round = 0;; ++Round) {
    TFileSnapshot Snapshot;
    if (!fp::OpenFolderOf(FileName, Snapshot.Folder, Snapshot.Name)) Fail(TStep::Open, FileName);
    if (!fp::OpenInFolder(Snapshot.Folder, Snapshot.Name, Snapshot.File)) {
      if (fp::IsUnopenableSpecial(Snapshot.Folder, Snapshot.Name)) Refuse(FileName, TProblem::NotRegular);
      Fail(TStep::Open, FileName);
    }
    if (!fp::Examine(Snapshot.File, Snapshot.Info)) Fail(TStep::Examine, FileName);
    if (Snapshot.Info.Kind == TFileKind::Folder) Refuse(FileName, TProblem::Folder);
    if (Snapshot.Info.Kind != TFileKind::Regular) Refuse(FileName, TProblem::NotRegular);

    const fp::TLock Lock = fp::Lock(Snapshot.File, WaitForLock);
    if (Lock == fp::TLock::Busy) Refuse(FileName, TProblem::Locked);
    // The name may have been given to another file since it was opened, or
    // lead there through a link: find the folder and name of the file itself.
    switch (fp::FindOwnName(Snapshot)) {
      case fp::TFound::Found:
        break;
      case fp::TFound::Moved:
        if (Lock == fp::TLock::Locked && Round < kReopenRounds) continue;  // whoever held the lock put a new file there
        if (Lock == fp::TLock::Locked) Refuse(FileName, TProblem::ReplacedRepeatedly);
        Refuse(FileName, TProblem::NameMoved);
      case fp::TFound::Failed:
        Fail(TStep::FindFolder, FileName);
    }
    if (Lock == fp::TLock::Locked && !fp::Examine(Snapshot.File, Snapshot.Info)) Fail(TStep::Examine, FileName);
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
  EConversionError::TDetails D;
  D.Step = TStep::Convert;
  D.FileName = FileName;
  D.Problem = Problem;
  D.Count = Count;
  D.Detail = std::move(Detail);
  Throw(std::move(D));
}

TFileSnapshot ReadReplaceableFile(const std::string& FileName, const TChunkSink& Sink, bool WaitForLock) {
  TFileSnapshot Snapshot = OpenLocked(FileName, WaitForLock);
  fp::RemoveLeftovers(Snapshot, TempStem(Snapshot.Name));

  TDigest Digest;
  std::vector<char> Buffer(kFirstReadChunk);
  for (;;) {
    std::size_t Got = 0;
    if (!fp::ReadSome(Snapshot.File, Buffer.data(), Buffer.size(), Got)) Fail(TStep::Read, FileName);
    if (Got == 0) break;
    const std::string_view Chunk(Buffer.data(), Got);
    Digest.Add(Chunk);
    Snapshot.BytesRead += Got;
    if (!Sink(Chunk)) break;
    if (Buffer.size() < kMaxReadChunk) Buffer.resize(Buffer.size() * 2);
  }
  Snapshot.Digest = Digest.Value();
  if (fp::MustCloseBeforeCommit() && !Snapshot.File.Close()) Fail(TStep::Read, FileName);
  return Snapshot;
}

namespace {

void WriteAll(const std::string& FileName, const fp::TNewFile& New, std::string_view Content) {
  for (std::string_view Left = Content; !Left.empty();) {
    std::size_t Written = 0;
    if (!fp::WriteSome(New.File, Left.data(), Left.size(), Written)) Fail(TStep::Write, FileName);
    Left.remove_prefix(Written);
  }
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

// Writes Content into New with the original's owner, group, attributes and mode, flushed.
void PrepareNew(const std::string& FileName, const TFileSnapshot& Snapshot, fp::TNewFile& New,
                std::string_view Content) {
  switch (fp::CopyOwnership(Snapshot, New)) {
    case fp::TOwnership::Kept:
      break;
    case fp::TOwnership::GroupNotKept:
      // Another group would quietly give the file to other readers.
      Refuse(FileName, TProblem::GroupNotKept, Snapshot.Info.Group, fp::LastError());
    case fp::TOwnership::Failed:
      Fail(TStep::SetOwner, FileName);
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

// Removes what a failed replace left beside the file, and says so when it cannot.
[[noreturn]] void CleanUpAndRethrow(const std::string& FileName, const TFileSnapshot& Snapshot, fp::TNewFile& New,
                                    const EConversionError& Error) {
  New.File.Close();
  if (!New.Name.empty() && !fp::Remove(Snapshot, New.Name))
    throw Error.WithLeftOver(Beside(FileName, Snapshot, New.Name), fp::LastError());
  throw Error;
}

// Puts New in place; afterwards New.Name is empty or names what is to be removed.
void Commit(const std::string& FileName, const TFileSnapshot& Snapshot, fp::TNewFile& New) {
  std::string OldName;
  TProblem Problem = TProblem::System;
  std::error_code Code;
  switch (fp::Swap(Snapshot, New, OldName)) {
    case fp::TSwap::Swapped: {
      // The old file now stands under OldName: keep the new one only if the
      // old one is still exactly what was read.
      if (!StillAsRead(Snapshot, OldName, Problem, Code)) {
        EConversionError::TDetails D;
        D.Step = TStep::Check;
        D.FileName = FileName;
        D.Problem = Problem;
        D.Code = Code;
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
        EConversionError::TDetails D;
        D.Step = TStep::RemoveOld;
        D.FileName = FileName;
        D.Code = fp::LastError();
        D.State = TFileState::Replaced;
        D.Where = Beside(FileName, Snapshot, OldName);
        Throw(std::move(D));
      }
      break;
    }
    case fp::TSwap::NotSupported: {
      // The system cannot swap: check as late as possible, then rename.
      if (!StillAsRead(Snapshot, Snapshot.Name, Problem, Code)) {
        EConversionError::TDetails D;
        D.Step = TStep::Check;
        D.FileName = FileName;
        D.Problem = Problem;
        D.Code = Code;
        Throw(std::move(D));
      }
      if (!fp::MoveOver(Snapshot, New)) Fail(TStep::Replace, FileName);
      New.Name.clear();
      break;
    }
    case fp::TSwap::Failed:
      Fail(TStep::Replace, FileName);
  }
}

}  // namespace

namespace {

[[noreturn]] void FailDurable(const std::string& FileName) {
  EConversionError::TDetails D;
  D.Step = TStep::FlushFolder;
  D.FileName = FileName;
  D.Code = fp::LastError();
  D.State = TFileState::ReplacedNotDurable;
  Throw(std::move(D));
}

}  // namespace

void WriteFileContent(const std::string& FileName, std::string_view Content) {
  TFileSnapshot Place;
  if (!fp::OpenFolderOf(FileName, Place.Folder, Place.Name)) Fail(TStep::Open, FileName);
  {
    TFileHandle Existing;
    if (fp::OpenInFolder(Place.Folder, Place.Name, Existing) || !fp::LastFailureIsMissing()) {
      Existing.Close();
      TFileSnapshot Snapshot = ReadReplaceableFile(FileName, [](std::string_view) { return false; });
      ReplaceFileContent(FileName, Snapshot, Content);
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
    if (!fp::PlaceNew(Place, New)) Fail(TStep::Replace, FileName);
  } catch (const EConversionError& Error) {
    New.File.Close();
    if (!New.Name.empty() && !fp::Remove(Place, New.Name)) throw Error.WithLeftOver(Beside(FileName, Place, New.Name), fp::LastError());
    throw;
  }
  if (!fp::FlushFolder(Place)) FailDurable(FileName);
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
  // Each folder once, for all the new names in it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> Flushed, Failed;
  std::error_code FailedCode;
  for (auto& Item : Items_) {
    if (Item->Failure) continue;
    TFileInfo Folder;
    const bool Known = fp::Examine(Item->Snapshot.Folder, Folder);
    const std::pair<std::uint64_t, std::uint64_t> Id{Folder.Device, Folder.Identity};
    const auto Seen = [&Id](const auto& List) { return std::find(List.begin(), List.end(), Id) != List.end(); };
    if (Known && Seen(Flushed)) continue;
    if (!Known || !Seen(Failed)) {
      if (fp::FlushFolder(Item->Snapshot)) {
        if (Known) Flushed.push_back(Id);
        continue;
      }
      FailedCode = fp::LastError();
      if (Known) Failed.push_back(Id);
    }
    EConversionError::TDetails D;
    D.Step = TStep::FlushFolder;
    D.FileName = Item->FileName;
    D.Code = FailedCode;
    D.State = TFileState::ReplacedNotDurable;
    Item->Failure = EConversionError(std::move(D));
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
