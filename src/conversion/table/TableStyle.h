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
  // C89 and C90 take no // comment: the marker line is then a block comment.
  bool C89 = false;
};

// A C identifier that is not a C keyword (C89 to C23), not reserved for the
// compiler (two underscores, or an underscore and a capital, at its start) and
// not a keyword of the microcontroller compilers (asm, rom, code, data, ...).
bool IsArrayName(std::string_view Name);
// Why Name cannot name the array (IsArrayName), in words that follow
// "cannot name the array: "; empty when it can.
std::string WhyNotArrayName(std::string_view Name);
// Words separated by blanks or tabs, each an identifier that is not a keyword
// (volatile excepted), or __at(...) or __attribute__((...)), whose
// parentheses are balanced and hold no ; { } comment, control byte or line
// break, and whose quotes are closed; or nothing at all. The text is pasted
// into C: nothing in it may end the declaration or start another.
bool IsQualifier(std::string_view Words);
// The same words, one blank between each (a placement's parentheses kept as written).
std::string NormalQualifier(std::string_view Words);
// "static const rom unsigned char IMAGE [] = {"
std::string DeclarationOf(const TTableStyle& Style);
