#pragma once

// One data line of a table, read as an assembler data line and written as C.

#include <string>
#include <string_view>

// The first characters that a line in the table's own layout loses.
inline constexpr std::size_t kLayoutPrefix = 5;

// True, quickly, for most lines in the table's own layout whose values C reads
// as written: their C is "   " and the line from its sixth character on.
// False says nothing; ConvertDataLine decides.
bool IsPlainLayoutLine(std::string_view Line);

// Appends to Out the C text for one data line (without its "," or "};"):
// "   " and the rest of the line unchanged when the line is in the table's
// own layout ("  db 0x3C, 0x42") and already means the same in C, else "   "
// and its values written as C, followed by its comment as a C comment.
// Returns an empty string, or what is wrong with the line and what to write
// instead; Out is then unchanged. Line holds no CR and no line feed.
std::string ConvertDataLine(std::string_view Line, std::string& Out);
