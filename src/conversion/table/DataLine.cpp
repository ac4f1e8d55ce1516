#include "DataLine.h"

#include "PlainValues.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::string_view kIndent = "   ";

// What a byte can be on a data line.
enum TClass : unsigned char { cOther, cControl, cBlank, cDigit, cLetter, cComma, cOperator, cParenthesis, cQuote, cDot };

constexpr std::array<TClass, 256> MakeClasses() {
  std::array<TClass, 256> Classes{};
  for (int C = 0; C < 0x20; ++C) Classes[static_cast<std::size_t>(C)] = cControl;
  Classes[0x7F] = cControl;
  Classes[' '] = Classes['\t'] = cBlank;
  for (int C = '0'; C <= '9'; ++C) Classes[static_cast<std::size_t>(C)] = cDigit;
  for (int C = 'a'; C <= 'z'; ++C) Classes[static_cast<std::size_t>(C)] = Classes[static_cast<std::size_t>(C - 32)] = cLetter;
  Classes['_'] = cLetter;
  Classes[','] = cComma;
  for (char C : std::string_view("+-*/%&|^~!<>")) Classes[static_cast<unsigned char>(C)] = cOperator;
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
    Values[static_cast<std::size_t>('a' + C)] = Values[static_cast<std::size_t>('A' + C)] = static_cast<unsigned char>(10 + C);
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
      {"dw", "a 16-bit word for each value"},
      {"data", "a 16-bit word for each value"},
      {"dt", "a RETLW instruction for each value"},
      {"da", "characters packed into 14-bit words"},
      {"dtm", "a MOVLW instruction for each value"},
      {"fill", "copies of one instruction word"},
      {"res", "reserved space, no values"},
      {"equ", "no bytes (it names a value)"},
      {"set", "no bytes (it names a value)"},
      {"constant", "no bytes (it names a value)"},
      {"variable", "no bytes (it names a value)"},
      {"org", "no bytes (it moves the address)"},
      {"cblock", "no bytes (it names addresses)"},
  };
  for (const TEntry& Entry : kOthers)
    if (SameWord(Word, Entry.Name)) return Entry.Lays;
  return nullptr;
}

// A token as it can stand in a one-line message, read in a box as on a
// terminal: in double quotes, cut short, every byte that is not printable
// ASCII as \xNN.
std::string Shown(std::string_view Token) {
  constexpr std::size_t kShownBytes = 32;
  std::string Text = "\"";
  for (std::size_t I = 0; I < Token.size() && I < kShownBytes; ++I) {
    const auto Byte = static_cast<unsigned char>(Token[I]);
    if (Byte == '"' || Byte == '\\') {
      Text += '\\';
      Text += static_cast<char>(Byte);
    } else if (Byte >= 0x20 && Byte < 0x7F) {
      Text += static_cast<char>(Byte);
    } else {
      char Escaped[5];
      std::snprintf(Escaped, sizeof Escaped, "\\x%02X", Byte);
      Text += Escaped;
    }
  }
  if (Token.size() > kShownBytes) Text += "...";
  return Text + "\"";
}

// Reads Digits in Base into Value (256 for anything above a byte); false when
// there are none or one is no digit of Base. Inlined so that each call site's
// base is a constant: the multiply becomes a shift and the loop stays tight.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline bool ReadDigits(std::string_view Digits, unsigned Base, unsigned& Value) {
  Value = 0;
  for (char C : Digits) {
    const unsigned Digit = DigitValue(C);
    if (Digit >= Base) return false;
    const unsigned Next = Value * Base + Digit;
    Value = Next > 255 ? 256 : Next;
  }
  return !Digits.empty();
}

// One value of the line, and how C is to read it.
struct TValue {
  enum TKind { Kept, Byte, Character, Bad } Kind = Kept;  // Kept: C reads it as written
  unsigned Number = 0;                                    // the byte, or the character
};

// The refusals below are kept out of line: the loop over a long line's values
// then stays small enough to run from registers.
#if defined(__GNUC__) || defined(__clang__)
#define ASM2ROM_COLD __attribute__((noinline, cold))
#define ASM2ROM_INLINE __attribute__((always_inline)) inline
#else
#define ASM2ROM_COLD
#define ASM2ROM_INLINE inline
#endif

ASM2ROM_COLD TValue LargerThanAByte(std::string_view Token, std::string& Problem) {
  Problem = Shown(Token) + " is larger than a byte (0 to 255)";
  return {TValue::Bad};
}

// Sets Problem only for a Bad value.
ASM2ROM_INLINE TValue ByteValue(std::string_view Token, unsigned Value, std::string& Problem) {
  if (Value <= 255) return {TValue::Byte, Value};
  return LargerThanAByte(Token, Problem);
}

ASM2ROM_COLD TValue NotANumber(std::string_view Token, std::string& Problem);

// A value that starts with a digit.
ASM2ROM_INLINE TValue Number(std::string_view Token, std::string& Problem) {
  unsigned Value = 0;
  if (Token.size() > 2 && Token[0] == '0' && Lower(Token[1]) == 'x') {
    if (!ReadDigits(Token.substr(2), 16, Value)) return NotANumber(Token, Problem);
    // C's own notation stays as written.
    return Value <= 255 ? TValue{} : LargerThanAByte(Token, Problem);
  }
  if (Token.size() >= 2 && Lower(Token.back()) == 'h' && ReadDigits(Token.substr(0, Token.size() - 1), 16, Value))
    return ByteValue(Token, Value, Problem);
  if (Token.size() == 1) return {};  // one digit means the same in every radix
  return NotANumber(Token, Problem);
}

// Why a value that starts with a digit is none that Number takes.
TValue NotANumber(std::string_view Token, std::string& Problem) {
  const TValue Bad{TValue::Bad};
  unsigned Value = 0;
  if (Token.size() > 2 && Token[0] == '0' && Lower(Token[1]) == 'x') {
    Problem = Shown(Token) + " is not a hexadecimal number; write one such as 0x3C";
    return Bad;
  }
  if (Token[0] == '0' && Lower(Token[1]) == 'b' && ReadDigits(Token.substr(2), 2, Value)) {
    Problem = Shown(Token) + " is no binary number to the assembler: it reads it in its radix (hexadecimal unless "
              "the source sets another); write B'" + std::string(Token.substr(2)) + "'";
  } else if (ReadDigits(Token, 10, Value)) {
    Problem = Shown(Token) + " is a number without a radix: the assembler reads it in its radix (hexadecimal "
              "unless the source sets another), C as " + (Token[0] == '0' ? "octal" : "decimal") + "; write 0x" +
              std::string(Token) + " for hexadecimal or ." + std::string(Token) + " for decimal";
  } else if (ReadDigits(Token, 16, Value)) {
    Problem = Shown(Token) + " is a number without a radix, which C does not read; write 0x" + std::string(Token) +
              " if it is hexadecimal";
  } else {
    Problem = Shown(Token) + " is not a number this program reads with certainty; write it as 0x3C, H'3C', 3Ch, "
              "D'60', .60, B'00111100' or O'74'";
  }
  return Bad;
}

// Writes the value as C at To; returns the end of what it wrote (at most 4 bytes).
char* Write(const TValue& Value, char* To) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (Value.Kind == TValue::Byte) {
    To[0] = '0';
    To[1] = 'x';
    To[2] = kDigits[(Value.Number >> 4) & 0xFu];
    To[3] = kDigits[Value.Number & 0xFu];
    return To + 4;
  }
  To[0] = '\'';
  To[1] = static_cast<char>(Value.Number);
  To[2] = '\'';
  return To + 3;
}

// Copies Size bytes to To, which has room for 16 more; returns their end. The
// gap between two values (", ") is copied without a call to the library.
char* CopyShort(char* To, const char* From, std::size_t Size, const char* FromEnd) {
  if (Size <= 16 && FromEnd - From >= 16) {
    std::memcpy(To, From, 16);
  } else {
    std::memcpy(To, From, Size);
  }
  return To + Size;
}

// Out's bytes from Start on, written through a pointer: a long line's values
// are rewritten without a length check and a call for each append.
class TWriter {
public:
  TWriter(std::string& Out, std::size_t Room) : Out_(Out) {
    const std::size_t Used = Out_.size();
    Out_.resize(Used + Room);
    At_ = Out_.data() + Used;
    End_ = Out_.data() + Out_.size();
  }
  // Makes room for Size more bytes; returns where they go.
  char* Reserve(std::size_t Size) {
    if (static_cast<std::size_t>(End_ - At_) < Size) Grow(Size);
    return At_;
  }
  void Advance(char* To) { At_ = To; }
  void Append(const char* Bytes, std::size_t Size) {
    char* To = Reserve(Size);
    std::memcpy(To, Bytes, Size);
    At_ = To + Size;
  }
  // Gives Out back with exactly the bytes written.
  void Close() { Out_.resize(static_cast<std::size_t>(At_ - Out_.data())); }

private:
  void Grow(std::size_t Size) {
    const auto Used = static_cast<std::size_t>(At_ - Out_.data());
    Out_.resize(std::max(Out_.size() * 2, Used + Size));
    At_ = Out_.data() + Used;
    End_ = Out_.data() + Out_.size();
  }
  std::string& Out_;
  char* At_;
  char* End_;
};

// Where the quote that closes a value is, or npos. Values are short: a loop
// beats a call to memchr.
std::size_t ClosingQuote(std::string_view Line, std::size_t From) {
  for (std::size_t At = From; At < Line.size(); ++At)
    if (Line[At] == '\'') return At;
  return std::string_view::npos;
}

bool IsPlainCharacter(char C) { return C >= 0x20 && C < 0x7F && C != '\'' && C != '\\'; }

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

}  // namespace

bool IsPlainLayoutLine(std::string_view Line) {
  if (!HasLayoutPrefix(Line)) return false;
  std::string_view Values = Line.substr(kLayoutPrefix);
  while (!Values.empty() && IsBlank(Values.front())) Values.remove_prefix(1);
  while (!Values.empty() && IsBlank(Values.back())) Values.remove_suffix(1);
  return ArePlainValues(Values);
}

std::string ConvertDataLine(std::string_view Line, std::string& Out) {
  if (IsPlainLayoutLine(Line)) {
    Out.append(kIndent).append(Line, kLayoutPrefix);
    return {};
  }
  const bool AnyControl = HoldsControlByte(Line);
  for (std::size_t I = 0; AnyControl && I < Line.size(); ++I)
    if (ClassOf(Line[I]) == cControl) {
      char Text[80];
      std::snprintf(Text, sizeof Text, "it holds the control byte 0x%02X (column %zu); remove it",
                    static_cast<unsigned>(static_cast<unsigned char>(Line[I])), I + 1);
      return Text;
    }

  std::size_t Pos = 0;
  auto SkipBlanks = [&] {
    while (Pos < Line.size() && IsBlank(Line[Pos])) ++Pos;
  };
  auto ReadWord = [&] {
    const std::size_t Begin = Pos;
    while (Pos < Line.size() && (IsWordChar(Line[Pos]) || Line[Pos] == '.')) ++Pos;
    return Line.substr(Begin, Pos - Begin);
  };
  const std::string NoValues =
      "it holds no values; a data line is db and the row's values, such as \"  db 0x3C\"";

  // A label starts in the first column (gpasm reads a word further in as an
  // instruction or a macro, whose meaning the table alone does not give).
  std::string_view Directive;
  if (!Line.empty() && !IsBlank(Line[0]) && Line[0] != ';') {
    const std::string_view Word = ReadWord();
    if (IsByteDirective(Word) && (Pos == Line.size() || Line[Pos] != ':')) {
      Directive = Word;
    } else if (Word.empty() || !IsLetter(Word[0]) || Word.find('.') != std::string_view::npos) {
      return Shown(Line.substr(0, Pos + (Word.empty() ? 1 : 0))) +
             " is neither a label nor a data directive; a data line is db and the row's values, such as \"  db 0x3C\"";
    } else if (const char* Lays = OtherDirective(Word); Lays && (Pos == Line.size() || Line[Pos] != ':')) {
      return Shown(Word) + " lays down " + Lays + ", not bytes; write db";
    } else if (Pos < Line.size() && Line[Pos] == ':') {
      ++Pos;
    }
  }
  if (Directive.empty()) {
    SkipBlanks();
    if (Pos == Line.size() || Line[Pos] == ';') return NoValues;
    const std::size_t Begin = Pos;
    const std::string_view Word = ReadWord();
    if (IsByteDirective(Word)) {
      Directive = Word;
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
    return "a blank must follow " + std::string(Directive);
  SkipBlanks();

  // Values, operators and parentheses, up to the comment.
  const std::size_t Start = Out.size();
  // Values written as C are rarely longer than as the assembler wrote them.
  TWriter Writer(Out, kIndent.size() + Line.size() + 16);
  Writer.Append(kIndent.data(), kIndent.size());
  std::size_t CopiedTo = Pos;  // Line before this is in Out
  std::size_t ValuesEnd = Pos;
  bool Changed = false;
  bool ExpectValue = true;  // a value (or a unary operator or "(") comes next
  bool AnyValue = false;
  int Depth = 0;
  auto Fail = [&](std::string Problem) {
    Out.resize(Start);
    return Problem;
  };
  // Only for a base that each call site gives as a constant.
  auto ReadIn = [](std::string_view Digits, unsigned Base, unsigned& Number) {
    switch (Base) {
      case 16: return ReadDigits(Digits, 16, Number);
      case 10: return ReadDigits(Digits, 10, Number);
      case 8: return ReadDigits(Digits, 8, Number);
      default: return ReadDigits(Digits, 2, Number);
    }
  };
  std::string Problem;
  while (Pos < Line.size() && Line[Pos] != ';') {
    const char C = Line[Pos];
    const TClass Class = ClassOf(C);
    if (Class == cBlank) {
      ++Pos;
      continue;
    }
    const std::size_t Begin = Pos;
    if (Class == cComma) {
      if (Depth > 0)
        return Fail("a comma stands inside parentheses, where C would read the values as one (its comma "
                    "operator); write the values without the parentheses around them");
      if (ExpectValue) return Fail(AnyValue ? "a value is missing before a comma" : "a comma stands before the first value");
      ExpectValue = true;
      ValuesEnd = ++Pos;
      continue;
    }
    if (Class == cParenthesis) {
      if ((C == '(') != ExpectValue) return Fail(Shown(Line.substr(Pos, 1)) + " stands where " +
                                                 (ExpectValue ? "a value" : "an operator or a comma") + " belongs");
      if (C == ')' && --Depth < 0) return Fail("\")\" closes no parenthesis");
      if (C == '(') ++Depth;
      ValuesEnd = ++Pos;
      continue;
    }
    if (Class == cOperator) {
      static constexpr std::string_view kPairs[] = {"<<", ">>", "&&", "||", "==", "!=", "<=", ">="};
      std::size_t OperatorSize = 1;
      for (std::string_view Pair : kPairs)
        if (Line.substr(Pos, 2) == Pair) OperatorSize = 2;
      const std::string_view Op = Line.substr(Pos, OperatorSize);
      if ((C == '+' || C == '-') && Pos + 1 < Line.size() && Line[Pos + 1] == C)
        return Fail(Shown(Line.substr(Pos, 2)) + " is one operator in C and two to the assembler; write a blank "
                                                 "between them");
      const bool Unary = Op == "+" || Op == "-" || Op == "~" || Op == "!";
      if (ExpectValue && !Unary) return Fail(Shown(Op) + " stands where a value belongs");
      ExpectValue = true;
      ValuesEnd = Pos += OperatorSize;
      continue;
    }

    // A value.
    TValue Value;
    if (Class == cDigit) {
      while (Pos < Line.size() && IsWordChar(Line[Pos])) ++Pos;
      Value = Number(std::string_view(Line.data() + Begin, Pos - Begin), Problem);
    } else if (Class == cDot) {
      ++Pos;
      while (Pos < Line.size() && IsWordChar(Line[Pos])) ++Pos;
      unsigned Number = 0;
      if (ReadDigits(Line.substr(Begin + 1, Pos - Begin - 1), 10, Number)) {
        Value = ByteValue(Line.substr(Begin, Pos - Begin), Number, Problem);
      } else {
        return Fail(Shown(Line.substr(Begin, Pos - Begin)) + " is not a decimal number; write one such as .60");
      }
    } else if (Class == cLetter) {
      while (Pos < Line.size() && IsWordChar(Line[Pos])) ++Pos;
      const std::string_view Word(Line.data() + Begin, Pos - Begin);
      if (Pos < Line.size() && Line[Pos] == '\'') {
        // H'3C', B'00111100', D'60', O'74', A'A'
        const std::size_t Close = ClosingQuote(Line, Pos + 1);
        if (Close == std::string_view::npos) return Fail(Shown(Line.substr(Begin)) + " has no closing quote");
        const std::string_view Inside = Line.substr(Pos + 1, Close - Pos - 1);
        Pos = Close + 1;
        const std::string_view Token = Line.substr(Begin, Pos - Begin);
        const char Radix = Word.size() == 1 ? Lower(Word[0]) : '?';
        const unsigned Base = Radix == 'h' ? 16 : Radix == 'b' ? 2 : Radix == 'd' ? 10 : Radix == 'o' ? 8 : 0;
        if (Base) {
          unsigned Number = 0;
          if (!ReadIn(Inside, Base, Number))
            return Fail(Shown(Token) + " holds a digit that is not a base-" + std::to_string(Base) + " digit");
          Value = ByteValue(Token, Number, Problem);
        } else if (Radix == 'a') {
          if (Inside.size() != 1 || !IsPlainCharacter(Inside[0]))
            return Fail(Shown(Token) + " is not one printable character; write its code, such as 0x41");
          Value = {TValue::Character, static_cast<unsigned char>(Inside[0])};
        } else {
          return Fail(Shown(Token) + " is not a notation this program reads; write the value as 0x3C, H'3C', "
                                     "D'60', B'00111100' or O'74'");
        }
      } else if (SameWord(Word, "low") || SameWord(Word, "high") || SameWord(Word, "upper")) {
        return Fail(Shown(Word) + " is the assembler's operator and means nothing in C; write the value itself");
      }
      // Otherwise a symbol: the name the user's C defines.
    } else if (Class == cQuote) {
      const std::size_t Close = ClosingQuote(Line, Pos + 1);
      if (Close == std::string_view::npos) return Fail(Shown(Line.substr(Begin)) + " has no closing quote");
      Pos = Close + 1;
      const std::string_view Inside = Line.substr(Begin + 1, Close - Begin - 1);
      if (Inside.size() != 1 || !IsPlainCharacter(Inside[0]))
        return Fail(Shown(Line.substr(Begin, Pos - Begin)) +
                    " is not one printable character; write its code, such as 0x41");
    } else if (C == '"') {
      const std::size_t Close = Line.find('"', Pos + 1);
      Pos = Close == std::string_view::npos ? Line.size() : Close + 1;
      return Fail(Shown(Line.substr(Begin, Pos - Begin)) +
                  " is a string, which C reads as the address of its characters; write their codes, such as "
                  "'H', 'i'");
    } else {
      return Fail(Shown(Line.substr(Pos, 1)) + " cannot be written as C with certainty; write the value as 0x3C");
    }
    if (Value.Kind == TValue::Bad) return Fail(std::move(Problem));
    if (!ExpectValue)
      return Fail(Shown(Line.substr(Begin, Pos - Begin)) + " follows a value without a comma between them");
    ExpectValue = false;
    AnyValue = true;
    ValuesEnd = Pos;
    // C reads 0x1E+1 as one malformed number.
    const bool EndsInE = Value.Kind == TValue::Byte ? (Value.Number & 0xFu) == 0xEu
                                                    : Class == cDigit && Lower(Line[Pos - 1]) == 'e';
    const bool Glued = EndsInE && Pos < Line.size() && (Line[Pos] == '+' || Line[Pos] == '-');
    if (Value.Kind != TValue::Kept || Glued) {
      // The value as written, or its C, and a blank: never more than 5 bytes
      // beyond the token, and 16 for CopyShort.
      const char* LineEnd = Line.data() + Line.size();
      char* To = Writer.Reserve(Pos - CopiedTo + 5 + 16);
      To = CopyShort(To, Line.data() + CopiedTo, Begin - CopiedTo, LineEnd);
      if (Value.Kind == TValue::Kept) {
        To = CopyShort(To, Line.data() + Begin, Pos - Begin, LineEnd);
      } else {
        To = Write(Value, To);
      }
      if (Glued) *To++ = ' ';
      Writer.Advance(To);
      CopiedTo = Pos;
      Changed = true;
    }
  }
  if (!AnyValue) return Fail(NoValues);
  if (ExpectValue) return Fail("the values end with " + std::string(Line[ValuesEnd - 1] == ',' ? "a comma" : "an operator"));
  if (Depth > 0) return Fail("a parenthesis is not closed");
  Writer.Append(Line.data() + CopiedTo, ValuesEnd - CopiedTo);
  Writer.Close();

  const bool HasComment = Pos < Line.size();
  if (!Changed && !HasComment && InLayout(Line, Directive)) {
    // The table's own layout keeps every character after its prefix, blanks too.
    Out.resize(Start);
    Out += kIndent;
    Out.append(Line, kLayoutPrefix);
    return {};
  }
  if (HasComment) {
    std::string_view Comment = Line.substr(Pos + 1);
    while (!Comment.empty() && IsBlank(Comment.front())) Comment.remove_prefix(1);
    while (!Comment.empty() && IsBlank(Comment.back())) Comment.remove_suffix(1);
    if (!Comment.empty()) {
      Out += " /* ";
      // Neither an end nor a nested start of a C comment may remain inside it.
      for (std::size_t I = 0; I < Comment.size(); ++I) {
        Out += Comment[I];
        if ((Comment[I] == '*' && I + 1 < Comment.size() && Comment[I + 1] == '/') ||
            (Comment[I] == '/' && I + 1 < Comment.size() && Comment[I + 1] == '*'))
          Out += ' ';
      }
      Out += " */";
    }
  }
  return {};
}
