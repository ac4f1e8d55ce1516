/*
 * Parses the text of stored settings into a tree of TDfmObject by recursive descent. Document
 * reads one root object; Object reads its header, then properties and nested objects up to 'end',
 * calling Value for what follows each '='. The methods share one position and one line number,
 * which move forward together except where String looks ahead. The first error throws, so a caller
 * gets a whole tree or none.
 */
#include "FormFile.h"

#include "SysUtils.h"

#include <cctype>
#include <charconv>

namespace {

class TParser {
public:
  // Both the text and Source are referred to, not copied, so they must outlive the parser. The
  // tree it returns holds its own strings.
  TParser(std::string_view Text, const std::string& Source) : Text_(Text), Source_(Source) {}

  TDfmObject Document() {
    TDfmObject Root = Object();
    SkipBlanks();
    if (Pos_ < Text_.size()) Fail("unexpected text after the final 'end'");
    return Root;
  }

private:
  [[noreturn]] void Fail(const std::string& What) const {
    throw Exception("Stored settings " + Source_ + ", line " + std::to_string(Line_) + ": " + What);
  }

  void SkipBlanks() {
    while (Pos_ < Text_.size()) {
      const char C = Text_[Pos_];
      // Line_ advances only here. Other methods never step over a newline themselves, which keeps
      // the line in messages right.
      if (C == '\n') ++Line_;
      if (C != ' ' && C != '\t' && C != '\r' && C != '\n') break;
      ++Pos_;
    }
  }

  bool AtEnd() const { return Pos_ >= Text_.size(); }
  // The '\0' at the end is no name start, digit or punctuation of the format, so callers can test
  // Peek without checking AtEnd first.
  char Peek() const { return AtEnd() ? '\0' : Text_[Pos_]; }

  // The cast matters: std::isalpha is undefined for negative values, which a plain char above 127
  // may have.
  static bool IsNameStart(char C) { return std::isalpha(static_cast<unsigned char>(C)) || C == '_'; }
  static bool IsNameChar(char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_'; }

  // An identifier, with dots between parts where Dotted allows them.
  std::string Name(const char* What, bool Dotted = false) {
    SkipBlanks();
    if (!IsNameStart(Peek())) Fail(std::string("expected ") + What);
    const std::size_t Start = Pos_;
    while (!AtEnd() &&
           (IsNameChar(Peek()) || (Dotted && Peek() == '.' && Pos_ + 1 < Text_.size() && IsNameStart(Text_[Pos_ + 1]))))
      ++Pos_;
    return std::string(Text_.substr(Start, Pos_ - Start));
  }

  void Expect(char C) {
    SkipBlanks();
    if (Peek() != C) Fail(std::string("expected '") + C + "'");
    ++Pos_;
  }

  // Skips blanks but leaves the word itself unread; the caller steps over it. The check of the
  // next character keeps a property called endpoint from being taken for 'end'.
  bool IsKeyword(std::string_view Word) {
    SkipBlanks();
    if (Text_.compare(Pos_, Word.size(), Word) != 0) return false;
    const std::size_t After = Pos_ + Word.size();
    return After >= Text_.size() || !IsNameChar(Text_[After]);
  }

  TDfmObject Object() {
    if (!IsKeyword("object")) Fail("expected 'object'");
    TDfmObject Result;
    // Taken before the name is read, so it is the line of the word 'object'.
    Result.Line = Line_;
    Pos_ += 6;
    Result.Name = Name("an object name");
    Expect(':');
    Result.ClassName = Name("a class name");
    for (;;) {
      SkipBlanks();
      if (AtEnd()) Fail("missing 'end' for object " + Result.Name);
      if (IsKeyword("end")) {
        Pos_ += 3;
        return Result;
      }
      if (IsKeyword("object")) {
        Result.Children.push_back(Object());
        continue;
      }
      TDfmProperty Property;
      Property.Name = Name("a property name, 'object' or 'end'", true);
      // Taken before '=' and the value are read, so messages name the line of the property even if
      // its value starts further down.
      Property.Line = Line_;
      Expect('=');
      Property.Value = Value();
      Result.Properties.push_back(std::move(Property));
    }
  }

  TDfmValue Value() {
    SkipBlanks();
    TDfmValue V;
    const char C = Peek();
    if (C == '-' || C == '+' || std::isdigit(static_cast<unsigned char>(C))) {
      V.Kind = TDfmValue::TKind::Integer;
      const std::size_t Start = Pos_;
      if (C == '-' || C == '+') ++Pos_;
      while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek()))) ++Pos_;
      std::string_view Digits = Text_.substr(Start, Pos_ - Start);
      // from_chars accepts a leading '-' but not '+', so "+5" is read as "5". A sign without
      // digits fails below, as does a number too large for long long.
      if (!Digits.empty() && Digits.front() == '+') Digits.remove_prefix(1);
      const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), V.Integer);
      if (Error != std::errc() || End != Digits.data() + Digits.size()) Fail("malformed number");
      // Refuses a number that runs into other text, such as 12ab or 1.5, instead of stopping after
      // the digits.
      if (!AtEnd() && (IsNameChar(Peek()) || Peek() == '.')) Fail("malformed number");
    } else if (C == '\'' || C == '#') {
      V.Kind = TDfmValue::TKind::String;
      V.Text = String();
    } else if (C == '[') {
      V.Kind = TDfmValue::TKind::Set;
      ++Pos_;
      SkipBlanks();
      // The empty set needs its own exit because the loop below requires a name first; for the
      // same reason [a,] is an error.
      if (Peek() == ']') {
        ++Pos_;
        return V;
      }
      for (;;) {
        V.Items.push_back(Name("a set member"));
        SkipBlanks();
        if (Peek() == ']') {
          ++Pos_;
          break;
        }
        Expect(',');
      }
    } else if (IsNameStart(C)) {
      V.Kind = TDfmValue::TKind::Identifier;
      V.Text = Name("a value", true);
    } else {
      Fail("expected a value");
    }
    return V;
  }

  // 'text' pieces, '' for a quote, #nn for a character code, joined by + across lines.
  std::string String() {
    std::string Result;
    for (;;) {
      if (Peek() == '\'') {
        ++Pos_;
        for (;;) {
          // A string piece must close on its own line. The newline is not consumed, so the message
          // names the line where the piece began.
          if (AtEnd() || Peek() == '\n') Fail("unterminated string");
          const char C = Text_[Pos_++];
          if (C != '\'') {
            Result += C;
          } else if (Peek() == '\'') {
            Result += '\'';
            ++Pos_;
          } else {
            break;
          }
        }
      } else if (Peek() == '#') {
        ++Pos_;
        const std::size_t Start = Pos_;
        while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek()))) ++Pos_;
        unsigned Code = 0;
        const auto [End, Error] = std::from_chars(Text_.data() + Start, Text_.data() + Pos_, Code);
        // A code becomes a single byte, hence the limit of 255; a '#' without digits leaves Start
        // equal to Pos_ and fails too.
        if (Start == Pos_ || Error != std::errc() || Code > 255) Fail("malformed character code");
        Result += static_cast<char>(Code);
      } else {
        // Looks past blanks for a '+'. Without one, position and line go back together; restoring
        // only the position would count the skipped newlines twice. Pieces that touch need no '+':
        // 'a'#39'b' gives a'b.
        const std::size_t Save = Pos_;
        const int SaveLine = Line_;
        SkipBlanks();
        if (Peek() == '+') {
          ++Pos_;
          SkipBlanks();
          if (Peek() != '\'' && Peek() != '#') Fail("expected a string after '+'");
          continue;
        }
        Pos_ = Save;
        Line_ = SaveLine;
        return Result;
      }
    }
  }

  std::string_view Text_;
  const std::string& Source_;
  std::size_t Pos_ = 0;
  int Line_ = 1;
};

}  // namespace

TDfmObject ParseFormFile(std::string_view Text, const std::string& Source) { return TParser(Text, Source).Document(); }
