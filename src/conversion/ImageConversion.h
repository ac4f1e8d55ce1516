#pragma once

#include "ConversionError.h"

#include <string>

// What ConvertImageFile did with the file.
enum TConversionOutcome {
  coConverted,         // the file was rewritten as the IMAGE declaration
  coAlreadyConverted,  // its first line is the marker line; nothing was written
};

// Rewrites FileName in place as a C fragment declaring its table as IMAGE, or
// returns coAlreadyConverted (writing nothing) when it starts with the marker.
// Throws EConversionError when the file cannot be read, is not a nine-line
// table, or cannot be replaced safely.
TConversionOutcome ConvertImageFile(const std::string& FileName);
