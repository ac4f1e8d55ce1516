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

// FileName's picture; with Stream, standard input's, named FileName in its failures.
TTablePicture ReadPicture(const std::string& FileName, bool Stream, const TTableStyle& Style, std::uint64_t Limit) {
  TTablePicture Picture;
  try {
    try {
      TImageTableReader Reader(Style);
      TArrayPictureReader Array;
      bool Cut = false;
      // A file converted before is read on as its C, up to its array's end.
      TFileSnapshot Snapshot;
      const TChunkSink Sink = [&](std::string_view Chunk) {
        const bool More = Reader.Feed(Chunk);
        return Reader.MayBeConverted() ? Array.Feed(Chunk) : More;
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
        Picture.Rows = Array.Finish();
        Picture.Outcome = TPictureOutcome::AlreadyConverted;
        return Picture;
      }
      RefuseUnlessConverted(FileName, Table);
      // Drawn from the C that converting it writes: the picture is what the array will hold.
      TArrayPictureReader Written;
      Written.Feed(Table.Output);
      Picture.Rows = Written.Finish();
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

}  // namespace

TTablePicture ReadTablePicture(const std::string& FileName, const TTableStyle& Style, std::uint64_t Limit) {
  return ReadPicture(FileName, false, Style, Limit);
}

TTablePicture ReadStandardInputPicture(const TTableStyle& Style, std::uint64_t Limit) {
  return ReadPicture(kStandardStream, true, Style, Limit);
}
