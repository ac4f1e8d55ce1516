#include "TablePicture.h"

#include "ImageConversion.h"
#include "ImageTable.h"
#include "SafeFile.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

std::size_t TTablePicture::Width() const {
  std::size_t Widest = 0;
  for (const TPictureRow& Row : Rows) Widest = std::max(Widest, Row.Width());
  return Widest;
}

TTablePicture ReadTablePicture(const std::string& FileName, const TTableStyle& Style, std::uint64_t Limit) {
  TTablePicture Picture;
  try {
    try {
      TImageTableReader Reader(Style);
      TArrayPictureReader Array;
      bool Cut = false;
      // A file converted before is read on as its C, up to its array's end.
      TFileSnapshot Snapshot;
      if (TFault Failure = LookAtFile(
              FileName,
              [&](std::string_view Chunk) {
                const bool More = Reader.Feed(Chunk);
                return Reader.MayBeConverted() ? Array.Feed(Chunk) : More;
              },
              Limit, Cut, Snapshot))
        throw FailureOf(FileName, std::move(*Failure));
      const bool Marker = Reader.MayBeConverted();
      if (Cut && !Marker) {
        Picture.Outcome = TPictureOutcome::Unsettled;
        return Picture;
      }
      const TTableResult Table = Reader.Finish();
      if (Table.Status == TTableStatus::AlreadyConverted) {
        Picture.Rows = Array.Finish();
        Picture.Outcome = TPictureOutcome::AlreadyConverted;
        return Picture;
      }
      RefuseUnlessConverted(FileName, Table);
      // Drawn from the C that converting it writes: the picture is what the array will hold.
      TArrayPictureReader Written;
      Written.Feed(Table.Output);
      Picture.Rows = Written.Finish();
      if (TFault Failure = CheckReplaceable(Snapshot)) throw FailureOf(FileName, std::move(*Failure));
      Picture.Outcome = TPictureOutcome::Converts;
    } catch (const std::bad_alloc&) {
      throw FailureOf(FileName, FailureAt(TConversionStep::Convert, TConversionProblem::OutOfMemory));
    }
  } catch (const EConversionError& Error) {
    Picture.Outcome = TPictureOutcome::Refused;
    Picture.Failure = Error;
  }
  return Picture;
}
