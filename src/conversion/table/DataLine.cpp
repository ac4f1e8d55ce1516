#include "DataLine.h"

#include "Expression.h"
#include "PlainValues.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::string_view kIndent = "   ";

// What a byte can be on a data line.
enum TClass : unsigned char {
  cOther,
  cControl,
  cBlank,
  cDigit,
  cLetter,
  cComma,
  cOperator,
  cParenthesis,
  cQuote,
  cDot
};

constexpr std::array<TClass, 256> MakeClasses() {
  std::array<TClass, 256> Classes{};
  for (int C = 0; C < 0x20; ++C) Classes[static_cast<std::size_t>(C)] = cControl;
  Classes[0x7F] = cControl;
  Classes[' '] = Classes['\t'] = cBlank;
  for (int C = '0'; C <= '9'; ++C) Classes[static_cast<std::size_t>(C)] = cDigit;
  for (int C = 'a'; C <= 'z'; ++C)
    Classes[static_cast<std::size_t>(C)] = Classes[static_cast<std::size_t>(C - 32)] = cLetter;
  Classes['_'] = cLetter;
  Classes[','] = cComma;
  for (char C : std::string_view("+-*/%&|^~!<>=")) Classes[static_cast<unsigned char>(C)] = cOperator;
  Classes['('] = Classes[')'] = cParenthesis;
  Classes['\''] = cQuote;
  Classes['.'] = cDot;
  return Classes;
}
constexpr std::array<TClass, 256> kClasses = MakeClasses();

TClass ClassOf(char C) { return kClasses[static_cast<unsigned char>(C)]; }
bool IsBlank(char C) { return ClassOf(C) == cBlank; }
bool IsLetter(char C) { return ClassOf(C) == cLetter; }

constexpr std::array<bool, 256> MakeWordChars() {
  std::array<bool, 256> Word{};
  for (std::size_t C = 0; C < 256; ++C) Word[C] = kClasses[C] == cDigit || kClasses[C] == cLetter;
  return Word;
}
constexpr std::array<bool, 256> kWordChars = MakeWordChars();

bool IsWordChar(char C) { return kWordChars[static_cast<unsigned char>(C)]; }
char Lower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

// Each byte's value as a digit, 16 for anything that is not a hexadecimal digit.
constexpr std::array<unsigned char, 256> MakeDigitValues() {
  std::array<unsigned char, 256> Values{};
  for (auto& Value : Values) Value = 16;
  for (int C = 0; C < 10; ++C) Values[static_cast<std::size_t>('0' + C)] = static_cast<unsigned char>(C);
  for (int C = 0; C < 6; ++C)
    Values[static_cast<std::size_t>('a' + C)] = Values[static_cast<std::size_t>('A' + C)] =
        static_cast<unsigned char>(10 + C);
  return Values;
}
constexpr std::array<unsigned char, 256> kDigitValues = MakeDigitValues();

unsigned DigitValue(char C) { return kDigitValues[static_cast<unsigned char>(C)]; }

bool SameWord(std::string_view Word, std::string_view LowerCase) {
  if (Word.size() != LowerCase.size()) return false;
  for (std::size_t I = 0; I < Word.size(); ++I)
    if (Lower(Word[I]) != LowerCase[I]) return false;
  return true;
}

// gpasm (PIC18) lays down one byte for each value of db and de. db pads an odd
// count to a whole program word, which is the assembler's alignment, not a value.
// .db is how other assemblers spell db; gpasm itself does not know it.
bool IsByteDirective(std::string_view Word) {
  return SameWord(Word, "db") || SameWord(Word, ".db") || SameWord(Word, "de");
}

// What a directive lays down when it is not bytes, for the message; null when
// the word is no directive that a table line is likely to hold.
const char* OtherDirective(std::string_view Word) {
  struct TEntry {
    std::string_view Name;
    const char* Lays;
  };
  static constexpr TEntry kOthers[] = {
      {"dw", "a 16-bit word for each value"},        {"data", "a 16-bit word for each value"},
      {"dt", "a RETLW instruction for each value"},  {"da", "characters packed into 14-bit words"},
      {"dtm", "a MOVLW instruction for each value"}, {"fill", "copies of one instruction word"},
      {"res", "reserved space, no values"},          {"equ", "no bytes (it names a value)"},
      {"set", "no bytes (it names a value)"},        {"constant", "no bytes (it names a value)"},
      {"variable", "no bytes (it names a value)"},   {"org", "no bytes (it moves the address)"},
      {"cblock", "no bytes (it names addresses)"},
  };
  for (const TEntry& Entry : kOthers)
    if (SameWord(Word, Entry.Name)) return Entry.Lays;
  return nullptr;
}

}  // namespace

std::string Shown(std::string_view Text, std::size_t Most) {
  std::string Out = "\"";
  for (std::size_t I = 0; I < Text.size() && I < Most; ++I) {
    const auto Byte = static_cast<unsigned char>(Text[I]);
    if (Byte == '"' || Byte == '\\') {
      Out += '\\';
      Out += static_cast<char>(Byte);
    } else if (Byte >= 0x20 && Byte < 0x7F) {
      Out += static_cast<char>(Byte);
    } else {
      char Escaped[5];
      std::snprintf(Escaped, sizeof Escaped, "\\x%02X", Byte);
      Out += Escaped;
    }
  }
  if (Text.size() > Most) Out += "...";
  return Out + "\"";
}

namespace {

// A token in a message about it.
std::string Shown(std::string_view Token) { return ::Shown(Token, 32); }

// gpasm's words that take the first column as a directive, not as a label.
// TITLE (and its spellings) takes the rest of the line and lays down nothing.
const char* DirectiveInFirstColumn(std::string_view Word) {
  static constexpr std::string_view kTitles[] = {"title", "stitle", "subtitle", "subtitl"};
  for (std::string_view Title : kTitles)
    if (SameWord(Word, Title)) return "the assembler's TITLE directive, which takes the rest of the line as a title";
  static constexpr std::string_view kOthers[] = {
      "list",      "nolist", "org",   "include", "processor", "radix",  "errorlevel", "high",  "low",
      "upper",     "if",     "else",  "endif",   "macro",     "endm",   "page",       "space", "code",
      "code_pack", "udata",  "idata", "global",  "extern",    "config", "__config",   "messg"};
  for (std::string_view Other : kOthers)
    if (SameWord(Word, Other)) return "an assembler directive, not a label";
  return nullptr;
}

// Reads Digits in Base into Value, at most 2^32 (more is "too large"); false
// when there are none or one is no digit of Base.
bool ReadDigits(std::string_view Digits, unsigned Base, std::int64_t& Value) {
  Value = 0;
  for (char C : Digits) {
    const unsigned Digit = DigitValue(C);
    if (Digit >= Base) return false;
    Value = std::min<std::int64_t>(Value * Base + Digit, std::int64_t{1} << 32);
  }
  return !Digits.empty();
}

// The largest number the assembler's 32-bit arithmetic holds as written.
constexpr std::int64_t kLargestNumber = 0x7FFFFFFF;

// Why a value that starts with a digit is none that ReadNumber takes.
std::string NotANumber(std::string_view Token) {
  std::int64_t Value = 0;
  if (Token.size() > 2 && Token[0] == '0' && Lower(Token[1]) == 'x')
    return Shown(Token) + " is not a hexadecimal number; write one such as 0x3C";
  if (Token.size() > 2 && Token[0] == '0' && Lower(Token[1]) == 'b' && ReadDigits(Token.substr(2), 2, Value))
    return Shown(Token) +
           " is no binary number to the assembler: it reads it in its radix (hexadecimal unless "
           "the source sets another); write B'" +
           std::string(Token.substr(2)) + "'";
  if (ReadDigits(Token, 10, Value))
    return Shown(Token) +
           " is a number without a radix: the assembler reads it in its radix (hexadecimal "
           "unless the source sets another), C as " +
           (Token[0] == '0' ? "octal" : "decimal") + "; write 0x" + std::string(Token) + " for hexadecimal or ." +
           std::string(Token) + " for decimal";
  if (ReadDigits(Token, 16, Value))
    return Shown(Token) + " is a number without a radix, which C does not read; write 0x" + std::string(Token) +
           " if it is hexadecimal";
  return Shown(Token) +
         " is not a number this program reads with certainty; write it as 0x3C, H'3C', 3Ch, "
         "D'60', .60, B'00111100', O'74' or 74q";
}

// A value that starts with a digit: 0x3C, 3Ch, 74q, 74o, a single digit.
std::string ReadNumber(std::string_view Token, TToken& Into) {
  std::int64_t Value = 0;
  const char Last = Lower(Token.back());
  if (Token.size() > 2 && Token[0] == '0' && Lower(Token[1]) == 'x') {
    if (!ReadDigits(Token.substr(2), 16, Value)) return NotANumber(Token);
    Into.Form = Value <= 255 ? TToken::AsWritten : TToken::Hex;  // C's own notation stays as written
  } else if (Token.size() >= 2 && Last == 'h' && ReadDigits(Token.substr(0, Token.size() - 1), 16, Value)) {
    Into.Form = TToken::Hex;
  } else if (Token.size() >= 2 && (Last == 'q' || Last == 'o') &&
             ReadDigits(Token.substr(0, Token.size() - 1), 8, Value)) {
    Into.Form = TToken::Hex;
  } else if (Token.size() == 1) {
    Value = Token[0] - '0';  // one digit means the same in every radix
  } else {
    return NotANumber(Token);
  }
  if (Value > kLargestNumber) return Shown(Token) + " is larger than the assembler's 32-bit numbers";
  Into.Number = Value;
  return {};
}

// A number in gpasm's quoted notations: H'3C', B'00111100', D'60', O'74', Q'74'.
std::string ReadQuotedNumber(char Radix, std::string_view Token, std::string_view Digits, TToken& Into) {
  const unsigned Base = Radix == 'h' ? 16 : Radix == 'b' ? 2 : Radix == 'd' ? 10 : Radix == 'o' || Radix == 'q' ? 8 : 0;
  if (!Base)
    return Shown(Token) +
           " is not a notation this program reads; write the value as 0x3C, H'3C', D'60', "
           "B'00111100' or O'74'";
  std::int64_t Value = 0;
  if (!ReadDigits(Digits, Base, Value))
    return Shown(Token) + " holds a digit that is not a base-" + std::to_string(Base) + " digit";
  if (Value > kLargestNumber) return Shown(Token) + " is larger than the assembler's 32-bit numbers";
  Into.Form = TToken::Hex;
  Into.Number = Value;
  return {};
}

// One character of a quoted character or string at Line[At] (not its closing
// quote), with the escapes that gpasm and C read alike; advances At. False for
// an escape that gpasm does not read, or reads otherwise than C.
bool ReadCharacter(std::string_view Line, std::size_t& At, unsigned char& Byte) {
  if (Line[At] != '\\') {
    Byte = static_cast<unsigned char>(Line[At++]);
    return true;
  }
  if (At + 1 >= Line.size()) return false;
  const char Escape = Line[At + 1];
  static constexpr std::string_view kFrom = "nrtabfv0\\'\"?", kTo = "\n\r\t\a\b\f\v\0\\'\"?";
  if (const std::size_t Found = kFrom.find(Escape); Found != std::string_view::npos) {
    Byte = static_cast<unsigned char>(kTo[Found]);
    At += 2;
    return true;
  }
  // \x takes exactly two hexadecimal digits (gpasm refuses one); a third is
  // a character of its own.
  if (Escape == 'x' && At + 3 < Line.size() && DigitValue(Line[At + 2]) < 16 && DigitValue(Line[At + 3]) < 16) {
    Byte = static_cast<unsigned char>(DigitValue(Line[At + 2]) * 16 + DigitValue(Line[At + 3]));
    At += 4;
    return true;
  }
  return false;
}

// 'A', '\n', '\x41', and ''' (gpasm's quote), from Line[Begin]; sets End.
std::string ReadQuotedCharacter(std::string_view Line, std::size_t Begin, std::size_t& End, TToken& Into) {
  const std::string CharacterHelp =
      " is not one character that the assembler and C read alike; write its code, such as 0x41";
  std::size_t At = Begin + 1;
  unsigned char Byte = 0;
  if (Line.substr(Begin, 3) == "'''") {
    End = Begin + 3;
    Into.Form = TToken::Char;
    Into.Number = '\'';
    return {};
  }
  const bool Escaped = At < Line.size() && Line[At] == '\\';
  if (At >= Line.size() || Line[At] == '\'' || !ReadCharacter(Line, At, Byte) || At >= Line.size() ||
      Line[At] != '\'') {
    std::size_t Close = Line.find('\'', Begin + 1);
    End = Close == std::string_view::npos ? Line.size() : Close + 1;
    if (Close == std::string_view::npos) return Shown(Line.substr(Begin)) + " has no closing quote";
    return Shown(Line.substr(Begin, End - Begin)) + CharacterHelp;
  }
  End = At + 1;
  if (Byte < 0x20 && !Escaped) return Shown(Line.substr(Begin, End - Begin)) + CharacterHelp;
  if (Byte >= 0x7F) return Shown(Line.substr(Begin, End - Begin)) + CharacterHelp;
  Into.Number = Byte;
  return {};
}

// One byte of a string at Line[At] (not its closing quote), as gpasm lays
// it down: also an octal escape of one to three digits (\012 is one byte,
// as in C) and a byte of 0x80 or above, raw (UTF-8 gives its bytes) or as
// \xNN. Advances At; false for an escape that gpasm does not read, or reads
// otherwise than C, and for an octal escape past a byte (\400).
bool ReadStringByte(std::string_view Line, std::size_t& At, unsigned char& Byte) {
  if (Line[At] == '\\' && At + 1 < Line.size() && Line[At + 1] >= '0' && Line[At + 1] <= '7') {
    unsigned Value = 0;
    std::size_t Digit = At + 1;
    for (; Digit < Line.size() && Digit < At + 4 && Line[Digit] >= '0' && Line[Digit] <= '7'; ++Digit)
      Value = Value * 8 + static_cast<unsigned>(Line[Digit] - '0');
    if (Value > 0xFF) return false;
    Byte = static_cast<unsigned char>(Value);
    At = Digit;
    return true;
  }
  return ReadCharacter(Line, At, Byte);
}

// "Hello", its bytes as C character constants (a byte that has none that
// reads the same everywhere, such as 0xB0, as a number); sets End.
std::string ReadString(std::string_view Line, std::size_t Begin, std::size_t& End, std::string& Elements) {
  std::size_t At = Begin + 1;
  bool First = true;
  while (At < Line.size() && Line[At] != '"') {
    unsigned char Byte = 0;
    const std::size_t From = At;
    // gpasm takes \" for a quote inside the string even after a backslash
    // that \\ already used, and reads the line's rest as the string: the
    // same bytes only where nothing follows.
    if (Line.substr(At, 3) == "\\\\\"" && At + 3 < Line.size()) {
      End = std::min(Line.size(), At + 3);
      return Shown("\\\\\"") +
             " in a string is a backslash and a closing quote to C, a backslash and a quote inside the "
             "string to the assembler; write the backslash as 0x5C after the string";
    }
    if (!ReadStringByte(Line, At, Byte)) {
      End = std::min(Line.size(), From + 4);
      return Shown(Line.substr(From, End - From)) +
             " in a string is no character that the assembler and C read "
             "alike; write its code, such as 0x41";
    }
    if (!First) Elements += ", ";
    AppendCharacter(Byte, Elements);
    First = false;
  }
  End = At < Line.size() ? At + 1 : Line.size();
  if (At >= Line.size()) return Shown(Line.substr(Begin)) + " has no closing quote";
  if (First) return "an empty string lays down no byte; remove it";
  return {};
}

// The first five characters are blanks, a byte directive and blanks.
bool HasLayoutPrefix(std::string_view Line) {
  if (Line.size() <= kLayoutPrefix) return false;
  std::size_t At = 0;
  while (At < kLayoutPrefix && IsBlank(Line[At])) ++At;
  std::size_t End = At;
  while (End < kLayoutPrefix && !IsBlank(Line[End])) ++End;
  if (End == kLayoutPrefix || !IsByteDirective(Line.substr(At, End - At))) return false;
  for (; End < kLayoutPrefix; ++End)
    if (!IsBlank(Line[End])) return false;
  return true;
}

// The first five characters are blanks, the line's data directive and blanks.
bool InLayout(std::string_view Line, std::string_view Directive) {
  if (Line.size() <= kLayoutPrefix) return false;
  std::size_t At = 0;
  while (At < kLayoutPrefix && IsBlank(Line[At])) ++At;
  if (Line.data() + At != Directive.data() || At + Directive.size() >= kLayoutPrefix) return false;
  for (At += Directive.size(); At < kLayoutPrefix; ++At)
    if (!IsBlank(Line[At])) return false;
  return true;
}

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  return Text;
}

// "/* Text */", with neither an end nor a nested start of a C comment inside.
void AppendCComment(std::string_view Text, std::string& Out) {
  Out += "/* ";
  for (std::size_t I = 0; I < Text.size(); ++I) {
    Out += Text[I];
    if ((Text[I] == '*' || Text[I] == '/') && I + 1 < Text.size() && Text[I + 1] == (Text[I] == '*' ? '/' : '*'))
      Out += ' ';
  }
  Out += " */";
}

const std::string kNoValues = "it holds no values; a data line is db and the row's values, such as \"  db 0x3C\"";

// The label and the directive at the start of a line.
struct TLead {
  TLineKind Kind = TLineKind::Row;  // NoValues: a label alone, a comment, nothing; End: END
  std::string_view Label;
  std::string_view Directive;
  std::size_t Pos = 0;  // after the directive and the blanks after it
};

std::size_t SkipBlanks(std::string_view Line, std::size_t Pos) {
  while (Pos < Line.size() && IsBlank(Line[Pos])) ++Pos;
  return Pos;
}

std::string_view ReadWord(std::string_view Line, std::size_t& Pos) {
  const std::size_t Begin = Pos;
  while (Pos < Line.size() && (IsWordChar(Line[Pos]) || Line[Pos] == '.')) ++Pos;
  return Line.substr(Begin, Pos - Begin);
}

bool ColonAt(std::string_view Line, std::size_t Pos) { return Pos < Line.size() && Line[Pos] == ':'; }

// A label starts in the first column (gpasm reads a word further in as an
// instruction or a macro, whose meaning the table alone does not give).
std::string ReadLabel(std::string_view Line, TLead& Lead) {
  std::size_t& Pos = Lead.Pos;
  const std::string_view Word = ReadWord(Line, Pos);
  if (IsByteDirective(Word) && !ColonAt(Line, Pos)) {
    Lead.Directive = Word;
    return {};
  }
  if (SameWord(Word, "end") && !ColonAt(Line, Pos)) {
    Lead.Kind = TLineKind::End;
    return {};
  }
  if (Word.empty() || !IsLetter(Word[0]) || Word.find('.') != std::string_view::npos)
    return Shown(Line.substr(0, Pos + (Word.empty() ? 1 : 0))) +
           " is neither a label nor a data directive; a data line is db and the row's values, such as \"  db 0x3C\"";
  if (const char* Lays = OtherDirective(Word); Lays && !ColonAt(Line, Pos))
    return Shown(Word) + " lays down " + Lays + ", not bytes; write db";
  const char* What = DirectiveInFirstColumn(Word);
  if (!What && (OtherDirective(Word) || IsByteDirective(Word) || SameWord(Word, "end")))
    What = "an assembler directive, not a label";
  if (What) return Shown(Word) + " in the first column is " + What + "; name the label otherwise";
  Lead.Label = Word;
  if (ColonAt(Line, Pos)) ++Pos;
  return {};
}

// The directive after the label, or what the line is without one.
std::string ReadDirective(std::string_view Line, TLead& Lead) {
  std::size_t& Pos = Lead.Pos;
  if (Lead.Directive.empty()) {
    Pos = SkipBlanks(Line, Pos);
    if (Pos == Line.size() || Line[Pos] == ';') {
      Lead.Kind = TLineKind::NoValues;
      return {};
    }
    const std::size_t Begin = Pos;
    const std::string_view Word = ReadWord(Line, Pos);
    if (IsByteDirective(Word)) {
      Lead.Directive = Word;
    } else if (SameWord(Word, "end") && Lead.Label.empty()) {
      Lead.Kind = TLineKind::End;
      return {};
    } else if (const char* Lays = OtherDirective(Word)) {
      return Shown(Word) + " lays down " + Lays + ", not bytes; write db";
    } else {
      const std::size_t End = Word.empty() ? Begin + 1 : Pos;
      return Shown(Line.substr(Begin, End - Begin)) +
             " stands where the data directive belongs; write db before the values (a label starts in the first "
             "column)";
    }
  }
  if (Pos < Line.size() && !IsBlank(Line[Pos]) && Line[Pos] != ';')
    return "a blank must follow " + std::string(Lead.Directive);
  Pos = SkipBlanks(Line, Pos);
  if (Pos == Line.size() || Line[Pos] == ';') return kNoValues;
  return {};
}

std::string ReadLead(std::string_view Line, TLead& Lead) {
  if (!Line.empty() && !IsBlank(Line[0]) && Line[0] != ';')
    if (std::string Problem = ReadLabel(Line, Lead); !Problem.empty()) return Problem;
  if (Lead.Kind == TLineKind::End) return {};
  return ReadDirective(Line, Lead);
}

// A value the quick reading took: where it ends, and how C gets its byte.
struct TLoneValue {
  std::size_t End = 0;
  TToken::TForm Form = TToken::AsWritten;
  unsigned Byte = 0;
};

// Reads digits of Base from At as far as they go, leaving At after them, in
// the same pass that finds their end; false when their value passes a byte.
bool ByteDigits(std::string_view Line, std::size_t& At, unsigned Base, unsigned& Value) {
  Value = 0;
  for (unsigned Digit = 0; At < Line.size() && (Digit = DigitValue(Line[At])) < Base; ++At) {
    Value = Value * Base + Digit;
    if (Value > 255) return false;
  }
  return true;
}

bool WordEndsAt(std::string_view Line, std::size_t At) { return At == Line.size() || !IsWordChar(Line[At]); }

// 0x3C, 3Ch, 74q, 74o or one digit, read as ReadNumber reads it.
bool ReadLoneNumber(std::string_view Line, std::size_t Begin, TLoneValue& Value) {
  std::size_t At = Begin;
  if (Line[Begin] == '0' && Begin + 1 < Line.size() && Lower(Line[Begin + 1]) == 'x') {
    At += 2;
    Value.End = At;
    // C's own notation stays as written.
    return ByteDigits(Line, Value.End, 16, Value.Byte) && Value.End > At && WordEndsAt(Line, Value.End);
  }
  if (!ByteDigits(Line, At, 16, Value.Byte)) return false;
  if (WordEndsAt(Line, At)) {
    Value.End = At;
    return At == Begin + 1;  // one digit means the same in every radix
  }
  const char Suffix = Lower(Line[At]);
  Value.End = At + 1;
  Value.Form = TToken::Hex;
  if (!WordEndsAt(Line, Value.End)) return false;
  if (Suffix == 'h') return true;
  std::size_t OctalEnd = Begin;
  return (Suffix == 'q' || Suffix == 'o') && ByteDigits(Line, OctalEnd, 8, Value.Byte) && OctalEnd == At;
}

// H'3C', B'00111100', D'60', O'74', Q'74' or A'c', read as ReadOperand reads it.
bool ReadLoneQuoted(std::string_view Line, std::size_t Begin, TLoneValue& Value) {
  if (Begin + 1 >= Line.size() || Line[Begin + 1] != '\'') return false;
  const char Radix = Lower(Line[Begin]);
  if (Radix == 'a') {
    if (Begin + 3 >= Line.size() || Line[Begin + 3] != '\'') return false;
    const char Inside = Line[Begin + 2];
    Value.End = Begin + 4;
    Value.Form = TToken::Char;
    Value.Byte = static_cast<unsigned char>(Inside);
    return Inside >= 0x20 && Inside < 0x7F && Inside != '\\' && Inside != '\'';
  }
  const unsigned Base = Radix == 'h' ? 16 : Radix == 'b' ? 2 : Radix == 'd' ? 10 : Radix == 'o' || Radix == 'q' ? 8 : 0;
  std::size_t At = Begin + 2;
  if (!Base || !ByteDigits(Line, At, Base, Value.Byte)) return false;
  Value.End = At + 1;
  Value.Form = TToken::Hex;
  return At > Begin + 2 && At < Line.size() && Line[At] == '\'';
}

// The quick reading of most values: one number or character in one of the
// notations, within a byte, taken exactly as ReadOperand and EndValue take
// it. False for anything else (a name, a string, an escape, a value too
// large or malformed), which the full reading then reads and words.
bool ReadLoneOperand(std::string_view Line, std::size_t Begin, TLoneValue& Value) {
  switch (ClassOf(Line[Begin])) {
    case cDigit: return ReadLoneNumber(Line, Begin, Value);
    case cDot: {
      Value.End = Begin + 1;
      Value.Form = TToken::Hex;
      return ByteDigits(Line, Value.End, 10, Value.Byte) && Value.End > Begin + 1 && WordEndsAt(Line, Value.End);
    }
    case cLetter: return ReadLoneQuoted(Line, Begin, Value);
    case cQuote: {
      // 'A' stays as written; the quote written thrice and escapes take the full reading.
      if (Begin + 2 >= Line.size() || Line[Begin + 2] != '\'') return false;
      const char Inside = Line[Begin + 1];
      Value.End = Begin + 3;
      return Inside >= 0x20 && Inside < 0x7F && Inside != '\\' && Inside != '\'';
    }
    default: return false;
  }
}

// The values of a line, up to its comment, as C.
class TValuesWriter {
public:
  TValuesWriter(std::string_view Line, std::string& Out, TLineNames* Names)
      : Line_(Line), Out_(Out), Names_(Names), Tokens_(Kept().Tokens), String_(Kept().String) {
    Tokens_.clear();
  }
  ~TValuesWriter() {
    // What a line of thousands of pieces left behind is not kept.
    if (Tokens_.capacity() > 4096) std::vector<TToken>().swap(Tokens_);
    if (String_.capacity() > 65536) std::string().swap(String_);
  }
  TValuesWriter(const TValuesWriter&) = delete;
  TValuesWriter& operator=(const TValuesWriter&) = delete;

  // Reads and writes the values from Pos; returns what is wrong, or an empty
  // string with Pos at the comment or the line's end.
  std::string Convert(std::size_t& Pos);
  // The values came out as they were written.
  bool Unchanged(std::size_t Start, std::size_t From) const {
    return std::string_view(Out_).substr(Start) == Line_.substr(From, ValuesEnd_ - From);
  }

private:
  bool TakeLoneValue(std::size_t& Pos);
  void WriteHex(std::size_t Begin, std::size_t End, unsigned Byte);
  std::string ReadOperator(std::size_t& Pos);
  std::string ReadOperand(std::size_t& Pos);
  std::string EndValue();
  void CopyTo(std::size_t Pos) {
    Flush();
    Out_.append(Line_.substr(CopiedTo_, Pos - CopiedTo_));
    CopiedTo_ = Pos;
  }
  void Flush() {
    Out_.append(Staged_.data(), StagedSize_);
    StagedSize_ = 0;
  }

  std::string_view Line_;
  std::string& Out_;
  TLineNames* Names_;
  // Kept from one line to the next (each thread its own: the chooser's
  // preview reads on one), so that a value costs no allocation.
  struct TKept {
    std::vector<TToken> Tokens;
    std::string String;
  };
  static TKept& Kept() {
    thread_local TKept Storage;
    return Storage;
  }

  std::vector<TToken>& Tokens_;  // of the value being read
  std::string& String_;          // its string's elements, when it is one
  std::size_t StringEnd_ = 0;   // after the value's string, when it has one
  std::size_t CopiedTo_ = 0;    // Line before this is in Out (or staged)
  // Hexadecimal values and the gaps before them gather here and go to Out in
  // one append (in CopyTo): an append per value cost more than reading it.
  std::array<char, 1024> Staged_;
  std::size_t StagedSize_ = 0;
  std::size_t ValuesEnd_ = 0;
  bool ExpectValue_ = true;  // a value (or a unary operator or "(") comes next
  bool AnyValue_ = false;
  int Depth_ = 0;
};

std::string TValuesWriter::Convert(std::size_t& Pos) {
  CopiedTo_ = ValuesEnd_ = Pos;
  while (Pos < Line_.size() && Line_[Pos] != ';') {
    const char C = Line_[Pos];
    const TClass Class = ClassOf(C);
    if (Class == cBlank) {
      ++Pos;
    } else if (Class == cComma) {
      if (Depth_ > 0)
        return "a comma stands inside parentheses, where C would read the values as one (its comma "
               "operator); write the values without the parentheses around them";
      if (ExpectValue_)
        return AnyValue_ ? "a value is missing before a comma" : "a comma stands before the first value";
      if (std::string Problem = EndValue(); !Problem.empty()) return Problem;
      ExpectValue_ = true;
      ValuesEnd_ = ++Pos;
    } else if (Class == cParenthesis) {
      if ((C == '(') != ExpectValue_)
        return Shown(Line_.substr(Pos, 1)) + " stands where " + (ExpectValue_ ? "a value" : "an operator or a comma") +
               " belongs";
      if (C == ')' && --Depth_ < 0) return "\")\" closes no parenthesis";
      // Refused here, before a token list of the whole line is made.
      if (C == '(' && ++Depth_ > kDeepestValue) return TooDeepProblem();
      TToken Token;
      Token.Kind = C == '(' ? TToken::Open : TToken::Close;
      Token.Begin = static_cast<std::uint32_t>(Pos);
      Token.End = static_cast<std::uint32_t>(Pos + 1);
      Tokens_.push_back(Token);
      ValuesEnd_ = ++Pos;
    } else if (Class == cOperator) {
      if (std::string Problem = ReadOperator(Pos); !Problem.empty()) return Problem;
    } else if (!(ExpectValue_ && Tokens_.empty() && TakeLoneValue(Pos))) {
      if (std::string Problem = ReadOperand(Pos); !Problem.empty()) return Problem;
    }
  }
  if (!AnyValue_) return kNoValues;
  if (ExpectValue_)
    return "the values end with " + std::string(Line_[ValuesEnd_ - 1] == ',' ? "a comma" : "an operator");
  if (Depth_ > 0) return "a parenthesis is not closed";
  if (std::string Problem = EndValue(); !Problem.empty()) return Problem;
  CopyTo(ValuesEnd_);
  return {};
}

// A value that is one operand alone, written at once and its comma taken,
// without the token list and the expression's two readings; false (nothing
// read) for anything else.
bool TValuesWriter::TakeLoneValue(std::size_t& Pos) {
  TLoneValue Value;
  if (!ReadLoneOperand(Line_, Pos, Value)) return false;
  const std::size_t After = SkipBlanks(Line_, Value.End);
  const bool Comma = After < Line_.size() && Line_[After] == ',';
  if (!Comma && After < Line_.size() && Line_[After] != ';') return false;  // an operator or a problem follows
  if (Value.Form == TToken::Hex) {
    WriteHex(Pos, Value.End, Value.Byte);
  } else if (Value.Form == TToken::Char) {
    CopyTo(Pos);
    AppendCharacter(static_cast<unsigned char>(Value.Byte), Out_);
    CopiedTo_ = Value.End;
  }
  AnyValue_ = true;
  ExpectValue_ = Comma;
  ValuesEnd_ = Comma ? After + 1 : Value.End;
  Pos = Comma ? After + 1 : After;
  return true;
}

// Line from Begin to End as 0xNN, staged with the gap before it: most
// rewritten values.
void TValuesWriter::WriteHex(std::size_t Begin, std::size_t End, unsigned Byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  constexpr std::size_t kShortGap = 16;
  if (Begin - CopiedTo_ > kShortGap) CopyTo(Begin);
  if (StagedSize_ + kShortGap + 4 > Staged_.size()) Flush();
  const std::size_t Gap = Begin - CopiedTo_;
  char* To = Staged_.data() + StagedSize_;
  // A copy of a fixed size is a single move; only its first Gap bytes count.
  if (CopiedTo_ + kShortGap <= Line_.size()) std::memcpy(To, Line_.data() + CopiedTo_, kShortGap);
  else std::memcpy(To, Line_.data() + CopiedTo_, Gap);
  StagedSize_ += Gap + 4;
  To += Gap;
  To[0] = '0';
  To[1] = 'x';
  To[2] = kDigits[(Byte >> 4) & 0xF];
  To[3] = kDigits[Byte & 0xF];
  CopiedTo_ = End;
}

std::string TValuesWriter::ReadOperator(std::size_t& Pos) {
  // A switch on the byte and the next: no operator's text is compared.
  const char C = Line_[Pos];
  const char Next = Pos + 1 < Line_.size() ? Line_[Pos + 1] : '\0';
  if ((C == '+' || C == '-') && Next == C)
    return Shown(Line_.substr(Pos, 2)) + " is one operator in C and two to the assembler; write a blank between them";
  TOperator Binary = TOperator::None, Unary = TOperator::None;
  std::size_t Size = 1;
  const auto Pair = [&](char Second, TOperator Two, TOperator One) {
    if (Next == Second) Size = 2;
    Binary = Next == Second ? Two : One;
  };
  switch (C) {
    case '<':
      if (Next == '<') Pair('<', TOperator::Shl, TOperator::Lt);
      else Pair('=', TOperator::Le, TOperator::Lt);
      break;
    case '>':
      if (Next == '>') Pair('>', TOperator::Shr, TOperator::Gt);
      else Pair('=', TOperator::Ge, TOperator::Gt);
      break;
    case '&': Pair('&', TOperator::LogicalAnd, TOperator::And); break;
    case '|': Pair('|', TOperator::LogicalOr, TOperator::Or); break;
    case '=':
      if (Next != '=') return Shown(Line_.substr(Pos, 1)) + " cannot be written as C with certainty; write the value as 0x3C";
      Pair('=', TOperator::Eq, TOperator::None);
      break;
    case '!':
      Pair('=', TOperator::Ne, TOperator::None);
      if (Size == 1) Unary = TOperator::Not;
      break;
    case '+': Binary = TOperator::Add, Unary = TOperator::Plus; break;
    case '-': Binary = TOperator::Sub, Unary = TOperator::Negate; break;
    case '*': Binary = TOperator::Mul; break;
    case '/': Binary = TOperator::Div; break;
    case '%': Binary = TOperator::Mod; break;
    case '^': Binary = TOperator::Xor; break;
    case '~': Unary = TOperator::Complement; break;
    default: return Shown(Line_.substr(Pos, 1)) + " cannot be written as C with certainty; write the value as 0x3C";
  }
  const TOperator Op = ExpectValue_ ? Unary : Binary;
  if (Op == TOperator::None) return Shown(Line_.substr(Pos, Size)) + " stands where a value belongs";
  TToken Token;
  Token.Kind = TToken::Operator;
  Token.Op = Op;
  Token.Begin = static_cast<std::uint32_t>(Pos);
  Token.End = static_cast<std::uint32_t>(Pos + Size);
  Tokens_.push_back(Token);
  ExpectValue_ = true;
  ValuesEnd_ = Pos += Size;
  return {};
}

std::string TValuesWriter::ReadOperand(std::size_t& Pos) {
  const std::size_t Begin = Pos;
  const char C = Line_[Pos];
  const TClass Class = ClassOf(C);
  TToken Token;
  std::string Problem;
  if (Class == cDigit) {
    while (Pos < Line_.size() && IsWordChar(Line_[Pos])) ++Pos;
    Problem = ReadNumber(Line_.substr(Begin, Pos - Begin), Token);
  } else if (Class == cDot) {
    ++Pos;
    while (Pos < Line_.size() && IsWordChar(Line_[Pos])) ++Pos;
    if (!ReadDigits(Line_.substr(Begin + 1, Pos - Begin - 1), 10, Token.Number))
      return Shown(Line_.substr(Begin, Pos - Begin)) + " is not a decimal number; write one such as .60";
    if (Token.Number > kLargestNumber)
      return Shown(Line_.substr(Begin, Pos - Begin)) + " is larger than the assembler's 32-bit numbers";
    Token.Form = TToken::Hex;
  } else if (Class == cLetter) {
    while (Pos < Line_.size() && IsWordChar(Line_[Pos])) ++Pos;
    const std::string_view Word = Line_.substr(Begin, Pos - Begin);
    if (Pos < Line_.size() && Line_[Pos] == '\'') {
      const char Radix = Word.size() == 1 ? Lower(Word[0]) : '?';
      // Values are short: a loop beats a call to memchr.
      std::size_t Close = Pos + 1;
      while (Close < Line_.size() && Line_[Close] != '\'') ++Close;
      if (Close == Line_.size()) return Shown(Line_.substr(Begin)) + " has no closing quote";
      const std::string_view Inside = Line_.substr(Pos + 1, Close - Pos - 1);
      Pos = Close + 1;
      const std::string_view Text = Line_.substr(Begin, Pos - Begin);
      if (Radix == 'a') {
        if (Inside.size() != 1 || Inside[0] < 0x20 || Inside[0] >= 0x7F || Inside[0] == '\\')
          return Shown(Text) + " is not one printable character; write its code, such as 0x41";
        Token.Form = TToken::Char;
        Token.Number = static_cast<unsigned char>(Inside[0]);
      } else {
        Problem = ReadQuotedNumber(Radix, Text, Inside, Token);
      }
    } else if (SameWord(Word, "low") || SameWord(Word, "high") || SameWord(Word, "upper")) {
      if (!ExpectValue_) return Shown(Word) + " follows a value without a comma between them";
      Token.Kind = TToken::Operator;
      Token.Op = SameWord(Word, "low") ? TOperator::Low : SameWord(Word, "high") ? TOperator::High : TOperator::Upper;
      Token.Begin = static_cast<std::uint32_t>(Begin);
      Token.End = static_cast<std::uint32_t>(Pos);
      Tokens_.push_back(Token);
      ValuesEnd_ = Pos;
      return {};
    } else {
      // A symbol: the name the user's C defines.
      Token.Kind = TToken::Name;
      if (Names_) Names_->Used.emplace_back(Word);
    }
  } else if (Class == cQuote) {
    Problem = ReadQuotedCharacter(Line_, Begin, Pos, Token);
  } else if (C == '"') {
    String_.clear();
    Problem = ReadString(Line_, Begin, Pos, String_);
    StringEnd_ = Pos;
  } else {
    return Shown(Line_.substr(Pos, 1)) + " cannot be written as C with certainty; write the value as 0x3C";
  }
  if (!Problem.empty()) return Problem;
  if (!ExpectValue_) return Shown(Line_.substr(Begin, Pos - Begin)) + " follows a value without a comma between them";
  Token.Begin = static_cast<std::uint32_t>(Begin);
  Token.End = static_cast<std::uint32_t>(Pos);
  Tokens_.push_back(Token);
  ExpectValue_ = false;
  AnyValue_ = true;
  ValuesEnd_ = Pos;
  return {};
}

// Writes the value just read: a lone operand in its C notation, a string as
// its characters, an expression through WriteExpression.
std::string TValuesWriter::EndValue() {
  std::vector<TToken>& Tokens = Tokens_;
  if (Tokens.empty()) return {};  // TakeLoneValue wrote it
  const bool HasString = StringEnd_ > 0;
  if (Tokens.size() == 1) {
    const TToken& Token = Tokens.front();
    if (HasString) {
      CopyTo(Token.Begin);
      Out_ += String_;
      CopiedTo_ = Token.End;
    } else if (Token.Kind == TToken::Operand && Token.Number > 255) {
      return Shown(Line_.substr(Token.Begin, Token.End - Token.Begin)) + " is larger than a byte (0 to 255)";
    } else if (Token.Kind == TToken::Operand && Token.Form == TToken::Hex) {
      WriteHex(Token.Begin, Token.End, static_cast<unsigned>(Token.Number));
    } else if (Token.Kind == TToken::Operand && Token.Form == TToken::Char) {
      CopyTo(Token.Begin);
      AppendCharacter(static_cast<unsigned char>(Token.Number), Out_);
      CopiedTo_ = Token.End;
    }
  } else {
    if (HasString) return "a string stands in an expression; write its characters' codes, such as 'H' + 1";
    CopyTo(Tokens.front().Begin);
    if (std::string Problem = WriteExpression(Line_, Tokens, Out_); !Problem.empty())
      return Shown(Line_.substr(Tokens.front().Begin, Tokens.back().End - Tokens.front().Begin)) + ": " + Problem;
    CopiedTo_ = Tokens.back().End;
  }
  Tokens.clear();
  StringEnd_ = 0;
  return {};
}

}  // namespace

bool IsPlainLayoutLine(std::string_view Line) {
  if (!HasLayoutPrefix(Line)) return false;
  return ArePlainValues(Trimmed(Line.substr(kLayoutPrefix)));
}

namespace {

std::string ControlByteProblem(std::string_view Line) {
  for (std::size_t I = 0; I < Line.size(); ++I)
    if (ClassOf(Line[I]) == cControl) {
      char Text[80];
      std::snprintf(Text, sizeof Text, "it holds the control byte 0x%02X (column %zu); remove it",
                    static_cast<unsigned>(static_cast<unsigned char>(Line[I])), I + 1);
      return Text;
    }
  return {};
}

// A line without values: its label and comment as a C comment.
void AppendNoValues(std::string_view Line, const TLead& Lead, std::string& Out) {
  std::string_view Comment;
  if (const std::size_t Semicolon = Line.find(';', Lead.Pos); Semicolon != std::string_view::npos)
    Comment = Trimmed(Line.substr(Semicolon + 1));
  if (Lead.Label.empty() && Comment.empty()) return;
  std::string Text(Lead.Label);
  if (!Lead.Label.empty()) Text += ':';
  if (!Lead.Label.empty() && !Comment.empty()) Text += ' ';
  Text += Comment;
  Out += kIndent;
  AppendCComment(Text, Out);
}

}  // namespace

TLineKind ConvertDataLine(std::string_view Line, std::string& Out, std::string& Problem, TLineNames* Names) {
  if (IsPlainLayoutLine(Line)) {
    Out.append(kIndent).append(Line, kLayoutPrefix);
    return TLineKind::Row;
  }
  return ConvertOtherLine(Line, Out, Problem, Names);
}

TLineKind ConvertOtherLine(std::string_view Line, std::string& Out, std::string& Problem, TLineNames* Names) {
  if (HoldsControlByte(Line)) {
    Problem = ControlByteProblem(Line);
    return TLineKind::Refused;
  }
  TLead Lead;
  Problem = ReadLead(Line, Lead);
  if (!Problem.empty()) return TLineKind::Refused;
  if (Names) Names->Label = std::string(Lead.Label);
  if (Lead.Kind == TLineKind::End) return TLineKind::End;
  if (Lead.Kind == TLineKind::NoValues) {
    AppendNoValues(Line, Lead, Out);
    return TLineKind::NoValues;
  }

  const std::size_t Start = Out.size();
  Out.reserve(Start + kIndent.size() + Line.size() + 16);
  Out += kIndent;
  std::size_t Pos = Lead.Pos;
  TValuesWriter Values(Line, Out, Names);
  Problem = Values.Convert(Pos);
  if (!Problem.empty()) {
    Out.resize(Start);
    return TLineKind::Refused;
  }
  const bool HasComment = Pos < Line.size();
  if (!HasComment && InLayout(Line, Lead.Directive) && Values.Unchanged(Start + kIndent.size(), Lead.Pos)) {
    // The table's own layout keeps every character after its prefix, blanks too.
    Out.resize(Start);
    Out.append(kIndent).append(Line, kLayoutPrefix);
    return TLineKind::Row;
  }
  if (HasComment) {
    const std::string_view Comment = Trimmed(Line.substr(Pos + 1));
    if (!Comment.empty()) {
      Out += ' ';
      AppendCComment(Comment, Out);
    }
  }
  return TLineKind::Row;
}

TLineKind KindAfterTable(std::string_view Line) {
  const std::size_t Pos = SkipBlanks(Line, 0);
  if (Pos == Line.size() || Line[Pos] == ';') return TLineKind::NoValues;
  std::size_t End = Pos;
  const std::string_view Word = ReadWord(Line, End);
  if (SameWord(Word, "end") && (End == Line.size() || IsBlank(Line[End]) || Line[End] == ';')) return TLineKind::End;
  return TLineKind::Row;
}
