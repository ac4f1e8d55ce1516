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
  // What was written of a table's output goes with the failure: running out
  // of memory leaves the file as it was.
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

// The output is written in pieces of about this size: a nine-line table in
// one write, a long one in bounded memory.
constexpr std::size_t kOutputPiece = 1 << 20;
// The reader is fed at most about this much at once (a longer line whole).
constexpr std::size_t kReadPiece = 256 << 10;

// Reads In into Reader until its output is a piece, or the reader has the
// whole table. Head keeps the bytes read for as long as they may be a table
// converted before, which goes out as it is: read again from its first byte
// where the input can be, else Head then the rest of In. A marker line with a
// run of blanks after it is thus kept whole only from a pipe; otherwise the
// memory a line takes is the reader's. True once the reader has all it wants.
bool ReadStart(TInput& In, TImageTableReader& Reader, std::string& Head) {
  bool Keeping = !In.Rewindable();
  for (std::string_view Chunk = In.Next(); !Chunk.empty(); Chunk = In.Next()) {
    const bool More = Reader.Feed(Chunk);
    Keeping = Keeping && Reader.MayBeConverted();
    if (Keeping) Head.append(Chunk);
    else std::string().swap(Head);
    if (!More) return true;
    if (Reader.Output().size() >= kOutputPiece) return false;
  }
  return true;
}

// The converted table, piece by piece, as In is read on: what Reader gave so
// far, then each piece as it comes, the last from Finish. A table refused on
// the way throws its refusal, naming Input.
class TConvertedContent {
public:
  TConvertedContent(const std::string& Input, TInput& In, TImageTableReader& Reader, bool Read)
      : Input_(Input), In_(In), Reader_(Reader), Read_(Read) {}

  std::string_view Next() {
    if (Ended_) return {};
    if (Given_) Reader_.OutputTaken();
    Given_ = true;
    while (!Read_ && Reader_.Output().size() < kOutputPiece) {
      const std::string_view Chunk = In_.Next();
      Read_ = Chunk.empty() || !Reader_.Feed(Chunk);
    }
    if (!Read_) return Reader_.Output();
    // The reader's last piece: all it had not given, and the end.
    Ended_ = true;
    Table_ = Reader_.Finish();
    if (TFault Failure = RefusalOf(Table_)) throw FailureOf(Input_, std::move(*Failure));
    return Table_.Output;
  }
  // The result, once Next has given the last piece.
  const TTableResult& Result() const { return Table_; }
  // Reads the rest of the input for its refusal, if it has one: a table that
  // cannot be converted is reported as such, whatever befell its output.
  void RefuseUnlessConverts() {
    if (Ended_) return;
    Reader_.OutputTaken();
    while (!Read_) {
      const std::string_view Chunk = In_.Next();
      Read_ = Chunk.empty() || !Reader_.Feed(Chunk);
      Reader_.OutputTaken();
    }
    Ended_ = true;
    Table_ = Reader_.Finish();
    if (TFault Failure = RefusalOf(Table_)) throw FailureOf(Input_, std::move(*Failure));
  }

private:
  const std::string& Input_;
  TInput& In_;
  TImageTableReader& Reader_;
  bool Read_;
  bool Given_ = false;
  bool Ended_ = false;
  TTableResult Table_;
};

// The name a failure to write Output gives.
std::string OutputName(const std::string& Output) { return Output == kStandardStream ? "standard output" : Output; }

TFault WriteToStandardOutput(std::string_view Chunk) {
  errno = 0;
  if (std::fwrite(Chunk.data(), 1, Chunk.size(), stdout) != Chunk.size())
    return StreamFailure(TConversionStep::WriteStream);
  return std::nullopt;
}

TFault FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0) return StreamFailure(TConversionStep::WriteStream);
  return std::nullopt;
}

// Content, chunk by chunk, to Output ("-": standard output, which nothing
// can take back: a converted table's C is held until the table is known to
// convert, and only then written).
TFault WriteOut(const std::string& Output, const TChunkSource& Content, const std::vector<TFileInfo>& Inputs,
               bool HoldBack) {
  if (Output != kStandardStream) return WriteFileContent(Output, Content, Inputs);
  if (!HoldBack) {
    for (std::string_view Chunk = Content(); !Chunk.empty(); Chunk = Content())
      if (TFault Failure = WriteToStandardOutput(Chunk)) return Failure;
    return FlushStandardOutput();
  }
  THeldContent Held;
  for (std::string_view Chunk = Content(); !Chunk.empty(); Chunk = Content())
    if (!Held.Append(Chunk)) return Held.Failure();
  if (TFault Failure = Held.Give(WriteToStandardOutput)) return Failure;
  return FlushStandardOutput();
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

  // The lines given so far.
  std::size_t Lines() const { return Lines_; }

private:
  void Count(std::string_view Text) {
    for (const char Byte : Text) Lines_ += Byte == '\n' ? 1 : 0;
  }
  struct TPiece {
    std::string Own;
    std::string_view View;
  };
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

// Content to Output ("-": standard output), refused where Output is one of
// Inputs. HoldBack: see WriteOut.
TFault WriteOutput(const std::string& Output, const TChunkSource& Content, const std::vector<TFileInfo>& Inputs,
                   bool HoldBack = false) {
  return Guarded([&] { return WriteOut(Output, Content, Inputs, HoldBack); });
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

  // The table being read: whole (any table of nine lines, refused before the
  // output is touched), or a long one piece by piece as its output is written.
  std::optional<TInput> In;
  std::optional<TImageTableReader> Reader;
  std::optional<TConvertedContent> Streamed;
  std::string Head;
  TTableResult Table;
  bool Already = false;
  std::size_t Next = 0;
  const TTableInput* Current = nullptr;
  const auto StartTable = [&] {
    const TTableInput& This = Tables[Next++];
    Current = &This;
    TTableStyle Named = Style;
    Named.Name = This.Name;
    Streamed.reset();
    Reader.reset();
    In.reset();
    Head.clear();
    Reader.emplace(Named);
    bool Read = false;
    if (TFault Failure = Guarded([&]() -> TFault {
          In.emplace(This.File);
          Read = ReadStart(*In, *Reader, Head);
          if (!Read) return std::nullopt;
          Table = Reader->Finish();
          if (Table.Status != TTableStatus::AlreadyConverted) std::string().swap(Head);
          else if (In->Rewindable()) In->Rewind();
          if (Table.Status == TTableStatus::AlreadyConverted && !Alone)
            return TFault(Refusal(TConversionProblem::Other, 0,
                                  "it was converted before: only a table itself can be written beside others or "
                                  "into a source"));
          return RefusalOf(Table);
        }))
      throw FailureOf(This.File, std::move(*Failure));
    if (!Read) Streamed.emplace(This.File, *In, *Reader, false);
  };
  StartTable();
  Already = !Streamed && Table.Status == TTableStatus::AlreadyConverted;

  std::vector<std::pair<std::string, std::size_t>> Lengths;
  TComposer Text;
  const std::string Opening = Source.empty()
                                  ? Line + "#ifndef " + Guard + std::string(kLineEnd) + "#define " + Guard + std::string(kLineEnd)
                                  : Line + "#include " + LiteralOf(IncludeName(Header, Source)) + std::string(kLineEnd);
  // The current table's rows as the reader gives them: the C it gave so far
  // (Given bytes, its marker and declaration among them), whether its #line
  // is given, and whether the last byte given ended a line.
  bool InRows = false, WholeGiven = false, Numbered = false, LineEnded = true;
  std::size_t Given = 0;
  const auto BeginArray = [&] {
    if (Next == 1) Text.Add(Opening);
    Text.Add(std::string(kLineEnd));
    Text.Add(DeclarationNamed(Style, Current->Name, Source.empty()) + std::string(kLineEnd));
    InRows = true;
    WholeGiven = Numbered = false;
    LineEnded = true;
    Given = 0;
  };
  // Adds the next of the rows to Text; false once all are given.
  const auto MoreRows = [&]() -> bool {
    std::string_view Piece;
    if (Streamed) {
      Piece = Streamed->Next();
    } else if (!WholeGiven) {
      WholeGiven = true;
      Piece = Table.Output;
    }
    if (Piece.empty()) return false;
    const std::size_t Begin = Given;
    Given += Piece.size();
    const std::size_t RowsAt = Reader->RowsAt();
    std::size_t At = Begin;
    if (At < RowsAt) {
      const std::size_t Skipped = std::min(RowsAt - At, Piece.size());
      Piece.remove_prefix(Skipped);
      At += Skipped;
    }
    if (Piece.empty()) return true;
    LineEnded = Piece.back() == '\n';
    // The reader knows where the first row naming symbols starts as soon as
    // it has read that row: in the piece that holds it.
    const std::size_t SymbolAt = Reader->SymbolRowAt();
    if (!Numbered && SymbolAt != 0 && SymbolAt >= At && SymbolAt < Given && Current->File != kStandardStream) {
      Numbered = true;
      Text.Look(Piece.substr(0, SymbolAt - At));
      Text.Add(LineDirective(Reader->SymbolRowLine(), Current->File));
      Piece.remove_prefix(SymbolAt - At);
    }
    Text.Look(Piece);
    return true;
  };
  const auto EndArray = [&] {
    InRows = false;
    if (!LineEnded) Text.Add(std::string(kLineEnd));
    // The directive's own line is the one after those given; the next, its number.
    if (Numbered && Output != kStandardStream) Text.Add(LineDirective(Text.Lines() + 2, Output));
    const std::size_t Elements = Streamed ? Streamed->Result().Elements : Table.Elements;
    Lengths.emplace_back(Current->Name, Elements);
    if (Source.empty()) Text.Add("#define " + Current->Name + "_LENGTH " + std::to_string(Elements) + std::string(kLineEnd));
  };

  if (Already) {
    // A header a build keeps converted goes out whole, as it is.
    if (!Head.empty()) Text.Look(Head);
  } else {
    BeginArray();
  }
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
      if (InRows) {
        if (!MoreRows()) EndArray();
        continue;
      }
      if (Next == Tables.size()) {
        Ended = true;
        if (Source.empty()) Text.Add(std::string(kLineEnd) + "#endif" + std::string(kLineEnd));
        continue;
      }
      StartTable();
      BeginArray();
    }
  };
  // Standard output cannot take back what it was given: a converted table's
  // C is held until every table is known to convert.
  const TFault Failure = WriteOutput(Output, Content, Identities, !Already);
  if (Failure && Streamed) {
    // A table that cannot be converted is reported as such, whatever befell its output.
    if (TFault Refusal = Guarded([&]() -> TFault {
          Streamed->RefuseUnlessConverts();
          return std::nullopt;
        }))
      throw FailureOf(Current->File, std::move(*Refusal));
  }
  if (Failure) throw FailureOf(OutputName(Output), std::move(*Failure));
  if (Source.empty()) return Already ? coAlreadyConverted : coConverted;

  TComposer Declarations;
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
  if (TFault HeaderFailure = WriteOutput(Header, HeaderContent, Identities))
    throw FailureOf(OutputName(Header), std::move(*HeaderFailure));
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

// Reads File and, when it is a table to convert, adds its new content to
// Batch, written beside it as it is read; a table refused on the way leaves
// nothing of it. A table that fits one piece is read whole first, and its
// new content begun only once it is known to convert.
TFault Prepare(const std::string& File, const TTableStyle& Style, TReplaceBatch& Batch, TSettled& This) {
  TImageTableReader Reader(Style);
  TFileSnapshot Snapshot;
  // A file this batch holds already (named twice, or through a link)
  // waits for the next batch instead of for itself.
  if (TFault Failure = OpenReplaceableFile(File, Snapshot, Batch.Size() == 0)) return Failure;
  bool Begun = false;
  struct TDropUnlessEnded {
    TReplaceBatch& Batch;
    bool Ended = false;
    ~TDropUnlessEnded() {
      if (!Ended) Batch.Drop();
    }
  } Guard{Batch};
  // A file the batch cannot take (read-only, say) is read on all the same: a
  // table that cannot be converted is reported as such first.
  const auto Write = [&](std::string_view Piece) {
    if (!Begun) {
      Begun = true;
      Batch.Begin(Snapshot);
    }
    Batch.Write(Piece);
  };
  if (TFault Failure = ReadOpenedFile(Snapshot, [&](std::string_view Chunk) {
        return FeedInPieces(Reader, Chunk, kReadPiece, [&] {
          if (Reader.Output().size() < kOutputPiece) return;
          Write(Reader.Output());
          Reader.OutputTaken();
        });
      }))
    return Failure;
  const TTableResult Table = Reader.Finish();
  if (Table.Status == TTableStatus::AlreadyConverted) {
    This.Outcome = coAlreadyConverted;
    return std::nullopt;
  }
  if (TFault Failure = RefusalOf(Table)) return Failure;
  Write(Table.Output);
  Guard.Ended = true;
  Batch.End(std::move(Snapshot));
  // Only once it is in the batch: running out of memory before leaves it out.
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
