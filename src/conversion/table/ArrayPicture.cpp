/*
 * Turns the text of a C array into rows of bytes, one row for each line that holds values. The
 * reader takes one character at a time and keeps its whole state in members, so a chunk may end
 * anywhere, even between the two characters that open a comment. It gathers a value as text up to
 * a comma, a line end or the closing brace, then has it evaluated: a scan for names and casts, a
 * split into tokens, and the expression reader's grammar. A value that cannot be evaluated still
 * takes up one byte, and its row carries the reason.
 */
#include "ArrayPicture.h"

#include "DataLine.h"
#include "Expression.h"

#include <cstdint>

namespace {

// A value of the program's C is a few dozen characters; one of thousands is
// no table's, and is not kept.
constexpr std::size_t kLongestValue = 512;

// The newline is left out on purpose: it ends a row, so it must not pass as a mere gap.
bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\f' || C == '\v'; }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsWordStart(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_'; }
bool IsWordChar(char C) { return IsWordStart(C) || IsDigit(C); }

int DigitOf(char C) {
  if (IsDigit(C)) return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  // Above every base in use, so the one comparison with the base also stops at characters that are
  // no digits.
  return 99;
}

// The words of a cast: a value made of these and numbers is a constant still.
bool IsTypeWord(std::string_view Word) {
  for (const std::string_view Type : {"unsigned", "signed", "char", "short", "int", "long", "const", "volatile"})
    if (Word == Type) return true;
  return false;
}

// Text of the file in a message: quoted as every other.
std::string Quoted(std::string_view Text) { return Shown(Text, 40); }

// C's notations of one constant value read into the expression reader's
// pieces: integer and character constants, parentheses and operators. The
// grammar itself, precedence and nesting, is the expression reader's.
class TCTokens {
public:
  // The token list is the caller's and is emptied here, so it can serve one value after another.
  TCTokens(std::string_view Text, std::vector<TToken>& Tokens) : Text_(Text), Tokens_(Tokens) { Tokens_.clear(); }

  // False with Why set when a piece is no C notation this reads.
  bool Read(std::string& Why);

private:
  bool Fail(std::string Text, std::string& Why) {
    Why = std::move(Text);
    return false;
  }
  bool Number(TToken& Token, std::string& Why);
  bool Character(TToken& Token, std::string& Why);
  bool Operator(bool Unary, TToken& Token);

  std::string_view Text_;
  std::vector<TToken>& Tokens_;
  std::size_t At_ = 0;
};

// ExpectValue tells a sign from an operator: in "3 - -2" the first minus follows a value and is a
// subtraction, the second follows an operator and negates. An opening parenthesis expects a value
// again, a closing one counts as a value.
bool TCTokens::Read(std::string& Why) {
  bool ExpectValue = true;
  while (At_ < Text_.size()) {
    const char C = Text_[At_];
    if (IsBlank(C)) {
      ++At_;
      continue;
    }
    TToken Token;
    Token.Begin = static_cast<std::uint32_t>(At_);
    if (C == '(' || C == ')') {
      Token.Kind = C == '(' ? TToken::Open : TToken::Close;
      ++At_;
      ExpectValue = C == '(';
    } else if (IsDigit(C)) {
      if (!Number(Token, Why)) return false;
      ExpectValue = false;
    } else if (C == '\'') {
      if (!Character(Token, Why)) return false;
      ExpectValue = false;
    } else if (Operator(ExpectValue, Token)) {
      ExpectValue = true;
    } else {
      return Fail(Quoted(Text_.substr(At_)) + " is not a value C reads as one constant", Why);
    }
    Token.End = static_cast<std::uint32_t>(At_);
    Tokens_.push_back(Token);
  }
  return true;
}

bool TCTokens::Number(TToken& Token, std::string& Why) {
  const std::size_t Begin = At_;
  unsigned Base = 10;
  if (Text_[At_] == '0' && At_ + 1 < Text_.size() && (Text_[At_ + 1] == 'x' || Text_[At_ + 1] == 'X')) {
    Base = 16;
    At_ += 2;
  } else if (Text_[At_] == '0' && At_ + 1 < Text_.size() && (Text_[At_ + 1] == 'b' || Text_[At_ + 1] == 'B')) {
    Base = 2;
    At_ += 2;
  } else if (Text_[At_] == '0') {
    // The leading 0 is not skipped, so a plain "0" is read as one octal digit. "08" stops at the 8
    // and is refused below as no C integer.
    Base = 8;
  }
  const std::size_t Digits = At_;
  std::uint64_t Read = 0;
  for (; At_ < Text_.size(); ++At_) {
    const char C = Text_[At_];
    if (C == '\'') continue;  // C23's digit separator
    const int Digit = DigitOf(C);
    if (Digit >= static_cast<int>(Base)) break;
    Read = Read * Base + static_cast<unsigned>(Digit);
    // Checked after each digit, so Read is at most 32 bits wide before the next step and the
    // 64-bit product cannot overflow.
    if (Read > 0xFFFFFFFFu) return Fail(Quoted(Text_.substr(Begin, At_ + 1 - Begin)) + " is larger than C's int", Why);
  }
  // Catches a bare "0x" or "0b". Base 8 needs no such check, as its leading 0 is itself a digit.
  if (At_ == Digits && Base != 8) return Fail(Quoted(Text_.substr(Begin, At_ - Begin)) + " is not a C number", Why);
  while (At_ < Text_.size() && (Text_[At_] == 'u' || Text_[At_] == 'U' || Text_[At_] == 'l' || Text_[At_] == 'L'))
    ++At_;
  if (At_ < Text_.size() && (IsWordChar(Text_[At_]) || Text_[At_] == '.')) {
    while (At_ < Text_.size() && (IsWordChar(Text_[At_]) || Text_[At_] == '.')) ++At_;
    // The loop above first takes in the rest of the word, so that the message shows all of "1.5"
    // and not just a part.
    return Fail(Quoted(Text_.substr(Begin, At_ - Begin)) + " is not a C integer", Why);
  }
  Token.Number = static_cast<std::int64_t>(Read);
  return true;
}

bool TCTokens::Character(TToken& Token, std::string& Why) {
  const std::size_t Begin = At_++;
  const auto Malformed = [&] {
    return Fail(Quoted(Text_.substr(Begin, At_ - Begin)) + " is not one character constant", Why);
  };
  std::int64_t Value = 0;
  if (At_ >= Text_.size() || Text_[At_] == '\'') return Malformed();
  if (Text_[At_] != '\\') {
    Value = static_cast<unsigned char>(Text_[At_++]);
  } else if (++At_ < Text_.size()) {
    const char E = Text_[At_++];
    static constexpr struct {
      char Letter, Byte;
    } kEscapes[] = {{'n', '\n'}, {'t', '\t'},  {'r', '\r'},  {'a', '\a'}, {'b', '\b'}, {'f', '\f'},
                    {'v', '\v'}, {'\\', '\\'}, {'\'', '\''}, {'"', '"'},  {'?', '?'}};
    bool Known = false;
    for (const auto& Escape : kEscapes)
      if (Escape.Letter == E) {
        Value = static_cast<unsigned char>(Escape.Byte);
        Known = true;
      }
    if (!Known && E >= '0' && E <= '7') {
      Value = E - '0';
      // At most two more octal digits, as in C: '\012' goes 0, 1, 10 and gives the byte 10.
      for (int More = 0; More < 2 && At_ < Text_.size() && Text_[At_] >= '0' && Text_[At_] <= '7'; ++More)
        Value = Value * 8 + (Text_[At_++] - '0');
      Known = true;
    } else if (!Known && E == 'x') {
      // The mask keeps a long run of digits from overflowing; the low byte, which alone is used,
      // is not changed by it.
      for (; At_ < Text_.size() && DigitOf(Text_[At_]) < 16; ++At_) Value = (Value * 16 + DigitOf(Text_[At_])) & 0xFFFF;
      // Begin + 3 is the place of the first digit after the quote, the backslash and the x, so
      // this asks for at least one digit.
      Known = At_ > Begin + 3;
    }
    if (!Known) return Malformed();
    Value &= 0xFF;
  }
  if (At_ >= Text_.size() || Text_[At_] != '\'') return Malformed();
  ++At_;
  Token.Number = Value;
  return true;
}

bool TCTokens::Operator(bool Unary, TToken& Token) {
  // Two-character operators stand before the one-character ones because the first match counts:
  // otherwise "<<" would be read as "<" twice.
  static constexpr struct {
    std::string_view Text;
    TOperator Binary, Unary;
  } kOperators[] = {
      {"||", TOperator::LogicalOr, TOperator::None}, {"&&", TOperator::LogicalAnd, TOperator::None},
      {"<<", TOperator::Shl, TOperator::None},       {">>", TOperator::Shr, TOperator::None},
      {"==", TOperator::Eq, TOperator::None},        {"!=", TOperator::Ne, TOperator::None},
      {"<=", TOperator::Le, TOperator::None},        {">=", TOperator::Ge, TOperator::None},
      {"|", TOperator::Or, TOperator::None},         {"^", TOperator::Xor, TOperator::None},
      {"&", TOperator::And, TOperator::None},        {"<", TOperator::Lt, TOperator::None},
      {">", TOperator::Gt, TOperator::None},         {"+", TOperator::Add, TOperator::Plus},
      {"-", TOperator::Sub, TOperator::Negate},      {"*", TOperator::Mul, TOperator::None},
      {"/", TOperator::Div, TOperator::None},        {"%", TOperator::Mod, TOperator::None},
      {"~", TOperator::None, TOperator::Complement}, {"!", TOperator::None, TOperator::Not},
  };
  for (const auto& Known : kOperators)
    if (Text_.substr(At_, Known.Text.size()) == Known.Text) {
      Token.Kind = TToken::Operator;
      Token.Op = Unary ? Known.Unary : Known.Binary;
      // The operator exists but not in this role, such as "*" where a value belongs. At_ has not
      // moved, so the caller's message starts at the operator.
      if (Token.Op == TOperator::None) return false;
      At_ += Known.Text.size();
      return true;
    }
  return false;
}

}  // namespace

bool EvaluateCValue(std::string_view Text, unsigned char& Byte, std::string& Why) {
  // A name's value is in the user's C: say which, before anything else about the value.
  bool Cast = false;
  for (std::size_t At = 0; At < Text.size();) {
    if (Text[At] == '\'') {
      // Character constants are stepped over, so that the letter in 'A' is not taken for a name.
      // The character after a backslash is skipped too, or '\'' would seem to end at its second
      // quote.
      for (++At; At < Text.size() && Text[At] != '\''; ++At)
        if (Text[At] == '\\') ++At;
      ++At;
    } else if (IsDigit(Text[At])) {
      while (At < Text.size() && (IsWordChar(Text[At]) || Text[At] == '\'')) ++At;
    } else if (IsWordStart(Text[At])) {
      const std::size_t Begin = At;
      while (At < Text.size() && IsWordChar(Text[At])) ++At;
      const std::string_view Word = Text.substr(Begin, At - Begin);
      if (!IsTypeWord(Word)) {
        Why = Quoted(Word) + " is a name that the C defines";
        return false;
      }
      // Only noted here, since a name may still follow: "(char)ROW_TOP" is reported for the name,
      // not for the cast.
      Cast = true;
    } else {
      ++At;
    }
  }
  if (Cast) {
    Why = Quoted(Text) + " holds a cast, which the picture does not read";
    return false;
  }
  // Kept per thread from one value to the next, to reuse its memory.
  thread_local std::vector<TToken> Tokens;
  if (!TCTokens(Text, Tokens).Read(Why)) return false;
  std::int64_t Value = 0;
  std::string Problem;
  if (!EvaluateCExpression(Tokens, Value, Problem)) {
    Why = Quoted(Text) + " is not a value C reads as one constant: " + Problem;
    return false;
  }
  // The low eight bits are what the array's byte holds: ~0x0F is -16 and gives 0xF0.
  Byte = static_cast<unsigned char>(Value & 0xFF);
  return true;
}

bool TArrayPictureReader::Feed(std::string_view Chunk) {
  for (const char C : Chunk) {
    if (State_ == TState::Ended) return false;
    Take(C);
  }
  return State_ != TState::Ended;
}

// Skip_ is handled first. A case that returns has used up the character; one that breaks lets the
// same character go on to the array's rules below.
void TArrayPictureReader::Take(char C) {
  switch (Skip_) {
    case TSkip::Slash:
      Skip_ = TSkip::None;
      if (C == '*') {
        Skip_ = TSkip::BlockComment;
        return;
      }
      if (C == '/') {
        Skip_ = TSkip::LineComment;
        return;
      }
      // The slash held back was a division after all, so it joins the value before the character
      // that followed it.
      if (State_ == TState::InArray) Value_ += '/';
      break;
    case TSkip::LineComment:
      if (C != '\n') return;
      Skip_ = TSkip::None;
      // The newline goes on below, where it ends the row.
      break;
    case TSkip::BlockComment:
    case TSkip::BlockStar:
      if (Skip_ == TSkip::BlockStar && C == '/') {
        Skip_ = TSkip::None;
        if (State_ == TState::InArray) Value_ += ' ';
        return;
      }
      Skip_ = C == '*' ? TSkip::BlockStar : TSkip::BlockComment;
      // Each line with values is a row, also where a comment goes on past it.
      if (C == '\n' && State_ == TState::InArray) {
        EndValue();
        EndRow();
      }
      return;
    case TSkip::Quote:
    case TSkip::QuoteEscape:
      if (C == '\n') {
        // A constant left open ends with its line and cannot swallow the rows after it.
        Skip_ = TSkip::None;
        break;
      }
      Value_ += C;
      Skip_ = Skip_ == TSkip::QuoteEscape ? TSkip::Quote
              : C == '\\'                 ? TSkip::QuoteEscape
              : C == '\''                 ? TSkip::None
                                          : TSkip::Quote;
      return;
    case TSkip::None: break;
  }
  if (C == '/') {
    // Held back until the next character tells a comment from a division. This comes before the
    // test for the brace, so a "{" in a leading comment does not open the array.
    Skip_ = TSkip::Slash;
    return;
  }
  if (State_ == TState::BeforeArray) {
    if (C == '{') State_ = TState::InArray;
    return;
  }
  // A directive among the rows (-o's #line before a row that names a
  // symbol) is the preprocessor's, no row.
  if (C == '#' && AtLineStart_) {
    Skip_ = TSkip::LineComment;
    return;
  }
  AtLineStart_ = C == '\n' || (AtLineStart_ && IsBlank(C));
  if (C == '\n') {
    EndValue();
    EndRow();
  } else if (C == '}' && Depth_ == 0) {
    EndValue();
    EndRow();
    State_ = TState::Ended;
  } else if (C == ',' && Depth_ == 0) {
    // A comma inside parentheses does not get here: it stays in the value's text, and the
    // evaluation then refuses that value.
    EndValue();
  } else {
    if (C == '(') ++Depth_;
    if (C == ')') --Depth_;
    if (C == '\'') Skip_ = TSkip::Quote;
    if (Value_.size() < kLongestValue) Value_ += C;
    else ValueTooLong_ = true;
  }
}

void TArrayPictureReader::EndValue() {
  std::string_view Text = Value_;
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  // Nothing between two ends adds no byte: "0x3C, 0x42," and a line end give two bytes, not three.
  if (!Text.empty()) {
    unsigned char Byte = 0;
    std::string Why;
    // Text that was cut short is not evaluated, because it could read as a different constant.
    if (ValueTooLong_) Why = Quoted(Text) + " is longer than any value of a table";
    else if (!EvaluateCValue(Text, Byte, Why)) Byte = 0;
    // The row keeps its first reason only.
    if (!Why.empty() && Row_.NotDrawn.empty()) Row_.NotDrawn = std::move(Why);
    // Added also for a value that failed, as 0, so the row's width still matches its count of
    // values.
    Row_.Bytes.push_back(Byte);
    RowHasValue_ = true;
  }
  Value_.clear();
  ValueTooLong_ = false;
}

void TArrayPictureReader::EndRow() {
  // Lines without values, such as blank or comment lines, leave no row.
  if (RowHasValue_) Rows_.push_back(std::move(Row_));
  Row_ = TPictureRow();
  RowHasValue_ = false;
  // An unbalanced parenthesis thus affects only its own line.
  Depth_ = 0;
}

std::vector<TPictureRow> TArrayPictureReader::Finish() {
  // The text stopped before the closing brace: the value and the row in progress are still kept.
  if (State_ == TState::InArray) {
    if (Skip_ == TSkip::Slash) Value_ += '/';
    EndValue();
    EndRow();
  }
  State_ = TState::Ended;
  // Rows_ is a member, so without the move the return would copy it.
  return std::move(Rows_);
}
