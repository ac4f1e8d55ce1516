#include "ImageConversion.h"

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

// The line in quotes on one line of a message: cut short, and every byte that
// is not printable ASCII (control bytes, and UTF-8 that may hold terminal
// controls of its own) as \xNN.
std::string ShownLine(std::string_view Line) {
  constexpr std::size_t kShownBytes = 80;
  std::string Text = "\"";
  for (std::size_t I = 0; I < Line.size() && I < kShownBytes; ++I) {
    const auto Byte = static_cast<unsigned char>(Line[I]);
    if (Byte >= 0x20 && Byte < 0x7F && Byte != '"' && Byte != '\\') {
      Text += static_cast<char>(Byte);
    } else if (Byte == '"' || Byte == '\\') {
      Text += '\\';
      Text += static_cast<char>(Byte);
    } else {
      char Escaped[5];
      std::snprintf(Escaped, sizeof Escaped, "\\x%02X", Byte);
      Text += Escaped;
    }
  }
  return Text + (Line.size() > kShownBytes ? "...\"" : "\"");
}

// Turns whatever else went wrong into a failure that names the file.
template <typename TBody>
TConversionOutcome NamingFailures(const std::string& FileName, TBody Body) {
  // Nothing is written before the table is complete in memory, so running out
  // of it leaves the file as it was.
  try {
    return Body();
  } catch (const EConversionError&) {
    throw;
  } catch (const std::bad_alloc&) {
    ThrowRefusal(FileName, TConversionProblem::OutOfMemory);
  } catch (const std::exception& Error) {
    ThrowRefusal(FileName, TConversionProblem::Other, 0, Error.what());
  }
}

[[noreturn]] void FailStream(TConversionStep Step, const std::string& FileName) {
  throw EConversionError(FailureAt(Step, FileName, TConversionProblem::System,
                                   std::error_code(errno ? errno : EIO, std::generic_category())));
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
  explicit TInput(const std::string& Name) : Name_(Name), File_(OpenToRead(Name)) {
    if (!File_) FailStream(TConversionStep::Open, Name);
#ifdef _WIN32
    ExamineOpenFile(::_get_osfhandle(::_fileno(File_)), Identity_);
#else
    ExamineOpenFile(::fileno(File_), Identity_);
#endif
  }
  ~TInput() {
    if (File_ != stdin) std::fclose(File_);
  }
  TInput(const TInput&) = delete;
  TInput& operator=(const TInput&) = delete;

  const TFileInfo& Identity() const { return Identity_; }
  // The next bytes, empty at the end; throws naming the input when a read fails.
  std::string_view Next() {
    errno = 0;
    const std::size_t Got = std::fread(Buffer_.data(), 1, Buffer_.size(), File_);
    if (Got == 0 && std::ferror(File_)) FailStream(TConversionStep::Read, Name_);
    return {Buffer_.data(), Got};
  }

private:
  std::string Name_;
  std::FILE* File_;
  TFileInfo Identity_;
  std::vector<char> Buffer_ = std::vector<char>(64 << 10);
};

// Reads the table from In through Reader. Head keeps the bytes read only for
// as long as they may be a table converted before (which goes out as it is,
// Head and then the rest of In): otherwise the memory a line takes is the reader's.
TTableResult ReadTable(TInput& In, TImageTableReader& Reader, std::string& Head) {
  bool Keeping = true;
  for (std::string_view Chunk = In.Next(); !Chunk.empty(); Chunk = In.Next()) {
    const bool More = Reader.Feed(Chunk);
    Keeping = Keeping && Reader.MayBeConverted();
    if (Keeping) Head.append(Chunk);
    else std::string().swap(Head);
    if (!More) break;
  }
  TTableResult Table = Reader.Finish();
  if (Table.Status != TTableStatus::AlreadyConverted) std::string().swap(Head);
  return Table;
}

// Content, chunk by chunk, to Output ("-": standard output).
void WriteOut(const std::string& Output, const TChunkSource& Content, const TFileInfo& Input) {
  if (Output != kStandardStream) {
    WriteFileContent(Output, Content, &Input);
    return;
  }
  for (std::string_view Chunk = Content(); !Chunk.empty(); Chunk = Content()) {
    errno = 0;
    if (std::fwrite(Chunk.data(), 1, Chunk.size(), stdout) != Chunk.size())
      FailStream(TConversionStep::WriteStream, "standard output");
  }
  errno = 0;
  if (std::fflush(stdout) != 0) FailStream(TConversionStep::WriteStream, "standard output");
}

}  // namespace

void RefuseUnlessConverted(const std::string& FileName, const TTableResult& Table) {
  switch (Table.Status) {
    case TTableStatus::TooShort: ThrowRefusal(FileName, TConversionProblem::TooShort, Table.LinesFound);
    case TTableStatus::Refused:
      ThrowRefusal(FileName, TConversionProblem::NotATable, Table.RefusedLine,
                   "line " + std::to_string(Table.RefusedLine) + ", " + ShownLine(Table.RefusedText) +
                       ", cannot be written as C with certainty: " + Table.Problem);
    case TTableStatus::TooFewRows: ThrowRefusal(FileName, TConversionProblem::NotATable, 0, Table.Problem);
    case TTableStatus::AlreadyConverted:
    case TTableStatus::Converted: break;
  }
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
  TImageTableReader Reader(Style);
  std::string Head;
  TTableResult Table;
  std::optional<TInput> In;
  NamingFailures(Input, [&] {
    In.emplace(Input);
    Table = ReadTable(*In, Reader, Head);
    RefuseUnlessConverted(Input, Table);
    return coConverted;
  });
  const bool Already = Table.Status == TTableStatus::AlreadyConverted;
  // A table converted before goes out whole, as it is: what was read, then the rest.
  std::string_view First = Already ? std::string_view(Head) : std::string_view(Table.Output);
  bool FirstGiven = false;
  const TChunkSource Content = [&]() -> std::string_view {
    if (!FirstGiven) {
      FirstGiven = true;
      if (!First.empty()) return First;
    }
    return Already ? In->Next() : std::string_view();
  };
  NamingFailures(Output, [&] {
    WriteOut(Output, Content, In->Identity());
    return coConverted;
  });
  return Already ? coAlreadyConverted : coConverted;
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

// Out of descriptors: the batch commits what it holds and the file waits for the next.
bool IsOutOfDescriptors(const EConversionError& Error) {
  const std::error_code Code = Error.Details().Code;
  return Code == std::errc::too_many_files_open || Code == std::errc::too_many_files_open_in_system;
}

struct TSettled {
  TConversionOutcome Outcome = coConverted;
  std::optional<EConversionError> Failure;
  std::size_t InBatch = 0;  // its place among the batch's replacements, when it has one
  bool Replacing = false;
};

}  // namespace

void ConvertImageFiles(const std::vector<std::string>& Files, const TTableStyle& Style, const TFileReport& Report) {
  const std::size_t Most = BatchFiles();
  for (std::size_t First = 0; First < Files.size();) {
    std::vector<TSettled> Settled;
    TReplaceBatch Batch;
    std::size_t Next = First;
    for (; Next < Files.size() && Batch.Size() < Most; ++Next) {
      const std::string& File = Files[Next];
      TSettled This;
      try {
        NamingFailures(File, [&] {
          TImageTableReader Reader(Style);
          // A file this batch holds already (named twice, or through a link)
          // waits for the next batch instead of for itself.
          TFileSnapshot Snapshot = ReadReplaceableFile(
              File, [&Reader](std::string_view Chunk) { return Reader.Feed(Chunk); }, Batch.Size() == 0);
          const TTableResult Table = Reader.Finish();
          if (Table.Status == TTableStatus::AlreadyConverted) {
            This.Outcome = coAlreadyConverted;
            return coAlreadyConverted;
          }
          RefuseUnlessConverted(File, Table);
          This.InBatch = Batch.Size();
          This.Replacing = true;
          Batch.Add(File, std::move(Snapshot), Table.Output);
          return coConverted;
        });
      } catch (const EConversionError& Error) {
        if ((Error.Problem() == TConversionProblem::Locked || IsOutOfDescriptors(Error)) && Batch.Size() > 0) break;
        This.Failure = Error;
      }
      Settled.push_back(std::move(This));
    }
    std::vector<std::optional<EConversionError>> Replaced = Batch.Commit();
    for (std::size_t I = 0; I < Settled.size(); ++I) {
      TSettled& This = Settled[I];
      if (This.Replacing && Replaced[This.InBatch]) This.Failure = std::move(Replaced[This.InBatch]);
      Report(Files[First + I], This.Outcome, This.Failure ? &*This.Failure : nullptr);
    }
    First = Next;
  }
}
