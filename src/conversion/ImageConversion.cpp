#include "ImageConversion.h"

#include "DataLine.h"
#include "ImageTable.h"
#include "SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>
#ifdef _WIN32
#include "WideText.h"
#include <io.h>
#else
#include <sys/resource.h>
#endif
#include <exception>
#include <new>
#include <string_view>

namespace {

// The refused line in a message: long enough to find it by.
constexpr std::size_t kShownLineBytes = 80;

TFailure Refusal(TConversionProblem Problem, std::uint64_t Count = 0, std::string Detail = {}) {
  TFailure Failure = FailureAt(TConversionStep::Convert, Problem);
  Failure.Count = Count;
  Failure.Detail = std::move(Detail);
  return Failure;
}

// A table the reader refused or found too short, as the failure it is.
TFault RefusalOf(const TTableResult& Table) {
  switch (Table.Status) {
    case TTableStatus::TooShort: return Refusal(TConversionProblem::TooShort, Table.LinesFound);
    case TTableStatus::Refused:
      return Refusal(TConversionProblem::NotATable, Table.RefusedLine,
                     "line " + std::to_string(Table.RefusedLine) + ", " + Shown(Table.RefusedText, kShownLineBytes) +
                         ", cannot be written as C with certainty: " + Table.Problem);
    case TTableStatus::TooFewRows: return Refusal(TConversionProblem::NotATable, 0, Table.Problem);
    case TTableStatus::AlreadyConverted:
    case TTableStatus::Converted: break;
  }
  return std::nullopt;
}

// Body's failure, with whatever else went wrong in it as a failure too.
// Another file's failure (a read of the input while the output is written)
// passes through as it is.
template <typename TBody>
TFault Guarded(TBody Body) {
  // Nothing is written before the table is complete in memory, so running out
  // of it leaves the file as it was.
  try {
    return Body();
  } catch (const EConversionError&) {
    throw;
  } catch (const std::bad_alloc&) {
    return Refusal(TConversionProblem::OutOfMemory);
  } catch (const std::exception& Error) {
    return Refusal(TConversionProblem::Other, 0, Error.what());
  }
}

std::FILE* OpenToRead(const std::string& FileName) {
  if (FileName == kStandardStream) return stdin;
#ifdef _WIN32
  return ::_wfopen(Widen(FileName).c_str(), L"rb");
#else
  return std::fopen(FileName.c_str(), "rb");
#endif
}

// The input, open; closed when it goes (standard input stays open).
class TInput {
public:
  // Throws naming the input when it cannot be opened.
  explicit TInput(const std::string& Name) : Name_(Name), File_(OpenToRead(Name)) {
    if (!File_) throw FailureOf(Name, StreamFailure(TConversionStep::Open));
#ifdef _WIN32
    ExamineOpenFile(::_get_osfhandle(::_fileno(File_)), Identity_);
#else
    ExamineOpenFile(::fileno(File_), Identity_);
#endif
    // A file can be read again from where this run started on it; a pipe cannot.
    Rewindable_ = Identity_.Kind == TFileKind::Regular && std::fgetpos(File_, &Start_) == 0;
  }
  ~TInput() {
    if (File_ != stdin) std::fclose(File_);
  }
  TInput(const TInput&) = delete;
  TInput& operator=(const TInput&) = delete;

  const TFileInfo& Identity() const { return Identity_; }
  // The next bytes, empty at the end; throws naming the input when a read
  // fails (also while another file is written from it).
  std::string_view Next() {
    errno = 0;
    const std::size_t Got = std::fread(Buffer_.data(), 1, Buffer_.size(), File_);
    if (Got == 0 && std::ferror(File_)) throw FailureOf(Name_, StreamFailure(TConversionStep::Read));
    return {Buffer_.data(), Got};
  }
  // Whether Rewind can take the input back to its first byte.
  bool Rewindable() const { return Rewindable_; }
  // Reads from the first byte again; throws naming the input when it cannot.
  void Rewind() {
    errno = 0;
    if (std::fsetpos(File_, &Start_) != 0) throw FailureOf(Name_, StreamFailure(TConversionStep::Read));
  }

private:
  std::string Name_;
  std::FILE* File_;
  TFileInfo Identity_;
  std::fpos_t Start_{};
  bool Rewindable_ = false;
  std::vector<char> Buffer_ = std::vector<char>(64 << 10);
};

// Reads the table from In through Reader. A table converted before goes out
// as it is: read again from its first byte where the input can be, else Head
// then the rest of In, Head keeping the bytes read only for as long as they
// may be such a table. A marker line with a run of blanks after it is thus
// kept whole only from a pipe; otherwise the memory a line takes is the reader's.
TTableResult ReadTable(TInput& In, TImageTableReader& Reader, std::string& Head) {
  bool Keeping = !In.Rewindable();
  for (std::string_view Chunk = In.Next(); !Chunk.empty(); Chunk = In.Next()) {
    const bool More = Reader.Feed(Chunk);
    Keeping = Keeping && Reader.MayBeConverted();
    if (Keeping) Head.append(Chunk);
    else std::string().swap(Head);
    if (!More) break;
  }
  TTableResult Table = Reader.Finish();
  if (Table.Status != TTableStatus::AlreadyConverted) std::string().swap(Head);
  else if (In.Rewindable()) In.Rewind();
  return Table;
}

// The name a failure to write Output gives.
std::string OutputName(const std::string& Output) { return Output == kStandardStream ? "standard output" : Output; }

// Content, chunk by chunk, to Output ("-": standard output).
TFault WriteOut(const std::string& Output, const TChunkSource& Content, const TFileInfo& Input) {
  if (Output != kStandardStream) return WriteFileContent(Output, Content, &Input);
  for (std::string_view Chunk = Content(); !Chunk.empty(); Chunk = Content()) {
    errno = 0;
    if (std::fwrite(Chunk.data(), 1, Chunk.size(), stdout) != Chunk.size())
      return StreamFailure(TConversionStep::WriteStream);
  }
  errno = 0;
  if (std::fflush(stdout) != 0) return StreamFailure(TConversionStep::WriteStream);
  return std::nullopt;
}

}  // namespace

void RefuseUnlessConverted(const std::string& FileName, const TTableResult& Table) {
  if (TFault Failure = RefusalOf(Table)) throw FailureOf(FileName, std::move(*Failure));
}

bool TableGoesOn(const EConversionError& Error) {
  const std::string& Detail = Error.Details().Detail;
  return Error.Problem() == TConversionProblem::NotATable && Detail.size() >= kTableGoesOn.size() &&
         Detail.compare(Detail.size() - kTableGoesOn.size(), kTableGoesOn.size(), kTableGoesOn) == 0;
}

// One file is a batch of one.
TConversionOutcome ConvertImageFile(const std::string& FileName, const TTableStyle& Style) {
  TConversionOutcome Outcome = coConverted;
  std::optional<EConversionError> Failure;
  ConvertImageFiles({FileName}, Style,
                    [&](const std::string&, TConversionOutcome Settled, const EConversionError* Failed) {
                      Outcome = Settled;
                      if (Failed) Failure = *Failed;
                    });
  if (Failure) throw *Failure;
  return Outcome;
}

TConversionOutcome ConvertImageFileTo(const std::string& Input, const std::string& Output, const TTableStyle& Style) {
  return ConvertTablesTo({{Input, Style.Name}}, Output, {}, Style);
}

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The guard of a header: its file's name (or, written to standard output,
// its first array's) in capitals, under the program's prefix, which keeps it
// from starting with a digit or naming what the compiler reserves.
std::string GuardOf(const std::string& Header, const std::string& FirstName) {
  std::string Base = FirstName + ".h";
  if (Header != kStandardStream) {
    const std::size_t Slash = Header.find_last_of("/\\");
    Base = Slash == std::string::npos ? Header : Header.substr(Slash + 1);
  }
  std::string Guard = "ASM2ROM_";
  for (const char Byte : Base) {
    const bool Alphanumeric = (Byte >= 'a' && Byte <= 'z') || (Byte >= 'A' && Byte <= 'Z') || (Byte >= '0' && Byte <= '9');
    Guard += !Alphanumeric ? '_' : Byte >= 'a' && Byte <= 'z' ? static_cast<char>(Byte - 'a' + 'A') : Byte;
  }
  return Guard;
}

// A file's name as a C string literal: what a #line directive takes.
std::string LiteralOf(std::string_view Name) {
  std::string Literal = "\"";
  for (const char Byte : Name) {
    const auto Code = static_cast<unsigned char>(Byte);
    if (Byte == '"' || Byte == '\\') {
      Literal += '\\';
      Literal += Byte;
    } else if (Code < 0x20 || Code == 0x7F) {
      const char Octal[] = {'\\', static_cast<char>('0' + (Code >> 6)), static_cast<char>('0' + ((Code >> 3) & 7)),
                            static_cast<char>('0' + (Code & 7)), '\0'};
      Literal += Octal;
    } else {
      Literal += Byte;
    }
  }
  return Literal + '"';
}

std::string LineDirective(std::size_t Line, std::string_view File) {
  return "#line " + std::to_string(Line) + " " + LiteralOf(File) + std::string(kLineEnd);
}

// A name's folders and file, "." left out and ".." folded where it can be.
// std::filesystem would do this, but it brings the C++ library's locales
// into the Windows program and triples its size.
std::vector<std::string> PartsOf(std::string_view Name) {
  std::vector<std::string> Parts;
  std::string Part;
  const auto Close = [&] {
    if (Part == "..") {
      if (!Parts.empty() && Parts.back() != "..") Parts.pop_back();
      else Parts.push_back(Part);
    } else if (!Part.empty() && Part != ".") {
      Parts.push_back(Part);
    }
    Part.clear();
  };
  for (const char Char : Name) {
#ifdef _WIN32
    if (Char == '\\') {
      Close();
      continue;
    }
#endif
    if (Char == '/') Close();
    else Part += Char;
  }
  Close();
  return Parts;
}

bool IsAbsolute(std::string_view Name) {
#ifdef _WIN32
  if (Name.size() >= 2 && Name[1] == ':') return true;
  if (!Name.empty() && Name[0] == '\\') return true;
#endif
  return !Name.empty() && Name[0] == '/';
}

// How Source names Header in its #include: relative to Source's folder where
// both names say where they are alike (both absolute, or both from the same
// folder), else by the header's own name. A name that an #include cannot hold
// is refused.
std::string IncludeName(const std::string& Header, const std::string& Source) {
  const std::vector<std::string> HeaderParts = PartsOf(Header);
  std::vector<std::string> Folder = PartsOf(Source);
  if (!Folder.empty()) Folder.pop_back();
  std::string Name;
  if (!HeaderParts.empty() && IsAbsolute(Header) == IsAbsolute(Source)) {
    std::size_t Common = 0;
    while (Common < Folder.size() && Common + 1 < HeaderParts.size() && Folder[Common] == HeaderParts[Common]) ++Common;
    // A ".." left in the source's folder leads where the names do not say.
    if (std::find(Folder.begin() + static_cast<std::ptrdiff_t>(Common), Folder.end(), "..") == Folder.end()) {
      for (std::size_t Up = Common; Up < Folder.size(); ++Up) Name += "../";
      for (std::size_t I = Common; I < HeaderParts.size(); ++I) Name += HeaderParts[I] + (I + 1 < HeaderParts.size() ? "/" : "");
    }
  }
  if (Name.empty() && !HeaderParts.empty()) Name = HeaderParts.back();
  if (Name.empty() || Name.find_first_of("\"\\\r\n") != std::string::npos)
    throw FailureOf(Header, Refusal(TConversionProblem::Other, 0,
                                    "its name cannot be written in the source's #include; give it a plain name"));
  return Name;
}

// The declaration's words for Name: "static const rom unsigned char NAME [] = {".
std::string DeclarationNamed(const TTableStyle& Style, const std::string& Name, bool Static) {
  TTableStyle Named = Style;
  Named.Name = Name;
  const std::string Declaration = DeclarationOf(Named);
  constexpr std::string_view kStatic = "static ";
  return Static ? Declaration : Declaration.substr(kStatic.size());
}

// The text of an output as the pieces it is written in: small ones owned,
// a table's rows looked at where they lie. Counts the lines given so far,
// for a #line that hands the numbering back to the output itself.
class TComposer {
public:
  explicit TComposer(std::string OwnName) : OwnName_(std::move(OwnName)) {}

  void Add(std::string Text) {
    Count(Text);
    Pieces_.push_back({std::move(Text), {}});
  }
  // Text must outlive its piece's being given.
  void Look(std::string_view Text) {
    Count(Text);
    Pieces_.push_back({{}, Text});
  }
  bool Empty() const { return Given_ == Pieces_.size(); }
  std::string_view Next() {
    const TPiece& Piece = Pieces_[Given_++];
    return Piece.Own.empty() ? Piece.View : std::string_view(Piece.Own);
  }
  void Clear() {
    Pieces_.clear();
    Given_ = 0;
  }

  // The table's array: its declaration, its rows and, where a row names
  // symbols, the table's own numbering from that row on.
  void AddArray(const TTableResult& Table, const std::string& Declaration, const std::string& TableFile) {
    Add(Declaration + std::string(kLineEnd));
    std::string_view Rows(Table.Output);
    Rows.remove_prefix(Table.RowsAt);
    const bool Numbered = Table.SymbolRowLine != 0 && TableFile != kStandardStream;
    if (Numbered) {
      Look(Rows.substr(0, Table.SymbolRowAt - Table.RowsAt));
      Add(LineDirective(Table.SymbolRowLine, TableFile));
      Rows.remove_prefix(Table.SymbolRowAt - Table.RowsAt);
    }
    Look(Rows);
    if (Rows.empty() || Rows.back() != '\n') Add(std::string(kLineEnd));
    // The directive's own line is the one after those given; the next, its number.
    if (Numbered && !OwnName_.empty()) Add(LineDirective(Lines_ + 2, OwnName_));
  }

private:
  void Count(std::string_view Text) {
    for (const char Byte : Text) Lines_ += Byte == '\n' ? 1 : 0;
  }
  struct TPiece {
    std::string Own;
    std::string_view View;
  };
  std::string OwnName_;
  std::vector<TPiece> Pieces_;
  std::size_t Given_ = 0;
  std::size_t Lines_ = 0;
};

// The identity of each input, so that no output is written over one.
std::vector<TFileInfo> IdentitiesOf(const std::vector<TTableInput>& Tables) {
  std::vector<TFileInfo> Identities;
  for (const TTableInput& Table : Tables) {
    if (TFault Failure = Guarded([&] {
          TInput In(Table.File);
          Identities.push_back(In.Identity());
          return TFault();
        }))
      throw FailureOf(Table.File, std::move(*Failure));
  }
  return Identities;
}

// Content to Output ("-": standard output), refused where Output is one of Inputs.
void WriteOutput(const std::string& Output, const TChunkSource& Content, const std::vector<TFileInfo>& Inputs) {
  TFault Failure;
  if (Output == kStandardStream) {
    Failure = Guarded([&] { return WriteOut(Output, Content, TFileInfo()); });
  } else {
    Failure = Guarded([&] { return WriteFileContent(Output, Content, Inputs); });
  }
  if (Failure) throw FailureOf(OutputName(Output), std::move(*Failure));
}

}  // namespace

TConversionOutcome ConvertTablesTo(const std::vector<TTableInput>& Tables, const std::string& Header,
                                   const std::string& Source, const TTableStyle& Style) {
  const std::string_view Marker = Style.C89 ? kBlockMarkerLine : kMarkerLine;
  const std::string Line = std::string(Marker.substr(0, Marker.size() - 1)) + std::string(kLineEnd);
  const std::string Guard = GuardOf(Header, Tables.front().Name);
  const bool Alone = Tables.size() == 1 && Source.empty();
  const std::vector<TFileInfo> Identities = IdentitiesOf(Tables);
  const std::string& Output = Source.empty() ? Header : Source;

  std::optional<TInput> In;
  std::string Head;
  TTableResult Table;
  bool Already = false;
  std::size_t Next = 0;
  std::vector<std::pair<std::string, std::size_t>> Lengths;
  TComposer Text(Output == kStandardStream ? std::string() : Output);
  const std::string Opening = Source.empty()
                                  ? Line + "#ifndef " + Guard + std::string(kLineEnd) + "#define " + Guard + std::string(kLineEnd)
                                  : Line + "#include " + LiteralOf(IncludeName(Header, Source)) + std::string(kLineEnd);
  // Reads the next table and gives its array; false when none is left.
  const auto NextTable = [&]() -> bool {
    if (Next == Tables.size()) return false;
    const TTableInput& This = Tables[Next++];
    TTableStyle Named = Style;
    Named.Name = This.Name;
    TImageTableReader Reader(Named);
    Head.clear();
    In.reset();
    if (TFault Failure = Guarded([&] {
          In.emplace(This.File);
          Table = ReadTable(*In, Reader, Head);
          if (Table.Status == TTableStatus::AlreadyConverted && !Alone)
            return TFault(Refusal(TConversionProblem::Other, 0,
                                  "it was converted before: only a table itself can be written beside others or "
                                  "into a source"));
          return RefusalOf(Table);
        }))
      throw FailureOf(This.File, std::move(*Failure));
    if (Table.Status == TTableStatus::AlreadyConverted) {
      // A header a build keeps converted goes out whole, as it is.
      Already = true;
      if (!Head.empty()) Text.Look(Head);
      return true;
    }
    // Only once the first table is known not to go out as it is.
    if (Next == 1) Text.Add(Opening);
    Text.Add(std::string(kLineEnd));
    Text.AddArray(Table, DeclarationNamed(Style, This.Name, Source.empty()), This.File);
    Lengths.emplace_back(This.Name, Table.Elements);
    if (Source.empty()) Text.Add("#define " + This.Name + "_LENGTH " + std::to_string(Table.Elements) + std::string(kLineEnd));
    return true;
  };
  bool Ended = false;
  const TChunkSource Content = [&]() -> std::string_view {
    for (;;) {
      if (!Text.Empty()) {
        const std::string_view Piece = Text.Next();
        if (!Piece.empty()) return Piece;
        continue;
      }
      if (Already) return In->Next();
      if (Ended) return {};
      Text.Clear();
      if (!NextTable()) {
        Ended = true;
        if (Source.empty()) Text.Add(std::string(kLineEnd) + "#endif" + std::string(kLineEnd));
      }
    }
  };
  WriteOutput(Output, Content, Identities);
  if (Source.empty()) return Already ? coAlreadyConverted : coConverted;

  TComposer Declarations(Header);
  Declarations.Add(Line + "#ifndef " + Guard + std::string(kLineEnd) + "#define " + Guard + std::string(kLineEnd));
  for (const auto& [Name, Elements] : Lengths) {
    std::string Declaration = DeclarationNamed(Style, Name, false);
    Declaration.erase(Declaration.size() - std::string_view("[] = {").size());
    Declarations.Add(std::string(kLineEnd) + "#define " + Name + "_LENGTH " + std::to_string(Elements) +
                     std::string(kLineEnd) + "extern " + Declaration + "[" + Name + "_LENGTH];" + std::string(kLineEnd));
  }
  Declarations.Add(std::string(kLineEnd) + "#endif" + std::string(kLineEnd));
  const TChunkSource HeaderContent = [&]() -> std::string_view {
    return Declarations.Empty() ? std::string_view() : Declarations.Next();
  };
  WriteOutput(Header, HeaderContent, Identities);
  return coConverted;
}

namespace {

// Files at once: enough to keep the disk busy, few enough descriptors (four a
// file: the table, its folder, the new content and the lock held on it), and
// fewer where the process may open fewer (ulimit -n), some kept for the
// program itself.
std::size_t BatchFiles() {
  constexpr std::size_t kMost = 64;
#ifndef _WIN32
  constexpr rlim_t kKept = 16, kPerFile = 4;
  rlimit Limit{};
  if (::getrlimit(RLIMIT_NOFILE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY)
    return Limit.rlim_cur <= kKept + kPerFile ? 1 : std::min<std::size_t>(kMost, (Limit.rlim_cur - kKept) / kPerFile);
#endif
  return kMost;
}

struct TSettled {
  TConversionOutcome Outcome = coConverted;
  TFault Failure;
  std::size_t InBatch = 0;  // its place among the batch's replacements, when it has one
  bool Replacing = false;
};

// Reads File and, when it is a table to convert, adds its new content to Batch.
TFault Prepare(const std::string& File, const TTableStyle& Style, TReplaceBatch& Batch, TSettled& This) {
  TImageTableReader Reader(Style);
  TFileSnapshot Snapshot;
  // A file this batch holds already (named twice, or through a link)
  // waits for the next batch instead of for itself.
  if (TFault Failure = ReadReplaceableFile(
          File, [&Reader](std::string_view Chunk) { return Reader.Feed(Chunk); }, Snapshot, Batch.Size() == 0))
    return Failure;
  const TTableResult Table = Reader.Finish();
  if (Table.Status == TTableStatus::AlreadyConverted) {
    This.Outcome = coAlreadyConverted;
    return std::nullopt;
  }
  if (TFault Failure = RefusalOf(Table)) return Failure;
  Batch.Add(std::move(Snapshot), Table.Output);
  // Only once it is in the batch: running out of memory in Add leaves it out.
  This.InBatch = Batch.Size() - 1;
  This.Replacing = true;
  return std::nullopt;
}

// Held by this batch (locked), or out of descriptors: the batch commits what
// it holds and the file waits for the next.
bool WaitsForNextBatch(const TFailure& Failure) {
  return Failure.Problem == TConversionProblem::Locked || Failure.Code == std::errc::too_many_files_open ||
         Failure.Code == std::errc::too_many_files_open_in_system;
}

}  // namespace

void ConvertImageFiles(const std::vector<std::string>& Files, const TTableStyle& Style, const TFileReport& Report) {
  const std::size_t Most = BatchFiles();
  for (std::size_t First = 0; First < Files.size();) {
    std::vector<TSettled> Settled;
    TReplaceBatch Batch;
    std::size_t Next = First;
    for (; Next < Files.size() && Batch.Size() < Most; ++Next) {
      TSettled This;
      This.Failure = Guarded([&] { return Prepare(Files[Next], Style, Batch, This); });
      if (This.Failure && WaitsForNextBatch(*This.Failure) && Batch.Size() > 0) break;
      Settled.push_back(std::move(This));
    }
    std::vector<TFault> Replaced = Batch.Commit();
    for (std::size_t I = 0; I < Settled.size(); ++I) {
      TSettled& This = Settled[I];
      if (This.Replacing && Replaced[This.InBatch]) This.Failure = std::move(Replaced[This.InBatch]);
      const std::string& File = Files[First + I];
      if (!This.Failure) {
        Report(File, This.Outcome, nullptr);
        continue;
      }
      const EConversionError Failure = FailureOf(File, std::move(*This.Failure));
      Report(File, This.Outcome, &Failure);
    }
    First = Next;
  }
}
