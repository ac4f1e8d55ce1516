#include "ImageConversion.h"

#include "ImageTable.h"
#include "SafeFile.h"

#include <cstdio>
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

TConversionOutcome Convert(const std::string& FileName) {
  TImageTableReader Reader;
  TFileSnapshot Snapshot = ReadReplaceableFile(
      FileName, [&Reader](std::string_view Chunk) { return Reader.Feed(Chunk); });
  const TTableResult Table = Reader.Finish();
  switch (Table.Status) {
    case TTableStatus::AlreadyConverted:
      return coAlreadyConverted;
    case TTableStatus::TooShort:
      ThrowRefusal(FileName, TConversionProblem::TooShort, Table.LinesFound);
    case TTableStatus::Refused:
      ThrowRefusal(FileName, TConversionProblem::NotATable, Table.RefusedLine,
                   "line " + std::to_string(Table.RefusedLine) + ", " + ShownLine(Table.RefusedText) +
                       ", cannot be written as C with certainty: " + Table.Problem);
    case TTableStatus::Converted:
      break;
  }
  ReplaceFileContent(FileName, Snapshot, Table.Output);
  return coConverted;
}

}  // namespace

TConversionOutcome ConvertImageFile(const std::string& FileName) {
  // Nothing is written before the table is complete in memory, so running out
  // of it leaves the file as it was.
  try {
    return Convert(FileName);
  } catch (const EConversionError&) {
    throw;
  } catch (const std::bad_alloc&) {
    ThrowRefusal(FileName, TConversionProblem::OutOfMemory);
  } catch (const std::exception& Error) {
    ThrowRefusal(FileName, TConversionProblem::Other, 0, Error.what());
  }
}
