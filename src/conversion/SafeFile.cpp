// The safe replace, for every platform: what is refused and in which order,
// the read, the new file, the commit and its check, and every message. The
// native calls are the platform's (FilePrimitives.h).

#include "SafeFile.h"

#include "FilePrimitives.h"

#include <algorithm>
#include <vector>

namespace fp = file_primitives;

namespace {

// A table fits the first read; megabyte lines get fewer, larger reads. Reading
// more than the table needs costs time on a large file, so start small.
constexpr std::size_t kFirstReadChunk = 16 << 10;
constexpr std::size_t kMaxReadChunk = 4 << 20;

// Keeps the temporary name within the file system's limit whatever the file's own length.
constexpr std::size_t kMaxBaseInTempName = 200;

// Another instance may replace the file while this one waits for its lock;
// each time, the name is opened again. More rounds than that means a loop.
constexpr int kReopenRounds = 50;

std::string Quoted(const std::string& FileName) { return "\"" + FileName + "\""; }

[[noreturn]] void Fail(const std::string& Action, const std::string& FileName) {
  ThrowUnchanged(Action, FileName, fp::LastFailure());
}

// FNV-1a: enough to tell an edit that kept the size and the time.
class TDigest {
public:
  void Add(std::string_view Bytes) {
    for (const char Byte : Bytes) Value_ = (Value_ ^ static_cast<unsigned char>(Byte)) * 0x100000001b3ULL;
  }
  std::uint64_t Value() const { return Value_; }

private:
  std::uint64_t Value_ = 0xcbf29ce484222325ULL;
};

// Folder and hidden base name of the temporary file; the base is cut on a
// character boundary, so that a file system that checks UTF-8 takes it.
std::string TempStem(const std::string& Path) {
  const std::size_t Slash = Path.find_last_of("/\\");
  const std::size_t BaseAt = Slash == std::string::npos ? 0 : Slash + 1;
  std::size_t Length = std::min(Path.size() - BaseAt, kMaxBaseInTempName);
  if (Length < Path.size() - BaseAt)
    while (Length > 0 && (static_cast<unsigned char>(Path[BaseAt + Length]) & 0xC0) == 0x80) --Length;
  return Path.substr(0, BaseAt) + "." + Path.substr(BaseAt, Length) + ".";
}

// Whether Name holds exactly the file that was read; Why says how it differs.
bool StillAsRead(const TFileSnapshot& Snapshot, const std::string& Name, std::string& Why) {
  TFileHandle File;
  TFileInfo Now;
  if (!fp::OpenToRead(Name, File) || !fp::Examine(File, Now)) {
    Why = "cannot check it again: " + fp::LastFailure();
    return false;
  }
  const TFileInfo& Then = Snapshot.Info;
  const bool SameIdentity = !fp::SwapKeepsIdentity() ||
                            (Now.Device == Then.Device && Now.Identity == Then.Identity &&
                             Now.ModifiedNs == Then.ModifiedNs && Now.Mode == Then.Mode);
  if (!SameIdentity || Now.Size != Then.Size || Now.LinkCount != Then.LinkCount || Now.ReadOnly != Then.ReadOnly ||
      Now.AppendOnly != Then.AppendOnly) {
    Why = "it was changed by another program while it was being converted";
    return false;
  }
  TDigest Digest;
  std::vector<char> Buffer(kFirstReadChunk);
  for (std::uint64_t Left = Snapshot.BytesRead; Left > 0;) {
    std::size_t Got = 0;
    if (!fp::ReadSome(File, Buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(Left, Buffer.size())),
                      Got)) {
      Why = "cannot check it again: " + fp::LastFailure();
      return false;
    }
    if (Got == 0) break;
    Digest.Add(std::string_view(Buffer.data(), Got));
    Left -= Got;
  }
  if (Digest.Value() != Snapshot.Digest) {
    Why = "it was changed by another program while it was being converted";
    return false;
  }
  return true;
}

// Opens the file its name leads to now, locked where the system can.
TFileSnapshot OpenLocked(const std::string& FileName) {
  for (int Round = 0;; ++Round) {
    TFileSnapshot Snapshot;
    if (!fp::OpenToRead(FileName, Snapshot.File)) {
      if (fp::IsUnopenableSpecial(FileName)) ThrowUnchanged("convert", FileName, "it is not a regular file");
      Fail("open", FileName);
    }
    if (!fp::Examine(Snapshot.File, Snapshot.Info)) Fail("examine", FileName);
    if (Snapshot.Info.Kind == TFileKind::Folder) ThrowUnchanged("convert", FileName, "it is a folder, not a file");
    if (Snapshot.Info.Kind != TFileKind::Regular) ThrowUnchanged("convert", FileName, "it is not a regular file");

    const fp::TLock Lock = fp::Lock(Snapshot.File);
    if (Lock == fp::TLock::Busy)
      ThrowUnchanged("convert", FileName, "another program keeps it locked (" + fp::LastFailure() + ")");
    if (Lock == fp::TLock::NotSupported) return Snapshot;

    // Whoever held the lock may have put a new file in its place meanwhile:
    // then that one is the file to read.
    TFileHandle Again;
    TFileInfo Now;
    if (!fp::OpenToRead(FileName, Again) || !fp::Examine(Again, Now)) Fail("open", FileName);
    if (Now.Device == Snapshot.Info.Device && Now.Identity == Snapshot.Info.Identity) {
      Snapshot.Info = Now;  // as it is now that no one else is at work on it
      return Snapshot;
    }
    if (Round == kReopenRounds)
      ThrowUnchanged("convert", FileName, "it is being replaced again and again by another program");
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

void ThrowUnchanged(const std::string& Action, const std::string& FileName, const std::string& Reason) {
  throw EConversionError("Cannot " + Action + " " + Quoted(FileName) + ": " + Reason +
                         ".\nThe file was left untouched.");
}

TFileSnapshot ReadReplaceableFile(const std::string& FileName, const TChunkSink& Sink) {
  TFileSnapshot Snapshot = OpenLocked(FileName);
  if (!fp::OwnName(Snapshot.File, FileName, Snapshot.Path)) Fail("find the real name of", FileName);

  TDigest Digest;
  std::vector<char> Buffer(kFirstReadChunk);
  for (;;) {
    std::size_t Got = 0;
    if (!fp::ReadSome(Snapshot.File, Buffer.data(), Buffer.size(), Got)) Fail("read", FileName);
    if (Got == 0) break;
    const std::string_view Chunk(Buffer.data(), Got);
    Digest.Add(Chunk);
    Snapshot.BytesRead += Got;
    if (!Sink(Chunk)) break;
    if (Buffer.size() < kMaxReadChunk) Buffer.resize(Buffer.size() * 2);
  }
  Snapshot.Digest = Digest.Value();
  if (fp::MustCloseBeforeCommit() && !Snapshot.File.Close()) Fail("close", FileName);
  return Snapshot;
}

void ReplaceFileContent(const std::string& FileName, TFileSnapshot& Snapshot, std::string_view Content) {
  const fp::TSignalGuard Signals;
  const TFileInfo& Info = Snapshot.Info;
  // Checked on the bits as well as by asking the system: root may write
  // anything, but a file marked read-only by its owner is meant to stay as it is.
  if (Info.ReadOnly) ThrowUnchanged("convert", FileName, "it is read-only");
  if (!fp::MayWrite(Snapshot.Path))
    ThrowUnchanged("convert", FileName, "it may not be written (" + fp::LastFailure() + ")");
  // Replacing one name of several would silently split the file in two.
  if (Info.LinkCount > 1)
    ThrowUnchanged("convert", FileName,
                   "it has " + std::to_string(Info.LinkCount) +
                       " hard links, and rewriting it under one name would split it from the others");
  if (Info.AppendOnly) ThrowUnchanged("convert", FileName, "the system keeps it from being changed (it is append-only or immutable)");
  if (!fp::FolderAllowsReplace(Snapshot.Path)) ThrowUnchanged("convert", FileName, fp::LastFailure());

  fp::TNewFile New;
  New.Stem = TempStem(Snapshot.Path);
  if (!fp::CreateBeside(New.Stem, New)) Fail("create a temporary file beside", FileName);
  try {
    if (!fp::CopyOwnership(Snapshot, New)) Fail("set the owner of the new content of", FileName);
    if (!fp::CopyAttributes(Snapshot, New))
      Fail("copy the access rights and attributes of", FileName);
    for (std::string_view Left = Content; !Left.empty();) {
      std::size_t Written = 0;
      if (!fp::WriteSome(New.File, Left.data(), Left.size(), Written)) Fail("write the new content of", FileName);
      Left.remove_prefix(Written);
    }
    if (!fp::SetMode(Snapshot, New)) Fail("set the permissions of the new content of", FileName);
    if (!fp::Flush(New.File)) Fail("flush the new content of", FileName);
    if (!fp::GiveName(New)) Fail("create a temporary file beside", FileName);
    // On some file systems a deferred write error only shows at close.
    if (!New.File.Close()) Fail("close the new content of", FileName);

    std::string OldName;
    switch (fp::Swap(New, Snapshot.Path, OldName)) {
      case fp::TSwap::Swapped: {
        // The old file now stands under OldName: keep the new one only if the
        // old one is still exactly what was read.
        std::string Why;
        if (!StillAsRead(Snapshot, OldName, Why)) {
          if (!fp::SwapBack(Snapshot.Path, OldName))
            throw EConversionError(Quoted(FileName) + " was changed by another program while it was being converted (" +
                                   Why + "), and putting it back failed: " + fp::LastFailure() +
                                   ". Its changed content is in " + Quoted(OldName) + ".");
          New.Name = OldName;  // the new content, removed below
          ThrowUnchanged("replace", FileName, Why);
        }
        if (!fp::Remove(OldName))
          throw EConversionError("The content of " + Quoted(FileName) + " was replaced, but its previous content is left in " +
                                 Quoted(OldName) + ": " + fp::LastFailure() + ".");
        break;
      }
      case fp::TSwap::NotSupported: {
        // The system cannot swap: check as late as possible, then rename.
        std::string Why;
        if (!StillAsRead(Snapshot, Snapshot.Path, Why)) ThrowUnchanged("replace", FileName, Why);
        if (!fp::MoveOver(New, Snapshot.Path)) Fail("replace", FileName);
        New.Name.clear();
        break;
      }
      case fp::TSwap::Failed:
        Fail("replace", FileName);
    }
  } catch (const EConversionError& Error) {
    New.File.Close();
    if (!New.Name.empty() && !fp::Remove(New.Name))
      throw EConversionError(std::string(Error.what()) + "\nThe temporary file " + Quoted(New.Name) +
                             " could not be removed: " + fp::LastFailure() + ".");
    throw;
  }

  if (!fp::FlushFolder(Snapshot.Path))
    throw EConversionError("The content of " + Quoted(FileName) + " was replaced, but it may not be on disk yet: " +
                           fp::LastFailure() + ".");
}
