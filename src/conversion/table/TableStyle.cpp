#include "TableStyle.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr std::array<std::string_view, 59> kKeywords = {
    "auto",       "break",      "case",           "char",          "const",    "continue", "default",       "do",
    "double",     "else",       "enum",           "extern",        "float",    "for",      "goto",          "if",
    "inline",     "int",        "long",           "register",      "restrict", "return",   "short",         "signed",
    "sizeof",     "static",     "struct",         "switch",        "typedef",  "union",    "unsigned",      "void",
    "volatile",   "while",      "_Alignas",       "_Alignof",      "_Atomic",  "_Bool",    "_Complex",      "_Generic",
    "_Imaginary", "_Noreturn",  "_Static_assert", "_Thread_local", "alignas",  "alignof",  "bool",          "constexpr",
    "false",      "nullptr",    "static_assert",  "thread_local",  "true",     "typeof",   "typeof_unqual", "_BitInt",
    "_Decimal32", "_Decimal64", "_Decimal128",
};

// Words that the compilers a table is built with take for their own: the
// assembler statement, the microcontroller dialects' memory qualifiers (C18's
// rom and ram; sdcc's code, data and the rest unless it is told to be strict
// C) and their storage and function words.
constexpr std::array<std::string_view, 24> kCompilerKeywords = {
    "asm",   "fortran",   "rom",   "ram",      "near",      "far",   "code",   "data",
    "xdata", "idata",     "pdata", "bit",      "sbit",      "sfr",   "sfr16",  "sfr32",
    "at",    "interrupt", "using", "critical", "reentrant", "naked", "eeprom", "overlay",
};

bool IsKeyword(std::string_view Word) { return std::find(kKeywords.begin(), kKeywords.end(), Word) != kKeywords.end(); }

// C reserves names that start with two underscores or an underscore and a
// capital for the compiler (__LINE__, __func__, __attribute__, __code, _Pragma).
bool IsReserved(std::string_view Word) {
  return Word.size() >= 2 && Word[0] == '_' && (Word[1] == '_' || (Word[1] >= 'A' && Word[1] <= 'Z'));
}

bool IsCompilerKeyword(std::string_view Word) {
  return std::find(kCompilerKeywords.begin(), kCompilerKeywords.end(), Word) != kCompilerKeywords.end();
}

bool IsIdentifier(std::string_view Word) {
  const auto Letter = [](char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_'; };
  const auto Digit = [](char C) { return C >= '0' && C <= '9'; };
  if (Word.empty() || !Letter(Word[0])) return false;
  return std::all_of(Word.begin(), Word.end(), [&](char C) { return Letter(C) || Digit(C); });
}

std::vector<std::string_view> Words(std::string_view Text) {
  std::vector<std::string_view> Found;
  std::size_t At = 0;
  while (At < Text.size()) {
    while (At < Text.size() && (Text[At] == ' ' || Text[At] == '\t')) ++At;
    std::size_t End = At;
    while (End < Text.size() && Text[End] != ' ' && Text[End] != '\t') ++End;
    if (End > At) Found.push_back(Text.substr(At, End - At));
    At = End;
  }
  return Found;
}

}  // namespace

bool IsArrayName(std::string_view Name) {
  return IsIdentifier(Name) && !IsKeyword(Name) && !IsReserved(Name) && !IsCompilerKeyword(Name);
}

bool IsQualifier(std::string_view Text) {
  const std::vector<std::string_view> Found = Words(Text);
  return std::all_of(Found.begin(), Found.end(), [](std::string_view Word) {
    return IsIdentifier(Word) && (!IsKeyword(Word) || Word == "volatile");
  });
}

std::string NormalQualifier(std::string_view Text) {
  std::string Joined;
  for (std::string_view Word : Words(Text)) (Joined.empty() ? Joined : Joined += ' ') += Word;
  return Joined;
}

std::string DeclarationOf(const TTableStyle& Style) {
  return "static const " + (Style.Qualifier.empty() ? std::string() : Style.Qualifier + " ") + "unsigned char " +
         Style.Name + " [] = {";
}
