#include "ImageConversion.h"

#include "ImageTable.h"
#include "SafeFile.h"

#include <string_view>

TConversionOutcome ConvertImageFile(const std::string& FileName) {
  TImageTableReader Reader;
  const TFileSnapshot Snapshot = ReadReplaceableFile(
      FileName, [&Reader](std::string_view Chunk) { return Reader.Feed(Chunk); });
  const TTableResult Table = Reader.Finish();
  switch (Table.Status) {
    case TTableStatus::AlreadyConverted:
      return coAlreadyConverted;
    case TTableStatus::TooShort:
      ThrowUnchanged("convert", FileName,
                     "it holds " + std::to_string(Table.LinesFound) +
                         (Table.LinesFound == 1 ? " line" : " lines") +
                         ", but a table needs nine (a first line and eight data lines)");
    case TTableStatus::Converted:
      break;
  }
  ReplaceFileContent(FileName, Snapshot, Table.Output);
  return coConverted;
}
