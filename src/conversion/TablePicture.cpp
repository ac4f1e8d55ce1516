#include "TablePicture.h"

#include "ImageConversion.h"
#include "ImageTable.h"
#include "SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

namespace {

// Standard input fed to Sink as a file is (its bytes up to Limit, Cut when
// more were wanted and there are more), but with nothing to replace and so
// nothing to check: it is read as -o - reads it.
TFault LookAtStandardInput(const TChunkSink& Sink, std::uint64_t Limit, bool& Cut) {
  std::vector<char> Buffer(64 << 10);
  for (std::uint64_t Fed = 0;;) {
    errno = 0;
    const std::size_t Got = std::fread(Buffer.data(), 1, Buffer.size(), stdin);
    if (Got == 0) return std::ferror(stdin) ? TFault(StreamFailure(TConversionStep::Read)) : std::nullopt;
    const std::size_t Taken = static_cast<std::size_t>(std::min<std::uint64_t>(Got, Limit - Fed));
    Fed += Taken;
    if (!Sink(std::string_view(Buffer.data(), Taken))) return std::nullopt;
    if (Taken < Got) {
      Cut = true;
      return std::nullopt;
    }
  }
}

}  // namespace

std::size_t TTablePicture::Width() const {
  std::size_t Widest = 0;
  for (const TPictureRow& Row : Rows) Widest = std::max(Widest, Row.Width());
  return Widest;
}

namespace {

// The reader is fed at most about this much at once (a longer line whole),
// so that the rows waiting to be given stay few.
constexpr std::size_t kReadPiece = 64 << 10;

// FileName's picture; with Stream, standard input's, named FileName in its failures.
TTablePicture PictureOf(const std::string& FileName, bool Stream, const TTableStyle& Style, std::uint64_t Limit,
                        const TPictureRowSink& Row, bool& Drawn) {
  TTablePicture Picture;
  Drawn = false;
  try {
    try {
      TImageTableReader Reader(Style);
      TArrayPictureReader Array, Written;
      std::vector<TPictureRow> Rows;
      const auto Give = [&](TArrayPictureReader& From) {
        From.TakeRows(Rows);
        for (TPictureRow& Each : Rows) Row(std::move(Each));
        Rows.clear();
      };
      bool Cut = false;
      // A file converted before is read on as its C, up to its array's end;
      // another is drawn from the C that converting it writes: the picture is
      // what the array will hold.
      TFileSnapshot Snapshot;
      const TChunkSink Sink = [&](std::string_view Chunk) {
        const auto Draw = [&] {
          Written.Feed(Reader.Output());
          Reader.OutputTaken();
          Give(Written);
        };
        if (!Reader.MayBeConverted()) return FeedInPieces(Reader, Chunk, kReadPiece, Draw);
        // The first line is in the first chunk, or a line that long is read whole anyway.
        const bool More = Reader.Feed(Chunk);
        if (!Reader.MayBeConverted()) {
          Draw();
          return More;
        }
        const bool ArrayGoesOn = Array.Feed(Chunk);
        if (!More) Give(Array);
        return ArrayGoesOn;
      };
      if (TFault Failure =
              Stream ? LookAtStandardInput(Sink, Limit, Cut) : LookAtFile(FileName, Sink, Limit, Cut, Snapshot))
        throw FailureOf(FileName, std::move(*Failure));
      const bool Marker = Reader.MayBeConverted();
      if (Cut && !Marker) {
        Picture.Outcome = TPictureOutcome::Unsettled;
        return Picture;
      }
      const TTableResult Table = Reader.Finish();
      if (Table.Status == TTableStatus::AlreadyConverted) {
        for (TPictureRow& Each : Array.Finish()) Row(std::move(Each));
        Drawn = true;
        Picture.Outcome = TPictureOutcome::AlreadyConverted;
        return Picture;
      }
      RefuseUnlessConverted(FileName, Table);
      Written.Feed(Table.Output);
      for (TPictureRow& Each : Written.Finish()) Row(std::move(Each));
      // Drawn also where the replace would refuse it.
      Drawn = true;
      if (TFault Failure = Stream ? std::nullopt : CheckReplaceable(Snapshot))
        throw FailureOf(FileName, std::move(*Failure));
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

// PictureOf with its rows kept, where they are the picture.
TTablePicture WholePicture(const std::string& FileName, bool Stream, const TTableStyle& Style, std::uint64_t Limit) {
  std::vector<TPictureRow> Rows;
  bool Drawn = false;
  TTablePicture Picture = PictureOf(
      FileName, Stream, Style, Limit, [&Rows](TPictureRow&& Row) { Rows.push_back(std::move(Row)); }, Drawn);
  if (Drawn) Picture.Rows = std::move(Rows);
  return Picture;
}

}  // namespace

TTablePicture ReadTablePicture(const std::string& FileName, const TTableStyle& Style, std::uint64_t Limit) {
  return WholePicture(FileName, false, Style, Limit);
}

TTablePicture ReadStandardInputPicture(const TTableStyle& Style, std::uint64_t Limit) {
  return WholePicture(kStandardStream, true, Style, Limit);
}

TTablePicture StreamTablePicture(const std::string& FileName, const TTableStyle& Style, const TPictureRowSink& Row,
                                 bool& Drawn) {
  return PictureOf(FileName, FileName == kStandardStream, Style, kWholeFile, Row, Drawn);
}
