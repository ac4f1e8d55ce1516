#pragma once

// A table file as the picture it is, and what converting it would do, read
// without changing or locking anything: for a preview in the chooser and
// for --show.

#include "ArrayPicture.h"
#include "ConversionError.h"
#include "TableStyle.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class TPictureOutcome {
  Converts,          // converting it would rewrite it
  AlreadyConverted,  // it starts with the marker line; the picture is its C's
  Refused,           // converting it would fail: Failure says how, in the conversion's words
  Unsettled,         // it goes on past the bytes read before its outcome is known
};

struct TTablePicture {
  std::vector<TPictureRow> Rows;  // top to bottom
  TPictureOutcome Outcome = TPictureOutcome::Refused;
  std::optional<EConversionError> Failure;  // for Refused

  // Pixels of the widest row, and rows.
  std::size_t Width() const;
  std::size_t Height() const { return Rows.size(); }
};

// What a preview reads of a file at most: far more than any table, and
// read in a moment whatever the file's size.
inline constexpr std::uint64_t kPreviewBytes = 1 << 20;
// No limit: the whole file, as converting it reads it.
inline constexpr std::uint64_t kWholeFile = UINT64_MAX;

// Reads FileName as converting it with Style would, reading at most Limit
// bytes, writing nothing and taking no lock; a FIFO, socket or device is
// refused without waiting on it. The picture is the rows that converting it
// writes (each value as C gives its byte), or for a file converted before,
// the rows of its C; a refused table has none. A file that goes on past
// Limit before its outcome is known is Unsettled. Throws nothing but
// std::bad_alloc's kin: every failure is the outcome.
TTablePicture ReadTablePicture(const std::string& FileName, const TTableStyle& Style = {},
                               std::uint64_t Limit = kPreviewBytes);
// Standard input's picture, read as -o reads it (no file to check for
// replacing), its failures naming it "-".
TTablePicture ReadStandardInputPicture(const TTableStyle& Style, std::uint64_t Limit = kWholeFile);

// Receives rows of a picture, top to bottom, as they are read.
using TPictureRowSink = std::function<void(TPictureRow&& Row)>;
// ReadTablePicture of the whole file ("-": standard input), in memory that does not grow with it:
// each row goes to Row as soon as it is read (Rows stays empty). For a table
// to convert these are the rows of its output so far, before its outcome is
// known: they are its picture only where Drawn is set at the end (where
// ReadTablePicture would give them as Rows).
TTablePicture StreamTablePicture(const std::string& FileName, const TTableStyle& Style, const TPictureRowSink& Row,
                                 bool& Drawn);
