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

bool IsBlank(char C) { return C == ' ' || C == '\t'; }

// The words that place an array with a parenthesised argument: sdcc's
// address, GNU C's attributes (section, aligned, progmem).
bool TakesPlacement(std::string_view Word) {
  return Word == "__at" || Word == "__attribute__" || Word == "__attribute";
}

// The length of the parenthesised group at Text's start, balanced, its quotes
// closed, and holding nothing that ends the declaration, opens a block or a
// comment, or breaks the line; 0 when there is none such.
std::size_t GroupLength(std::string_view Text) {
  if (Text.empty() || Text[0] != '(') return 0;
  std::size_t Depth = 0;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) return 0;
    if (C == ';' || C == '{' || C == '}' || C == '\\' || C == '#') return 0;
    if (C == '/' && I + 1 < Text.size() && (Text[I + 1] == '*' || Text[I + 1] == '/')) return 0;
    if (C == '"' || C == '\'') {
      // A literal's inside is the compiler's, but for what ends a line or the literal.
      std::size_t End = I + 1;
      for (; End < Text.size() && Text[End] != C; ++End)
        if (static_cast<unsigned char>(Text[End]) < 0x20 || Text[End] == '\\' || Text[End] == 0x7F) return 0;
      if (End == Text.size()) return 0;
      I = End;
    } else if (C == '(') {
      ++Depth;
    } else if (C == ')') {
      if (--Depth == 0) return I + 1;
    }
  }
  return 0;
}

// The qualifier's words (each placement word with its group, as written), or
// false when it holds anything else.
bool SplitQualifier(std::string_view Text, std::vector<std::string>& Found) {
  std::size_t At = 0;
  while (At < Text.size()) {
    while (At < Text.size() && IsBlank(Text[At])) ++At;
    if (At == Text.size()) break;
    std::size_t End = At;
    while (End < Text.size() && !IsBlank(Text[End]) && Text[End] != '(') ++End;
    const std::string_view Word = Text.substr(At, End - At);
    if (!IsIdentifier(Word) || (IsKeyword(Word) && Word != "volatile")) return false;
    std::string Item(Word);
    if (TakesPlacement(Word)) {
      std::size_t Open = End;
      while (Open < Text.size() && IsBlank(Text[Open])) ++Open;
      const std::size_t Length = GroupLength(Text.substr(Open));
      if (Length == 0) return false;
      Item.append(Text.substr(Open, Length));
      End = Open + Length;
    } else if (End < Text.size() && Text[End] == '(') {
      return false;
    }
    Found.push_back(std::move(Item));
    At = End;
  }
  return true;
}

}  // namespace

bool IsArrayName(std::string_view Name) {
  return IsIdentifier(Name) && !IsKeyword(Name) && !IsReserved(Name) && !IsCompilerKeyword(Name);
}

std::string WhyNotArrayName(std::string_view Name) {
  if (!IsIdentifier(Name)) return "it is not a C identifier (letters, digits and _, not starting with a digit)";
  if (IsKeyword(Name)) return "it is a C keyword";
  if (IsReserved(Name)) return "C reserves names that start with __ or _ and a capital for the compiler";
  if (IsCompilerKeyword(Name)) return "it is a word of the microcontroller compilers (sdcc, C18)";
  return {};
}

bool IsQualifier(std::string_view Text) {
  std::vector<std::string> Found;
  return SplitQualifier(Text, Found);
}

std::string NormalQualifier(std::string_view Text) {
  std::vector<std::string> Found;
  SplitQualifier(Text, Found);
  std::string Joined;
  for (const std::string& Word : Found) (Joined.empty() ? Joined : Joined += ' ') += Word;
  return Joined;
}

std::string DeclarationOf(const TTableStyle& Style) {
  return "static const " + (Style.Qualifier.empty() ? std::string() : Style.Qualifier + " ") + "unsigned char " +
         Style.Name + " [] = {";
}
