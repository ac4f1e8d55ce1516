#pragma once

#include "ConversionError.h"
#include "TableStyle.h"

#include <functional>
#include <string>
#include <vector>

// What ConvertImageFile did with the file.
enum TConversionOutcome {
  coConverted,         // the file was rewritten as the IMAGE declaration
  coAlreadyConverted,  // its first line is the marker line; nothing was written
};

// Rewrites FileName in place as a C fragment declaring its table as IMAGE
// (or as Style says), or returns coAlreadyConverted (writing nothing) when it
// starts with the marker. Throws EConversionError when the file cannot be
// read, is not a nine-line table, or cannot be replaced safely.
TConversionOutcome ConvertImageFile(const std::string& FileName, const TTableStyle& Style = {});

// True when Error refused a file because it goes on after its table's eighth
// row: converting it with TTableStyle::All would take every row.
bool TableGoesOn(const EConversionError& Error);

// What became of one of several files: Failure is null unless it failed.
using TFileReport =
    std::function<void(const std::string& FileName, TConversionOutcome Outcome, const EConversionError* Failure)>;

// Converts Files in place, each as ConvertImageFile does, in batches that
// overlap their writes to disk; Report is called for each file in the order
// given, once its new content (if any) is on disk.
void ConvertImageFiles(const std::vector<std::string>& Files, const TTableStyle& Style, const TFileReport& Report);

struct TTableResult;
// Throws the EConversionError with which the conversion refuses Table, read
// from FileName; returns for a table that converts or was converted before.
void RefuseUnlessConverted(const std::string& FileName, const TTableResult& Table);

// The name that stands for standard input or output.
inline constexpr const char* kStandardStream = "-";

// Reads the table from Input ("-": standard input) and writes it to Output
// ("-": standard output; a file: created or replaced whole, or left as it
// was) as ConvertTablesTo writes one table named Style.Name into a header.
// Input is not touched. A table that was converted already is written to
// Output as it is, and coAlreadyConverted returned. Throws EConversionError
// naming the file at fault.
TConversionOutcome ConvertImageFileTo(const std::string& Input, const std::string& Output,
                                      const TTableStyle& Style = {});

// A table of those ConvertTablesTo writes into one header: its file ("-":
// standard input) and its array's name.
struct TTableInput {
  std::string File;
  std::string Name;
};

// Writes Tables into Header ("-": standard output) inside an include guard:
// for each, its array as the in-place conversion declares it and
// NAME_LENGTH, its number of elements. With Source (a file), the arrays are
// defined there instead, without static, after an #include of Header, and
// Header declares each extern with its size, so that every C file may
// include it and the bytes are in the image once. A row whose values name
// symbols gets a #line naming its table's file and line, so that a
// compiler's error about them points there. Each output is created or
// replaced whole, or left as it was (Source is written first). A table
// converted before is refused, but for one table without Source, written to
// Header as it is (coAlreadyConverted). The tables are not touched, and are
// read one at a time. Throws EConversionError naming the file at fault.
TConversionOutcome ConvertTablesTo(const std::vector<TTableInput>& Tables, const std::string& Header,
                                   const std::string& Source, const TTableStyle& Style);
