#pragma once

// One data line of a table, read as an assembler data line and written as C.

#include <string>
#include <string_view>
#include <vector>

// The first characters that a line in the table's own layout loses.
inline constexpr std::size_t kLayoutPrefix = 5;

// True, quickly, for most lines in the table's own layout whose values C reads
// as written: their C is "   " and the line from its sixth character on.
// False says nothing; ConvertDataLine decides.
bool IsPlainLayoutLine(std::string_view Line);

// Text from a table as it can stand in a one-line message, read in a box as
// on a terminal: in double quotes, its first Most bytes and "..." after them
// when it goes on, every byte that is not printable ASCII (control bytes, and
// UTF-8 that may hold terminal controls of its own) as \xNN, a quote or
// backslash after a backslash.
std::string Shown(std::string_view Text, std::size_t Most);

// What a line of a table is.
enum class TLineKind {
  Row,       // a byte directive and its values
  NoValues,  // a blank line, a comment, a label alone: no element
  End,       // gpasm's END: the assembler reads nothing after it
  Refused,   // cannot be written as C with certainty
};

// The names a line defines (its label) and uses (in its values), for the
// table to refuse a value that is one of its own labels (an address).
struct TLineNames {
  std::string Label;
  std::vector<std::string> Used;
};

// Appends to Out the C text for one data line (without its "," or "};"):
// for a Row "   " and the rest of the line unchanged when the line is in the
// table's own layout ("  db 0x3C, 0x42") and already means the same in C,
// else "   " and its values written as C, followed by its comment as a C
// comment; for NoValues its label and comment as a C comment (nothing for a
// blank line); for End nothing. For Refused, Problem says what is wrong with
// the line and what to write instead, and Out is unchanged. Names, when
// given, receives the line's label and the names its values use. Line holds
// no CR and no line feed.
TLineKind ConvertDataLine(std::string_view Line, std::string& Out, std::string& Problem, TLineNames* Names = nullptr);
// ConvertDataLine for a line that IsPlainLayoutLine is false for, without
// looking at it that way again.
TLineKind ConvertOtherLine(std::string_view Line, std::string& Out, std::string& Problem, TLineNames* Names = nullptr);

// What a line after the table is to the assembler: a blank or comment line
// (NoValues), END (End), or anything else (Row).
TLineKind KindAfterTable(std::string_view Line);
