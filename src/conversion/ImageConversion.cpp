#include "ImageConversion.h"

#include "ImageTable.h"
#include "SafeFile.h"

#include <exception>
#include <new>
#include <string_view>

namespace {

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
