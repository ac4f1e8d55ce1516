#pragma once

// How the converted table is declared: the array's name and the words that
// place it in program memory for one compiler or another.

#include <string>
#include <string_view>

struct TTableStyle {
  std::string Name = "IMAGE";
  std::string Qualifier = "rom";  // words between const and unsigned char; may be empty
  // Every line after the first, up to the end or END, is the table's; else
  // the table is its first eight rows, and only blank lines, comments and END
  // may follow them.
  bool All = false;
};

// A C identifier that is not a C keyword (C89 to C23), not reserved for the
// compiler (two underscores, or an underscore and a capital, at its start) and
// not a keyword of the microcontroller compilers (asm, rom, code, data, ...).
bool IsArrayName(std::string_view Name);
// Words separated by blanks or tabs, each an identifier that is not a keyword
// (volatile excepted), or nothing at all.
bool IsQualifier(std::string_view Words);
// The same words, one blank between each.
std::string NormalQualifier(std::string_view Words);
// "static const rom unsigned char IMAGE [] = {"
std::string DeclarationOf(const TTableStyle& Style);
