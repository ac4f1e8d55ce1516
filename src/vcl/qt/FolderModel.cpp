#include "FolderModel.h"

#include "FileTypeWords.h"
#include "FolderCollation.h"
#include "FolderParts.h"
#include "FolderSys.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QMimeData>
#include <QUrl>
#include <QSocketNotifier>
#include <QLocale>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <ctime>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl::backend {

namespace {

using namespace listing;

// What the listing needs to know to choose and order entries.
struct TOptions {
  std::vector<std::string> Patterns;  // in the file system's encoding
  bool ShowHidden = false;
  int Column = TFolderModel::NameColumn;
  bool Descending = false;
  bool DetailsWithRows = false;
};

// One entry as the lister keeps it: its name and sort key in the lister's arena.
struct TEntry {
  uint32_t Name = 0;  // offset of the name's bytes in the arena
  uint32_t Key = 0;   // offset of the zero-terminated collation key
  uint8_t NameLength = 0;
  bool Folder = false;
  // Sorted by size or date, the key is preceded by 8 bytes of that value.
};

// One row as the model keeps it: names in one arena, so that a row costs a few
// dozen bytes beside its name's bytes.
struct TRow {
  uint32_t Name = 0;
  uint8_t NameLength = 0;
  bool Folder = false;
  enum : uint8_t { NoDetails, DetailsAsked, DetailsKnown, DetailsFailed } Details = NoDetails;
  uint64_t Inode = 0;  // as the folder listed it: what a change to the entry holds it to
};

// A row's details, kept apart: only the rows drawn have them.
struct TKnown {
  int64_t Size = 0;
  int64_t ModifiedMs = 0;
  int32_t Type = -1;  // in the model's TypeWords; a file's comes after its size
};

// A row the lister sends: Position is its index once inserted (ascending).
// Up to how many rows a folder's rows come with their details when asked to:
// past it they are read as views ask, as without a reader (the details of a
// folder of 100,000 files, each told to the reader, kept the chooser from
// answering for longer than a reader waits).
constexpr size_t DetailsWithRowsBound = 10000;

struct TNewRow {
  uint32_t Position = 0;
  uint32_t Name = 0;  // offset in the message's Names
  uint8_t NameLength = 0;
  bool Folder = false;
  uint64_t Inode = 0;
  bool HasDetails = false;  // read with the row (DetailsWithRows)
  int64_t Size = 0;
  int64_t ModifiedMs = 0;
  QString Type;  // the Type column's word, read with the details
};

struct TDetail {
  uint32_t Hint = 0;  // the row's index when asked
  std::string Name;
  bool Ok = false;
  int64_t Size = 0;
  int64_t ModifiedMs = 0;
  QString Type;  // the Type column's word, once known
};

// What an entry is, as the Type column names it.
enum class TKind { File, Folder, Dangling, Other };

TKind KindOf(bool Followed, const struct stat& Info) {
  if (!Followed) return TKind::Dangling;
  if (S_ISDIR(Info.st_mode)) return TKind::Folder;
  return S_ISREG(Info.st_mode) ? TKind::File : TKind::Other;
}

// The word for what is not a regular file; empty for a file, whose word the
// file-type database gives.
QString WordOf(TKind Kind) {
  switch (Kind) {
    case TKind::Folder: return FolderWord();
    case TKind::Dangling: return ShortcutWord();
    case TKind::Other: return UnknownWord();
    case TKind::File: break;
  }
  return {};
}

// The Type column's word for an entry of Folder: the file-type database's for a
// file, ours for the rest.
QString EntryWord(const QString& Folder, const std::string& Name, TKind Kind) {
  if (Kind != TKind::File) return WordOf(Kind);
  const QString Decoded = QFile::decodeName(Name.c_str());
  return FileTypeWord(Folder + QLatin1Char('/') + Decoded, Decoded);
}

// Stats Name in Folder as the Size, Date and Type columns show it: where a
// link leads, else the link itself. False when neither can be read.
bool StatEntry(int Folder, const char* Name, struct stat& Info, bool& Followed) {
  Followed = Folder >= 0 && FolderSys().FstatAt(Folder, Name, &Info, 0) == 0;
  return Followed || (Folder >= 0 && FolderSys().FstatAt(Folder, Name, &Info, AT_SYMLINK_NOFOLLOW) == 0);
}

int64_t ModifiedMsOf(const struct stat& Info) {
  return int64_t(Info.st_mtim.tv_sec) * 1000 + Info.st_mtim.tv_nsec / 1000000;
}

QString ReasonOf(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

bool IsHiddenName(std::string_view Name) { return !Name.empty() && Name.front() == '.'; }

// A set of entries in one order, with the bytes of their names and keys. Each
// name is preceded by 8 bytes of its inode: an entry costs no more to sort.
struct TListing {
  TPod<TEntry> Entries;
  TPod<char> Arena;

  std::string_view NameOf(const TEntry& Entry) const { return {Arena.data() + Entry.Name, Entry.NameLength}; }
  uint64_t InodeOf(const TEntry& Entry) const {
    uint64_t Inode = 0;
    std::memcpy(&Inode, Arena.data() + Entry.Name - sizeof Inode, sizeof Inode);
    return Inode;
  }
  const char* KeyOf(const TEntry& Entry) const { return Arena.data() + Entry.Key; }
  int64_t ExtraOf(const TEntry& Entry) const {
    int64_t Extra = 0;
    std::memcpy(&Extra, Arena.data() + Entry.Key - sizeof Extra, sizeof Extra);
    return Extra;
  }
};

}  // namespace

struct TFolderModel::TImpl {
  TFolderModel* Model = nullptr;

  // GUI thread: the rows as shown.
  QString Folder;
  QStringList Filters;
  TOptions Options;
  bool Listed = false;
  unsigned Generation = 0;
  TPod<TRow> Rows;
  TPod<char> Names;
  size_t DeadNameBytes = 0;
  std::unordered_map<uint32_t, TKnown> Known;  // by the row's name offset
  QStringList TypeWords;                       // the Type column's words met so far
  QHash<QString, int32_t> TypeIndex;           // their places in TypeWords
  std::vector<TDetail> DetailsWanted;
  bool DetailsPosted = false;
  QIcon FolderIcon, FileIcon;
  TFd Inotify;  // the folder's changes; watched by the lister, read here
  QSocketNotifier* Changes = nullptr;
  QTimer* RefreshTimer = nullptr;
  std::shared_ptr<TFd> Opened;  // the folder the rows were listed from, for the changes made to it
  dev_t OpenedDevice = 0;
  ino_t OpenedInode = 0;

  // Shared: the generation the workers should still be working for.
  std::atomic<unsigned> Current{0};

  // Lister thread only.
  int Watch = -1;
  TListing Mirror;
  TFd ListedFolder;
  TOptions ListerOptions;
  QString ListedPath;
  std::unique_ptr<TCollation> Collation;
  // Sorted by type: the collation keys of the types' words, an entry's extra
  // value its place here.
  std::vector<std::string> TypeKeys;
  QHash<QString, int64_t> TypeKeyIndex;

  // Details thread only.
  TFd DetailsFolder;
  unsigned DetailsGeneration = ~0U;

  // Last, so that they stop before anything they use goes.
  std::unique_ptr<TWorker> Lister;
  std::unique_ptr<TWorker> Detailer;

  std::string_view NameOf(const TRow& Row) const { return {Names.data() + Row.Name, Row.NameLength}; }
  QString DisplayName(const TRow& Row) const {
    return QFile::decodeName(QByteArray(Names.data() + Row.Name, Row.NameLength));
  }

  // ---- the lister thread ----

  bool Less(const TListing& ListA, const TEntry& A, const TListing& ListB, const TEntry& B) const {
    if (A.Folder != B.Folder) return A.Folder != ListerOptions.Descending;
    int Order = 0;
    switch (ListerOptions.Column) {
      case SizeColumn:
      case DateColumn: {
        const int64_t ExtraA = ListA.ExtraOf(A), ExtraB = ListB.ExtraOf(B);
        Order = ExtraA < ExtraB ? -1 : (ExtraA > ExtraB ? 1 : 0);
        break;
      }
      case TypeColumn:
        Order = std::strcmp(TypeKeys[static_cast<size_t>(ListA.ExtraOf(A))].c_str(),
                            TypeKeys[static_cast<size_t>(ListB.ExtraOf(B))].c_str());
        break;
      default: break;
    }
    if (Order == 0) Order = std::strcmp(ListA.KeyOf(A), ListB.KeyOf(B));
    if (Order == 0) Order = ListA.NameOf(A).compare(ListB.NameOf(B));
    return ListerOptions.Descending ? Order > 0 : Order < 0;
  }

  bool NeedsExtra() const { return ListerOptions.Column != NameColumn; }

  // The place of the entry's type word in TypeKeys, added there when new.
  int64_t TypeKeyOf(const std::string& Name, bool Followed, const struct stat& Info) {
    const QString Word = EntryWord(ListedPath, Name, KindOf(Followed, Info));
    const auto Found = TypeKeyIndex.constFind(Word);
    if (Found != TypeKeyIndex.constEnd()) return *Found;
    TPod<char> Key;
    const QByteArray Utf8 = Word.toUtf8();
    Collation->AppendKey(std::string_view(Utf8.constData(), static_cast<size_t>(Utf8.size())), Key);
    TypeKeys.emplace_back(Key.data());
    return TypeKeyIndex[Word] = static_cast<int64_t>(TypeKeys.size() - 1);
  }

  void FillExtra(TListing& Listing, TEntry& Entry) {
    struct stat Info {};
    const std::string Name(Listing.NameOf(Entry));
    int64_t Extra = 0;
    const bool Followed = FolderSys().FstatAt(ListedFolder.Get(), Name.c_str(), &Info, 0) == 0;
    if (ListerOptions.Column == TypeColumn) Extra = TypeKeyOf(Name, Followed, Info);
    else if (Followed || FolderSys().FstatAt(ListedFolder.Get(), Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0)
      Extra = ListerOptions.Column == SizeColumn ? (Entry.Folder ? 0 : int64_t(Info.st_size))
                                                 : int64_t(Info.st_mtim.tv_sec) * 1000000000 + Info.st_mtim.tv_nsec;
    // Written before a copy of the key: an entry costs these bytes only while so sorted.
    const std::string Key(Listing.KeyOf(Entry));
    Listing.Arena.append(std::string_view(reinterpret_cast<const char*>(&Extra), sizeof Extra));
    Entry.Key = static_cast<uint32_t>(Listing.Arena.size());
    Listing.Arena.append(Key);
    Listing.Arena.push_back('\0');
  }

  void SortListing(TListing& Listing) const {
    std::sort(Listing.Entries.begin(), Listing.Entries.end(),
              [&](const TEntry& A, const TEntry& B) { return Less(Listing, A, Listing, B); });
  }

  // Reads the folder, calling Flush with the entries read so far whenever it
  // is time to show them; false (errno set) when the folder cannot be read.
  bool ReadFolder(unsigned ForGeneration, TListing& Batch, const std::function<void(bool Last)>& Flush) {
    const int Fd = ListedFolder.Get();
    const int Own = fcntl(Fd, F_DUPFD_CLOEXEC, 0);
    if (Own < 0) return false;
    DIR* Dir = fdopendir(Own);
    if (!Dir) {
      const int Error = errno;
      close(Own);
      errno = Error;
      return false;
    }
    rewinddir(Dir);
    using TClock = std::chrono::steady_clock;
    auto LastFlush = TClock::now();
    // The first rows go at once; each later batch is as large as all before it,
    // so that merging them costs no more than one sort of the whole folder.
    size_t Due = 256;
    for (;;) {
      // Set before each call: only readdir's own failure may be left in it.
      errno = 0;
      const dirent* Entry = readdir(Dir);
      if (!Entry) break;
      if (Current.load(std::memory_order_relaxed) != ForGeneration) break;
      const std::string_view Name(Entry->d_name);
      if (Name == "." || Name == "..") continue;
      if (IsHiddenName(Name) && !ListerOptions.ShowHidden) continue;
      bool IsFolder = Entry->d_type == DT_DIR;
      if (Entry->d_type == DT_UNKNOWN || Entry->d_type == DT_LNK) {
        struct stat Info {};
        IsFolder = FolderSys().FstatAt(Fd, Entry->d_name, &Info, 0) == 0 && S_ISDIR(Info.st_mode);
      }
      if (!IsFolder && !ListerOptions.Patterns.empty() &&
          std::none_of(ListerOptions.Patterns.begin(), ListerOptions.Patterns.end(),
                       [&](const std::string& Pattern) { return fnmatch(Pattern.c_str(), Entry->d_name, 0) == 0; }))
        continue;
      TEntry New;
      const uint64_t Inode = Entry->d_ino;
      Batch.Arena.append(std::string_view(reinterpret_cast<const char*>(&Inode), sizeof Inode));
      New.Name = static_cast<uint32_t>(Batch.Arena.size());
      New.NameLength = static_cast<uint8_t>(Name.size());
      New.Folder = IsFolder;
      Batch.Arena.append(Name);
      New.Key = static_cast<uint32_t>(Batch.Arena.size());
      Collation->AppendKey(Name, Batch.Arena);
      if (NeedsExtra()) FillExtra(Batch, New);
      Batch.Entries.push_back(New);
      // A slow folder shows what it has every 50 ms, yet never in batches so
      // small against the rows that merging them would cost more than sorting.
      if (Batch.Entries.size() >= Due ||
          ((Batch.Entries.size() & 63) == 0 && Batch.Entries.size() * 4 >= Mirror.Entries.size() &&
           TClock::now() - LastFlush > std::chrono::milliseconds(50))) {
        Flush(false);
        // Up to a bound: a larger batch costs more memory while it travels than
        // its merge saves.
        Due = std::clamp<size_t>(Mirror.Entries.size(), Due, 131072);
        LastFlush = TClock::now();
      }
    }
    const int Error = errno;
    closedir(Dir);
    if (Error != 0) {
      errno = Error;
      return false;
    }
    if (Current.load() == ForGeneration) Flush(true);
    return true;
  }

  // Sorts Batch and merges it into the mirror; returns the rows to send, at
  // their places in the merged rows.
  std::pair<std::vector<TNewRow>, std::string> MergeIntoMirror(TListing& Batch) {
    SortListing(Batch);
    const auto Base = static_cast<uint32_t>(Mirror.Arena.size());
    Mirror.Arena.append(Batch.Arena.data(), Batch.Arena.size());
    Batch.Arena.clear();
    for (TEntry& Entry : Batch.Entries) Entry.Name += Base, Entry.Key += Base;
    // Merged in place from the back: no second copy of the rows at any time.
    size_t Old = Mirror.Entries.size(), New = Batch.Entries.size();
    Mirror.Entries.resize(Old + New);
    std::vector<TNewRow> Sent(New);
    for (size_t Place = Old + New; New > 0;) {
      --Place;
      if (Old > 0 && Less(Mirror, Batch.Entries[New - 1], Mirror, Mirror.Entries[Old - 1])) {
        Mirror.Entries[Place] = Mirror.Entries[--Old];
      } else {
        Mirror.Entries[Place] = Batch.Entries[--New];
        Sent[New].Position = static_cast<uint32_t>(Place);
      }
    }
    std::string SentNames;
    for (size_t I = 0; I < Sent.size(); ++I) {
      const TEntry& Entry = Batch.Entries[I];
      Sent[I].Name = static_cast<uint32_t>(SentNames.size());
      Sent[I].NameLength = Entry.NameLength;
      Sent[I].Folder = Entry.Folder;
      Sent[I].Inode = Mirror.InodeOf(Entry);
      SentNames.append(Mirror.NameOf(Entry));
      ReadDetails(Sent[I], Mirror.NameOf(Entry));
    }
    return {std::move(Sent), std::move(SentNames)};
  }

  // A row's size and date read as it is listed, when they are to come with it.
  void ReadDetails(TNewRow& Row, std::string_view Name) const {
    if (!ListerOptions.DetailsWithRows || Mirror.Entries.size() > DetailsWithRowsBound) return;
    const std::string Own(Name);
    struct stat Info {};
    bool Followed = false;
    Row.HasDetails = StatEntry(ListedFolder.Get(), Own.c_str(), Info, Followed);
    if (!Row.HasDetails) return;
    Row.Size = Info.st_size;
    Row.ModifiedMs = ModifiedMsOf(Info);
    // A reader reads the Type column with the rest: its word comes with the row too.
    Row.Type = EntryWord(ListedPath, Own, KindOf(Followed, Info));
  }

  void PostToModel(std::function<void()> Call) {
    QMetaObject::invokeMethod(Model, std::move(Call), Qt::QueuedConnection);
  }

  void ListJob(unsigned ForGeneration, const QString& Path, const TOptions& Given) {
    if (Current.load() != ForGeneration) return;
    ListerOptions = Given;
    ListedPath = Path;
    Mirror = TListing();
    if (!Collation) Collation = std::make_unique<TCollation>();
    const int Fd = open(QFile::encodeName(Path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int OpenError = errno;
    ListedFolder.Reset(Fd);
    errno = OpenError;
    // Watched once the first rows are on their way: arming a watch costs the
    // kernel a pass over the folder's cached entries (30 ms for 100,000).
    struct stat Before {};
    const bool Stated = ListedFolder.Get() >= 0 && fstat(ListedFolder.Get(), &Before) == 0;
    // The changes made from the GUI go through this same folder: before the rows, so that every row has it.
    if (Stated) {
      auto Held = std::make_shared<TFd>(fcntl(ListedFolder.Get(), F_DUPFD_CLOEXEC, 0));
      PostToModel([this, ForGeneration, Held, Device = Before.st_dev, Inode = Before.st_ino] {
        if (ForGeneration != Generation) return;
        Opened = Held;
        OpenedDevice = Device;
        OpenedInode = Inode;
      });
    }
    // The clock the kernel stamps folders with, read after the folder's time:
    // a change from now on gets a later time than Before has, unless Before
    // is of this very tick.
    timespec Now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &Now);
    bool Armed = false;
    auto Arm = [&] {
      if (Armed) return;
      Armed = true;
      WatchFolder(Path);
      // A change before the watch was armed, in entries already read, would be
      // missed: the folder's time tells. A file system that keeps whole seconds
      // (or another machine's clock) cannot tell for a folder changed of late.
      struct stat After {};
      const timespec& Then = Before.st_mtim;
      const bool SameTick = Then.tv_sec > Now.tv_sec || (Then.tv_sec == Now.tv_sec && Then.tv_nsec >= Now.tv_nsec);
      const bool Coarse = Then.tv_nsec == 0 && Now.tv_sec - Then.tv_sec < 3;
      const bool Changed = !Stated || SameTick || Coarse || fstat(ListedFolder.Get(), &After) != 0 ||
                           After.st_mtim.tv_sec != Then.tv_sec || After.st_mtim.tv_nsec != Then.tv_nsec;
      if (Changed)
        PostToModel([this, ForGeneration] {
          if (ForGeneration == Generation) RefreshTimer->start();
        });
    };
    TListing Batch;
    const bool Read =
        ListedFolder.Get() >= 0 && ReadFolder(ForGeneration, Batch, [&](bool Last) {
          auto [Sent, SentNames] = MergeIntoMirror(Batch);
          Batch = TListing();
          PostToModel([this, ForGeneration, Sent = std::move(Sent), SentNames = std::move(SentNames), Last]() mutable {
            if (ForGeneration != Generation) return;
            InsertRows(Sent, SentNames);
            AskMissingDetails();
            if (Last) {
              Listed = true;
              emit Model->FolderListed();
            }
          });
          if (Current.load() == ForGeneration) Arm();
        });
    if (!Read) Fail(ForGeneration, errno);
  }

  void WatchFolder(const QString& Path) {
    if (Inotify.Get() < 0) return;
    if (Watch >= 0) inotify_rm_watch(Inotify.Get(), Watch);
    Watch = inotify_add_watch(
        Inotify.Get(), QFile::encodeName(Path).constData(),
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  }

  void Fail(unsigned ForGeneration, int Error) {
    const QString Reason = ReasonOf(Error);
    PostToModel([this, ForGeneration, Reason] {
      if (ForGeneration != Generation) return;
      RemoveAllRows();
      emit Model->ListingFailed(Reason);
    });
  }

  // Reads the folder again and sends what changed.
  void RefreshJob(unsigned ForGeneration, const TOptions& Given) {
    if (Current.load() != ForGeneration || ListedFolder.Get() < 0) return;
    const TOptions Previous = ListerOptions;
    ListerOptions = Given;
    if (Previous.Column != Given.Column || Previous.Descending != Given.Descending) {
      // The mirror is in the old order: sort it first, as a sort job would.
      ResortMirror(ForGeneration);
    }
    TListing Fresh;
    if (!ReadFolder(ForGeneration, Fresh, [](bool) {})) return Fail(ForGeneration, errno);
    if (Current.load() != ForGeneration) return;
    SortListing(Fresh);
    std::vector<uint32_t> Removed;
    std::vector<TNewRow> Added;
    std::string AddedNames;
    size_t Old = 0, New = 0, Position = 0;
    while (Old < Mirror.Entries.size() || New < Fresh.Entries.size()) {
      const TEntry* A = Old < Mirror.Entries.size() ? &Mirror.Entries[Old] : nullptr;
      const TEntry* B = New < Fresh.Entries.size() ? &Fresh.Entries[New] : nullptr;
      // A name that now holds another entry (a file saved by replacing it) is a new row.
      if (A && B && A->Folder == B->Folder && Mirror.NameOf(*A) == Fresh.NameOf(*B) &&
          Mirror.InodeOf(*A) == Fresh.InodeOf(*B)) {
        ++Old, ++New, ++Position;
      } else if (A && (!B || Less(Mirror, *A, Fresh, *B))) {
        Removed.push_back(static_cast<uint32_t>(Old++));
      } else {
        TNewRow Row;
        Row.Position = static_cast<uint32_t>(Position++);
        Row.Name = static_cast<uint32_t>(AddedNames.size());
        Row.NameLength = B->NameLength;
        Row.Folder = B->Folder;
        Row.Inode = Fresh.InodeOf(*B);
        Added.push_back(std::move(Row));
        AddedNames.append(Fresh.NameOf(*B));
        ++New;
      }
    }
    Mirror = std::move(Fresh);
    PostToModel([this, ForGeneration, Removed = std::move(Removed), Added = std::move(Added),
                 AddedNames = std::move(AddedNames)]() mutable {
      if (ForGeneration != Generation) return;
      if (Removed.empty() && Added.empty()) return;
      RemoveRows(Removed);
      InsertRows(Added, AddedNames);
      ForgetDetails();
      AskMissingDetails();
    });
  }

  void ResortMirror(unsigned ForGeneration) {
    if (NeedsExtra())
      for (TEntry& Entry : Mirror.Entries) FillExtra(Mirror, Entry);
    std::vector<uint32_t> Order(Mirror.Entries.size());
    for (uint32_t I = 0; I < Order.size(); ++I) Order[I] = I;
    std::stable_sort(Order.begin(), Order.end(), [&](uint32_t A, uint32_t B) {
      return Less(Mirror, Mirror.Entries[A], Mirror, Mirror.Entries[B]);
    });
    TPod<TEntry> Sorted;
    Sorted.reserve(Order.size());
    for (const uint32_t Old : Order) Sorted.push_back(Mirror.Entries[Old]);
    Mirror.Entries = std::move(Sorted);
    PostToModel([this, ForGeneration, Order = std::move(Order)] {
      if (ForGeneration == Generation) PermuteRows(Order);
    });
  }

  void SortJob(unsigned ForGeneration, int Column, bool Descending) {
    if (Current.load() != ForGeneration) return;
    ListerOptions.Column = Column;
    ListerOptions.Descending = Descending;
    ResortMirror(ForGeneration);
  }

  // ---- the details thread ----

  void DetailsJob(unsigned ForGeneration, const QString& Path, std::vector<TDetail> Wanted) {
    if (DetailsGeneration != ForGeneration) {
      DetailsFolder.Reset(open(QFile::encodeName(Path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      DetailsGeneration = ForGeneration;
    }
    size_t Sent = 0;
    // The files whose type the database tells: asked once every size is out,
    // as the first question loads the database.
    std::vector<TDetail> Files;
    for (size_t I = 0; I < Wanted.size(); ++I) {
      if (Current.load(std::memory_order_relaxed) != ForGeneration) return;
      TDetail& Detail = Wanted[I];
      struct stat Info {};
      bool Followed = false;
      Detail.Ok = StatEntry(DetailsFolder.Get(), Detail.Name.c_str(), Info, Followed);
      Detail.Size = Info.st_size;
      Detail.ModifiedMs = ModifiedMsOf(Info);
      const TKind Kind = KindOf(Followed, Info);
      if (Detail.Ok && Kind == TKind::File) Files.push_back({Detail.Hint, Detail.Name, false, 0, 0, {}});
      else Detail.Type = WordOf(Kind);
      // On a slow file system the rows fill in as their details come.
      if (I + 1 - Sent == 32 || I + 1 == Wanted.size()) {
        std::vector<TDetail> Part(std::make_move_iterator(Wanted.begin() + static_cast<ptrdiff_t>(Sent)),
                                  std::make_move_iterator(Wanted.begin() + static_cast<ptrdiff_t>(I + 1)));
        Sent = I + 1;
        PostToModel([this, ForGeneration, Part = std::move(Part)] {
          if (ForGeneration == Generation) TakeDetails(Part);
        });
      }
    }
    for (size_t I = 0, TypesSent = 0; I < Files.size(); ++I) {
      if (Current.load(std::memory_order_relaxed) != ForGeneration) return;
      TDetail& File = Files[I];
      File.Type = EntryWord(Path, File.Name, TKind::File);
      if (I + 1 - TypesSent == 32 || I + 1 == Files.size()) {
        std::vector<TDetail> Part(std::make_move_iterator(Files.begin() + static_cast<ptrdiff_t>(TypesSent)),
                                  std::make_move_iterator(Files.begin() + static_cast<ptrdiff_t>(I + 1)));
        TypesSent = I + 1;
        PostToModel([this, ForGeneration, Part = std::move(Part)] {
          if (ForGeneration == Generation) TakeTypes(Part);
        });
      }
    }
  }

  // ---- the GUI thread ----

  void AskDetails(size_t Row) {
    TRow& Wanted = Rows[Row];
    if (Wanted.Details != TRow::NoDetails) return;
    Wanted.Details = TRow::DetailsAsked;
    TDetail Detail;
    Detail.Hint = static_cast<uint32_t>(Row);
    Detail.Name = std::string(NameOf(Wanted));
    DetailsWanted.push_back(std::move(Detail));
    if (DetailsPosted) return;
    DetailsPosted = true;
    // Asked together: a view asks for a screenful of rows in one paint.
    QMetaObject::invokeMethod(
        Model,
        [this] {
          DetailsPosted = false;
          Detailer->Post(
              [this, ForGeneration = Generation, Path = Folder, Wanted = std::move(DetailsWanted)]() mutable {
                DetailsJob(ForGeneration, Path, std::move(Wanted));
              });
          DetailsWanted.clear();
        },
        Qt::QueuedConnection);
  }

  // Rows that came without their details (listed before they were to come
  // with them, or changed since) ask for them when they should have them.
  void AskMissingDetails() {
    if (!Options.DetailsWithRows || Rows.size() > DetailsWithRowsBound) return;
    for (size_t Row = 0; Row < Rows.size(); ++Row)
      if (Rows[Row].Details == TRow::NoDetails) AskDetails(Row);
  }

  size_t FindRow(uint32_t Hint, std::string_view Name) const {
    if (Hint < Rows.size() && NameOf(Rows[Hint]) == Name) return Hint;
    for (size_t I = 0; I < Rows.size(); ++I)
      if (NameOf(Rows[I]) == Name) return I;
    return Rows.size();
  }

  void TakeDetails(const std::vector<TDetail>& Details) {
    size_t First = Rows.size(), Last = 0;
    for (const TDetail& Detail : Details) {
      const size_t Row = FindRow(Detail.Hint, Detail.Name);
      if (Row == Rows.size() || Rows[Row].Details != TRow::DetailsAsked) continue;
      Rows[Row].Details = Detail.Ok ? TRow::DetailsKnown : TRow::DetailsFailed;
      if (Detail.Ok) Known[Rows[Row].Name] = {Detail.Size, Detail.ModifiedMs, TypeIndexOf(Detail.Type)};
      First = std::min(First, Row);
      Last = std::max(Last, Row);
    }
    if (First <= Last && First < Rows.size())
      emit Model->dataChanged(Model->index(static_cast<int>(First), SizeColumn),
                              Model->index(static_cast<int>(Last), DateColumn));
  }

  int32_t TypeIndexOf(const QString& Word) {
    if (Word.isEmpty()) return -1;
    const auto Found = TypeIndex.constFind(Word);
    if (Found != TypeIndex.constEnd()) return *Found;
    TypeWords.push_back(Word);
    emit Model->TypeWordMet(Word);
    return TypeIndex[Word] = static_cast<int32_t>(TypeWords.size() - 1);
  }

  void TakeTypes(const std::vector<TDetail>& Types) {
    size_t First = Rows.size(), Last = 0;
    for (const TDetail& Type : Types) {
      const size_t Row = FindRow(Type.Hint, Type.Name);
      if (Row == Rows.size() || Rows[Row].Details != TRow::DetailsKnown) continue;
      Known[Rows[Row].Name].Type = TypeIndexOf(Type.Type);
      First = std::min(First, Row);
      Last = std::max(Last, Row);
    }
    if (First <= Last && First < Rows.size())
      emit Model->dataChanged(Model->index(static_cast<int>(First), TypeColumn),
                              Model->index(static_cast<int>(Last), TypeColumn));
  }

  // After the folder changed, the rows shown ask for their details again.
  void ForgetDetails() {
    Known.clear();
    bool Any = false;
    for (TRow& Row : Rows)
      if (Row.Details != TRow::NoDetails) Row.Details = TRow::NoDetails, Any = true;
    if (Any && !Rows.empty())
      emit Model->dataChanged(Model->index(0, SizeColumn), Model->index(static_cast<int>(Rows.size()) - 1, DateColumn));
  }

  static size_t CountRuns(const std::vector<uint32_t>& Positions) {
    size_t Runs = 0;
    for (size_t I = 0; I < Positions.size(); ++I)
      if (I == 0 || Positions[I] != Positions[I - 1] + 1) ++Runs;
    return Runs;
  }

  TRow RowOf(const TNewRow& New, const std::string& NewNames) {
    TRow Row;
    Row.Name = static_cast<uint32_t>(Names.size());
    Row.NameLength = New.NameLength;
    Row.Folder = New.Folder;
    Row.Inode = New.Inode;
    Names.append(std::string_view(NewNames).substr(New.Name, New.NameLength));
    if (New.HasDetails) {
      Row.Details = TRow::DetailsKnown;
      Known[Row.Name] = {New.Size, New.ModifiedMs, TypeIndexOf(New.Type)};
    }
    return Row;
  }

  // Moves the rows so that Row I goes to NewPlace[I], keeping the views'
  // selections and current rows on the entries they were on.
  void MoveRows(const std::vector<uint32_t>& NewPlace) {
    emit Model->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    TPod<TRow> Moved;
    Moved.resize(Rows.size());
    for (size_t I = 0; I < Rows.size(); ++I) Moved[NewPlace[I]] = Rows[I];
    Rows = std::move(Moved);
    MovePersistentRows([&](uint32_t Row) { return NewPlace[Row]; });
    emit Model->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  // Tells the views where their persistent rows went, as Place gives it.
  void MovePersistentRows(const std::function<uint32_t(uint32_t)>& Place) {
    const QModelIndexList Before = Model->persistentIndexList();
    QModelIndexList After;
    After.reserve(Before.size());
    for (const QModelIndex& Index : Before)
      After.push_back(Model->index(static_cast<int>(Place(static_cast<uint32_t>(Index.row()))), Index.column()));
    Model->changePersistentIndexList(Before, After);
  }

  void InsertRows(const std::vector<TNewRow>& Sent, const std::string& SentNames) {
    if (Sent.empty()) return;
    std::vector<uint32_t> Positions(Sent.size());
    for (size_t I = 0; I < Sent.size(); ++I) Positions[I] = Sent[I].Position;
    const size_t Count = Rows.size();
    Names.reserve(Names.size() + SentNames.size());
    if (Count == 0 || CountRuns(Positions) <= 16) {
      for (size_t First = 0; First < Sent.size();) {
        size_t Last = First;
        while (Last + 1 < Sent.size() && Sent[Last + 1].Position == Sent[Last].Position + 1) ++Last;
        Model->beginInsertRows({}, static_cast<int>(Sent[First].Position), static_cast<int>(Sent[Last].Position));
        std::vector<TRow> New;
        New.reserve(Last - First + 1);
        for (size_t I = First; I <= Last; ++I) New.push_back(RowOf(Sent[I], SentNames));
        Rows.insert(Sent[First].Position, New.data(), New.size());
        Model->endInsertRows();
        First = Last + 1;
      }
      return;
    }
    // Scattered: appended in one step, then merged into their places in one
    // layout change (from the back, in place).
    Model->beginInsertRows({}, static_cast<int>(Count), static_cast<int>(Count + Sent.size()) - 1);
    Rows.reserve(Count + Sent.size());
    for (const TNewRow& New : Sent) Rows.push_back(RowOf(New, SentNames));
    Model->endInsertRows();
    emit Model->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<TRow> Added(Rows.begin() + static_cast<ptrdiff_t>(Count), Rows.end());
    size_t Old = Count, New = Added.size();
    for (size_t Place = Rows.size(); New > 0;) {
      --Place;
      if (Positions[New - 1] == Place) Rows[Place] = Added[--New];
      else Rows[Place] = Rows[--Old];
    }
    MovePersistentRows([&](uint32_t Row) -> uint32_t {
      if (Row >= Count) return Positions[Row - Count];
      // An old row goes after every added row with at most Row old rows before it.
      uint32_t Low = 0, High = static_cast<uint32_t>(Positions.size());
      while (Low < High) {
        const uint32_t Middle = (Low + High) / 2;
        if (Positions[Middle] - Middle <= Row) Low = Middle + 1;
        else High = Middle;
      }
      return Row + Low;
    });
    emit Model->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  void RemoveRows(const std::vector<uint32_t>& Removed) {
    if (Removed.empty()) return;
    for (const uint32_t Row : Removed) DeadNameBytes += Rows[Row].NameLength;
    if (CountRuns(Removed) <= 16) {
      for (size_t Last = Removed.size(); Last > 0;) {
        size_t First = Last - 1;
        while (First > 0 && Removed[First - 1] + 1 == Removed[First]) --First;
        Model->beginRemoveRows({}, static_cast<int>(Removed[First]), static_cast<int>(Removed[Last - 1]));
        Rows.erase(Removed[First], Removed[Last - 1] + 1);
        Model->endRemoveRows();
        Last = First;
      }
    } else {
      // Scattered: moved to the end in one layout change, then removed in one step.
      const size_t Kept = Rows.size() - Removed.size();
      emit Model->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
      std::vector<TRow> Going;
      Going.reserve(Removed.size());
      size_t Next = 0, To = 0;
      for (size_t Row = 0; Row < Rows.size(); ++Row) {
        if (Next < Removed.size() && Removed[Next] == Row) Going.push_back(Rows[Row]), ++Next;
        else Rows[To++] = Rows[Row];
      }
      std::copy(Going.begin(), Going.end(), Rows.begin() + static_cast<ptrdiff_t>(Kept));
      MovePersistentRows([&](uint32_t Row) -> uint32_t {
        const auto Found = std::lower_bound(Removed.begin(), Removed.end(), Row);
        const auto Before = static_cast<uint32_t>(Found - Removed.begin());
        if (Found != Removed.end() && *Found == Row) return static_cast<uint32_t>(Kept) + Before;
        return Row - Before;
      });
      emit Model->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
      Model->beginRemoveRows({}, static_cast<int>(Kept), static_cast<int>(Rows.size()) - 1);
      Rows.resize(Kept);
      Model->endRemoveRows();
    }
    CompactNames();
  }

  void RemoveAllRows() {
    if (Rows.empty()) return;
    Model->beginRemoveRows({}, 0, static_cast<int>(Rows.size()) - 1);
    Rows.clear();
    Names.clear();
    Known.clear();
    DeadNameBytes = 0;
    Model->endRemoveRows();
  }

  // Names of removed rows are dropped once they are half of the arena.
  void CompactNames() {
    if (DeadNameBytes < 4096 || DeadNameBytes * 2 < Names.size()) return;
    TPod<char> Live;
    Live.reserve(Names.size() - DeadNameBytes);
    std::unordered_map<uint32_t, TKnown> StillKnown;
    for (TRow& Row : Rows) {
      const auto Offset = static_cast<uint32_t>(Live.size());
      Live.append(NameOf(Row));
      if (Row.Details == TRow::DetailsKnown) StillKnown[Offset] = Known[Row.Name];
      Row.Name = Offset;
    }
    Known = std::move(StillKnown);
    Names = std::move(Live);
    DeadNameBytes = 0;
  }

  void PermuteRows(const std::vector<uint32_t>& OldOfNew) {
    if (OldOfNew.size() != Rows.size()) return;
    std::vector<uint32_t> NewPlace(Rows.size());
    for (uint32_t New = 0; New < OldOfNew.size(); ++New) NewPlace[OldOfNew[New]] = New;
    MoveRows(NewPlace);
  }

  // ---- changes to the folder, on the GUI thread ----

  using TRefusal = TFolderModel::TRefusal;
  using TShownEntry = TFolderModel::TShownEntry;

  // The folder still where the rows say it is.
  TRefusal CheckFolder() const {
    if (!Opened || Opened->Get() < 0) return {TRefusal::NotListed};
    struct stat Now {};
    if (stat(QFile::encodeName(Folder).constData(), &Now) != 0 || Now.st_dev != OpenedDevice ||
        Now.st_ino != OpenedInode)
      return {TRefusal::FolderMoved};
    return {};
  }

  // The name in Dir still the entry its row showed (a link itself, not what it names).
  TRefusal CheckEntry(const TShownEntry& Entry, struct stat* Info) const {
    if (FolderSys().FstatAt(Opened->Get(), Entry.Bytes.constData(), Info, AT_SYMLINK_NOFOLLOW) != 0)
      return {TRefusal::SystemError, errno};
    if (Info->st_ino != Entry.Inode || Info->st_dev != OpenedDevice) return {TRefusal::EntryReplaced};
    return {};
  }

  static QString OwnFormat() { return QStringLiteral("application/x-asm2rom-chooser-entries"); }

  void PostRefresh() {
    if (Folder.isEmpty()) return;
    Lister->Post([this, ForGeneration = Generation, Options = Options] { RefreshJob(ForGeneration, Options); });
  }
};

TFolderModel::TFolderModel(QObject* Parent) : QAbstractTableModel(Parent), Impl_(std::make_unique<TImpl>()) {
  Impl_->Model = this;
  Impl_->RefreshTimer = new QTimer(this);
  Impl_->RefreshTimer->setSingleShot(true);
  // Changes come in bursts (a copy, a build): one listing for each burst.
  Impl_->RefreshTimer->setInterval(100);
  connect(Impl_->RefreshTimer, &QTimer::timeout, this, [this] { Impl_->PostRefresh(); });
  Impl_->Inotify.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (Impl_->Inotify.Get() >= 0) {
    Impl_->Changes = new QSocketNotifier(Impl_->Inotify.Get(), QSocketNotifier::Read, this);
    connect(Impl_->Changes, &QSocketNotifier::activated, this, [this] {
      alignas(inotify_event) char Events[4096];
      while (read(Impl_->Inotify.Get(), Events, sizeof Events) > 0) {
      }
      if (!Impl_->RefreshTimer->isActive()) Impl_->RefreshTimer->start();
    });
  }
  Impl_->Lister = std::make_unique<TWorker>();
  Impl_->Detailer = std::make_unique<TWorker>();
  // The locale's collation takes a while to load: loaded before the first folder is asked for.
  Impl_->Lister->Post([Impl = Impl_.get()] {
    if (!Impl->Collation) Impl->Collation = std::make_unique<TCollation>();
  });
}

TFolderModel::~TFolderModel() {
  ++Impl_->Current;
  Impl_->Lister.reset();
  Impl_->Detailer.reset();
  // Before its descriptor closes with the rest.
  delete Impl_->Changes;
}

void TFolderModel::SetFolder(const QString& Folder) {
  TImpl& Impl = *Impl_;
  const unsigned Generation = ++Impl.Generation;
  Impl.Current.store(Generation);
  Impl.RefreshTimer->stop();
  beginResetModel();
  Impl.Folder = Folder;
  Impl.Rows.clear();
  Impl.Names.clear();
  Impl.DeadNameBytes = 0;
  Impl.Known.clear();
  Impl.DetailsWanted.clear();
  Impl.Listed = false;
  Impl.Opened.reset();
  endResetModel();
  Impl.Lister->Post([&Impl, Generation, Folder, Options = Impl.Options] { Impl.ListJob(Generation, Folder, Options); });
}

QString TFolderModel::Folder() const { return Impl_->Folder; }

void TFolderModel::SetNameFilters(const QStringList& Patterns) {
  if (Patterns == Impl_->Filters) return;
  Impl_->Filters = Patterns;
  Impl_->Options.Patterns.clear();
  for (const QString& Pattern : Patterns) Impl_->Options.Patterns.push_back(QFile::encodeName(Pattern).toStdString());
  Impl_->PostRefresh();
}

QStringList TFolderModel::NameFilters() const { return Impl_->Filters; }

void TFolderModel::SetShowHidden(bool Show) {
  if (Show == Impl_->Options.ShowHidden) return;
  Impl_->Options.ShowHidden = Show;
  Impl_->PostRefresh();
}

bool TFolderModel::ShowHidden() const { return Impl_->Options.ShowHidden; }

void TFolderModel::SetDetailsWithRows(bool With) {
  Impl_->Options.DetailsWithRows = With;
  Impl_->AskMissingDetails();
}

QString TFolderModel::FilePath(const QModelIndex& Index) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  const QString Name = Impl_->DisplayName(Impl_->Rows[static_cast<size_t>(Index.row())]);
  return Impl_->Folder.endsWith(QLatin1Char('/')) ? Impl_->Folder + Name : Impl_->Folder + QLatin1Char('/') + Name;
}

bool TFolderModel::IsFolder(const QModelIndex& Index) const {
  return Index.isValid() && Index.row() < rowCount() && Impl_->Rows[static_cast<size_t>(Index.row())].Folder;
}

QModelIndex TFolderModel::IndexOfName(const QString& Name) const {
  const QByteArray Wanted = QFile::encodeName(Name);
  const size_t Row = Impl_->FindRow(~0U, std::string_view(Wanted.constData(), static_cast<size_t>(Wanted.size())));
  return Row < Impl_->Rows.size() ? index(static_cast<int>(Row), NameColumn) : QModelIndex();
}

bool TFolderModel::Listed() const { return Impl_->Listed; }

int TFolderModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(Impl_->Rows.size());
}

int TFolderModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

QVariant TFolderModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  const auto RowIndex = static_cast<size_t>(Index.row());
  const TRow& Row = Impl_->Rows[RowIndex];
  switch (Role) {
    case PathRole: return FilePath(Index);
    case IsFolderRole: return Row.Folder;
    case Qt::EditRole:
      if (Index.column() == NameColumn) return Impl_->DisplayName(Row);
      break;
    case Qt::TextAlignmentRole:
      if (Index.column() == SizeColumn) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      break;
    case Qt::DecorationRole:
      if (Index.column() != NameColumn) break;
      // Asked for only once the first row is drawn: no icon is made before the chooser shows.
      if (Impl_->FolderIcon.isNull()) {
        Impl_->FolderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        Impl_->FileIcon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
      }
      return Row.Folder ? Impl_->FolderIcon : Impl_->FileIcon;
    case Qt::DisplayRole:
      switch (Index.column()) {
        case NameColumn: return Impl_->DisplayName(Row);
        case TypeColumn: {
          // A folder's word is Qt's; a file's comes with its details, from the file-type database.
          if (Row.Folder) return FolderWord();
          if (Row.Details != TRow::DetailsKnown) {
            Impl_->AskDetails(RowIndex);
            return QString();
          }
          const int32_t Type = Impl_->Known[Row.Name].Type;
          return Type < 0 ? QString() : Impl_->TypeWords.at(Type);
        }
        case SizeColumn:
        case DateColumn: {
          if (Row.Details != TRow::DetailsKnown) {
            Impl_->AskDetails(RowIndex);
            return QString();
          }
          const TKnown& Details = Impl_->Known[Row.Name];
          if (Index.column() == DateColumn)
            return QLocale().toString(QDateTime::fromMSecsSinceEpoch(Details.ModifiedMs), QLocale::ShortFormat);
          return Row.Folder ? QString() : QLocale().formattedDataSize(Details.Size);
        }
        default: break;
      }
      break;
    default: break;
  }
  return {};
}

QVariant TFolderModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(Section, Orientation, Role);
  switch (Section) {
    case NameColumn: return QCoreApplication::translate("QFileSystemModel", "Name");
    case SizeColumn: return QCoreApplication::translate("QFileSystemModel", "Size");
    case TypeColumn: return QCoreApplication::translate("QFileSystemModel", "Type", "All other platforms");
    case DateColumn: return QCoreApplication::translate("QFileSystemModel", "Date Modified");
    default: return {};
  }
}

bool TFolderModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (Role != Qt::EditRole || Index.column() != NameColumn || !Index.isValid() || Index.row() >= rowCount())
    return false;
  const TRefusal Refusal = Rename(EntryOf(Index), Value.toString());
  if (Refusal) errno = Refusal.Kind == TRefusal::SystemError ? Refusal.Code : ESTALE;
  return !Refusal;
}

Qt::ItemFlags TFolderModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags Flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
  if (Index.column() == NameColumn) Flags |= Qt::ItemIsEditable;
  if (IsFolder(Index)) Flags |= Qt::ItemIsDropEnabled;
  return Flags;
}

TFolderModel::TShownEntry TFolderModel::EntryOf(const QModelIndex& Index) const {
  if (!Index.isValid() || Index.model() != this || Index.row() >= rowCount()) return {};
  const TRow& Row = Impl_->Rows[static_cast<size_t>(Index.row())];
  const std::string_view Bytes = Impl_->NameOf(Row);
  return {Impl_->DisplayName(Row), QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size())), Row.Inode,
          Row.Folder};
}

TFolderModel::TRefusal TFolderModel::Remove(const TShownEntry& Entry) {
  if (const TRefusal Refusal = Impl_->CheckFolder()) return Refusal;
  struct stat Info {};
  if (const TRefusal Refusal = Impl_->CheckEntry(Entry, &Info)) return Refusal;
  // A folder goes only empty: one question does not take a whole tree.
  if (FolderSys().UnlinkAt(Impl_->Opened->Get(), Entry.Bytes.constData(), S_ISDIR(Info.st_mode) ? AT_REMOVEDIR : 0) !=
      0)
    return {TRefusal::SystemError, errno};
  return {};
}

TFolderModel::TRefusal TFolderModel::Rename(const TShownEntry& Entry, const QString& Name) {
  if (!Entry.Valid() || Name.isEmpty() || Name.contains(QLatin1Char('/')) || Name == QLatin1String(".") ||
      Name == QLatin1String(".."))
    return {TRefusal::SystemError, EINVAL};
  const QByteArray To = QFile::encodeName(Name);
  if (To == Entry.Bytes) return {};
  if (const TRefusal Refusal = Impl_->CheckFolder()) return Refusal;
  struct stat Info {};
  if (const TRefusal Refusal = Impl_->CheckEntry(Entry, &Info)) return Refusal;
  const int Folder = Impl_->Opened->Get();
  if (FolderSys().RenameNoReplace(Folder, Entry.Bytes.constData(), Folder, To.constData()) != 0)
    return {TRefusal::SystemError, errno};
  return {};
}

TFolderModel::TRefusal TFolderModel::MoveInto(const TShownEntry& Entry, const TShownEntry& Into) {
  if (!Entry.Valid() || !Into.Valid() || Entry.Bytes == Into.Bytes) return {TRefusal::SystemError, EINVAL};
  if (const TRefusal Refusal = Impl_->CheckFolder()) return Refusal;
  struct stat Info {}, IntoInfo{};
  if (const TRefusal Refusal = Impl_->CheckEntry(Entry, &Info)) return Refusal;
  if (const TRefusal Refusal = Impl_->CheckEntry(Into, &IntoInfo)) return Refusal;
  const int Folder = Impl_->Opened->Get();
  // A folder's row is held to the folder it showed; a link's row lists what the link names, and goes there.
  const bool Link = S_ISLNK(IntoInfo.st_mode);
  const TFd Target(FolderSys().OpenAt(Folder, Into.Bytes.constData(),
                                      O_PATH | O_DIRECTORY | O_CLOEXEC | (Link ? 0 : O_NOFOLLOW)));
  if (Target.Get() < 0) return {TRefusal::SystemError, errno};
  struct stat Opened {};
  if (!Link && (fstat(Target.Get(), &Opened) != 0 || Opened.st_ino != IntoInfo.st_ino ||
                Opened.st_dev != IntoInfo.st_dev))
    return {TRefusal::EntryReplaced};
  if (FolderSys().RenameNoReplace(Folder, Entry.Bytes.constData(), Target.Get(), Entry.Bytes.constData()) != 0)
    return {TRefusal::SystemError, errno};
  return {};
}

TFolderModel::TRefusal TFolderModel::MakeFolder(const QString& Base, QString* Made) {
  *Made = Base;
  if (const TRefusal Refusal = Impl_->CheckFolder()) return Refusal;
  // Made, not looked for first: a name taken meanwhile is passed over, never used twice.
  for (int Number = 1; Number <= 10000; ++Number) {
    *Made = Number == 1 ? Base : Base + QString::number(Number);
    if (FolderSys().MkdirAt(Impl_->Opened->Get(), QFile::encodeName(*Made).constData(), 0777) == 0) return {};
    if (errno != EEXIST) return {TRefusal::SystemError, errno};
  }
  return {TRefusal::SystemError, EEXIST};
}

QStringList TFolderModel::mimeTypes() const { return {QStringLiteral("text/uri-list"), TImpl::OwnFormat()}; }

QMimeData* TFolderModel::mimeData(const QModelIndexList& Indexes) const {
  std::vector<int> Rows;
  for (const QModelIndex& Index : Indexes)
    if (Index.isValid() && Index.model() == this) Rows.push_back(Index.row());
  std::sort(Rows.begin(), Rows.end());
  Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
  QList<QUrl> Urls;
  QByteArray Own;
  QDataStream Out(&Own, QIODevice::WriteOnly);
  Out << QFile::encodeName(Impl_->Folder);
  for (const int Row : Rows) {
    const TShownEntry Entry = EntryOf(index(Row, NameColumn));
    Urls << QUrl::fromLocalFile(FilePath(index(Row, NameColumn)));
    Out << Entry.Bytes << quint64(Entry.Inode) << Entry.Folder;
  }
  auto* Mime = new QMimeData;
  Mime->setUrls(Urls);
  Mime->setData(TImpl::OwnFormat(), Own);
  return Mime;
}

Qt::DropActions TFolderModel::supportedDragActions() const {
  return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

QList<TFolderModel::TShownEntry> TFolderModel::EntriesOf(const QMimeData* Mime) const {
  if (!Mime || !Mime->hasFormat(TImpl::OwnFormat())) return {};
  QDataStream In(Mime->data(TImpl::OwnFormat()));
  QByteArray Folder;
  In >> Folder;
  if (Folder != QFile::encodeName(Impl_->Folder)) return {};
  QList<TShownEntry> Entries;
  while (!In.atEnd()) {
    TShownEntry Entry;
    quint64 Inode = 0;
    In >> Entry.Bytes >> Inode >> Entry.Folder;
    if (In.status() != QDataStream::Ok) return {};
    Entry.Inode = Inode;
    Entry.Name = QFile::decodeName(Entry.Bytes);
    Entries << Entry;
  }
  return Entries;
}

void TFolderModel::sort(int Column, Qt::SortOrder Order) {
  TImpl& Impl = *Impl_;
  const bool Descending = Order == Qt::DescendingOrder;
  if (Column < 0 || Column >= ColumnCount) return;
  if (Column == Impl.Options.Column && Descending == Impl.Options.Descending) return;
  Impl.Options.Column = Column;
  Impl.Options.Descending = Descending;
  Impl.Lister->Post([&Impl, ForGeneration = Impl.Generation, Column, Descending] {
    Impl.SortJob(ForGeneration, Column, Descending);
  });
}

}  // namespace vcl::backend
