#include "ImageConversion.h"

#include "ImageTable.h"
#include "SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>
#ifdef _WIN32
#include "WideText.h"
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

// A table the reader refused or found too short, as the failure it is.
void RefuseUnlessConverted(const std::string& FileName, const TTableResult& Table) {
  switch (Table.Status) {
    case TTableStatus::TooShort:
      ThrowRefusal(FileName, TConversionProblem::TooShort, Table.LinesFound);
    case TTableStatus::Refused:
      ThrowRefusal(FileName, TConversionProblem::NotATable, Table.RefusedLine,
                   "line " + std::to_string(Table.RefusedLine) + ", " + ShownLine(Table.RefusedText) +
                       ", cannot be written as C with certainty: " + Table.Problem);
    case TTableStatus::TooFewRows:
      ThrowRefusal(FileName, TConversionProblem::NotATable, 0, Table.Problem);
    case TTableStatus::AlreadyConverted:
    case TTableStatus::Converted:
      break;
  }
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
  EConversionError::TDetails D;
  D.Step = Step;
  D.FileName = FileName;
  D.Code = std::error_code(errno ? errno : EIO, std::generic_category());
  throw EConversionError(std::move(D));
}

std::FILE* OpenToRead(const std::string& FileName) {
  if (FileName == kStandardStream) return stdin;
#ifdef _WIN32
  return ::_wfopen(Widen(FileName).c_str(), L"rb");
#else
  return std::fopen(FileName.c_str(), "rb");
#endif
}

// Reads Input through Reader; keeps every byte only where the table turns out
// to be converted already, for it then goes out as it is.
TTableResult ReadTable(const std::string& Input, TImageTableReader& Reader, std::string& Whole) {
  std::FILE* In = OpenToRead(Input);
  if (!In) FailStream(TConversionStep::Open, Input);
  std::vector<char> Buffer(64 << 10);
  std::optional<TTableResult> Table;
  for (;;) {
    errno = 0;
    const std::size_t Got = std::fread(Buffer.data(), 1, Buffer.size(), In);
    if (Got == 0) break;
    const std::string_view Chunk(Buffer.data(), Got);
    Whole.append(Chunk);
    if (!Table && !Reader.Feed(Chunk)) Table = Reader.Finish();
    if (Table && Table->Status != TTableStatus::AlreadyConverted) break;
  }
  const bool Failed = std::ferror(In) != 0;
  if (In != stdin) std::fclose(In);
  if (Failed) FailStream(TConversionStep::Read, Input);
  if (!Table) Table = Reader.Finish();
  if (Table->Status != TTableStatus::AlreadyConverted) Whole.clear();
  return std::move(*Table);
}

void WriteOut(const std::string& Output, std::string_view Content) {
  if (Output != kStandardStream) {
    WriteFileContent(Output, Content);
    return;
  }
  errno = 0;
  if (std::fwrite(Content.data(), 1, Content.size(), stdout) != Content.size() || std::fflush(stdout) != 0)
    FailStream(TConversionStep::Write, "standard output");
}

}  // namespace

bool TableGoesOn(const EConversionError& Error) {
  const std::string& Detail = Error.Details().Detail;
  return Error.Problem() == TConversionProblem::NotATable && Detail.size() >= kTableGoesOn.size() &&
         Detail.compare(Detail.size() - kTableGoesOn.size(), kTableGoesOn.size(), kTableGoesOn) == 0;
}

// One file is a batch of one.
TConversionOutcome ConvertImageFile(const std::string& FileName, const TTableStyle& Style) {
  TConversionOutcome Outcome = coConverted;
  std::optional<EConversionError> Failure;
  ConvertImageFiles({FileName}, Style, [&](const std::string&, TConversionOutcome Settled, const EConversionError* Failed) {
    Outcome = Settled;
    if (Failed) Failure = *Failed;
  });
  if (Failure) throw *Failure;
  return Outcome;
}

TConversionOutcome ConvertImageFileTo(const std::string& Input, const std::string& Output, const TTableStyle& Style) {
  TImageTableReader Reader(Style);
  std::string Whole;
  TTableResult Table;
  NamingFailures(Input, [&] {
    Table = ReadTable(Input, Reader, Whole);
    RefuseUnlessConverted(Input, Table);
    return coConverted;
  });
  const bool Already = Table.Status == TTableStatus::AlreadyConverted;
  NamingFailures(Output, [&] {
    WriteOut(Output, Already ? std::string_view(Whole) : std::string_view(Table.Output));
    return coConverted;
  });
  return Already ? coAlreadyConverted : coConverted;
}

namespace {

// Files at once: enough to keep the disk busy, few enough descriptors (three a file).
constexpr std::size_t kBatchFiles = 64;

struct TSettled {
  TConversionOutcome Outcome = coConverted;
  std::optional<EConversionError> Failure;
  std::size_t InBatch = 0;  // its place among the batch's replacements, when it has one
  bool Replacing = false;
};

}  // namespace

void ConvertImageFiles(const std::vector<std::string>& Files, const TTableStyle& Style, const TFileReport& Report) {
  for (std::size_t First = 0; First < Files.size();) {
    std::vector<TSettled> Settled;
    TReplaceBatch Batch;
    std::size_t Next = First;
    for (; Next < Files.size() && Batch.Size() < kBatchFiles; ++Next) {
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
        if (Error.Problem() == TConversionProblem::Locked && Batch.Size() > 0) break;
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
