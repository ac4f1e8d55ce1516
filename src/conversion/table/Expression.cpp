#include "Expression.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// gpasm evaluates &, ^, | left to right at one level, and the comparisons at
// one level; C gives each its own.
enum class TDialect { Gpasm, C };

int Precedence(TOperator Op, TDialect Dialect) {
  const bool Gpasm = Dialect == TDialect::Gpasm;
  switch (Op) {
    case TOperator::Mul:
    case TOperator::Div:
    case TOperator::Mod: return 10;
    case TOperator::Add:
    case TOperator::Sub: return 9;
    case TOperator::Shl:
    case TOperator::Shr: return 8;
    case TOperator::Lt:
    case TOperator::Le:
    case TOperator::Gt:
    case TOperator::Ge: return 7;
    case TOperator::Eq:
    case TOperator::Ne: return Gpasm ? 7 : 6;
    case TOperator::And: return 5;
    case TOperator::Xor: return Gpasm ? 5 : 4;
    case TOperator::Or: return Gpasm ? 5 : 3;
    case TOperator::LogicalAnd: return 2;
    case TOperator::LogicalOr: return 1;
    default: return 0;
  }
}

bool IsUnary(TOperator Op) { return Op >= TOperator::Negate; }
bool TakesAPrimary(TOperator Op) { return Op == TOperator::High || Op == TOperator::Low || Op == TOperator::Upper; }

// Operators whose result's low bits depend only on their operands' low bits:
// unsigned arithmetic that wraps gives the byte that exact arithmetic gives.
bool KeepsLowBits(TOperator Op) {
  switch (Op) {
    case TOperator::Add:
    case TOperator::Sub:
    case TOperator::Mul:
    case TOperator::Shl:
    case TOperator::And:
    case TOperator::Or:
    case TOperator::Xor:
    case TOperator::Negate:
    case TOperator::Plus:
    case TOperator::Complement: return true;
    default: return false;
  }
}

bool Compares(TOperator Op) {
  return (Op >= TOperator::Lt && Op <= TOperator::Ne) || Op == TOperator::LogicalAnd || Op == TOperator::LogicalOr ||
         Op == TOperator::Not;
}

bool Multiplies(TOperator Op) { return Op == TOperator::Mul || Op == TOperator::Div || Op == TOperator::Mod; }
bool Adds(TOperator Op) { return Op == TOperator::Add || Op == TOperator::Sub; }

// The ones of those that can overflow an int.
bool CanOverflow(TOperator Op) {
  return Op == TOperator::Add || Op == TOperator::Sub || Op == TOperator::Mul || Op == TOperator::Shl ||
         Op == TOperator::Negate;
}

struct TNode {
  TOperator Op = TOperator::None;  // None: a leaf
  int Left = -1, Right = -1;       // a unary operator's operand is Left
  int Token = -1;                  // a leaf's token
  bool Grouped = false;            // written in parentheses
  int Height = 1;                  // of the tree below it, itself included
};

// Reads Tokens into Nodes, each node after those below it (so that a walk
// in their order meets every operand before its operator). The nesting is
// bounded on the way down and the tree's height on the way up, which bounds
// every walk over the tree: no line can take the stack.
class TParser {
public:
  TParser(const std::vector<TToken>& Tokens, TDialect Dialect, std::vector<TNode>& Into)
      : Nodes(Into), Tokens_(Tokens), Dialect_(Dialect) {
    Nodes.clear();
  }

  // The root, or -1 with Problem set.
  int Parse(std::string& Problem) {
    const int Root = Binary(1, Problem);
    if (Root >= 0 && At_ != Tokens_.size()) {
      Problem = "the value does not end where it should";
      return -1;
    }
    return Root;
  }
  std::vector<TNode>& Nodes;

private:
  int Add(TNode Node, std::string& Problem) {
    for (const int Child : {Node.Left, Node.Right})
      if (Child >= 0) Node.Height = std::max(Node.Height, Nodes[static_cast<std::size_t>(Child)].Height + 1);
    if (Node.Height > kDeepestValue) {
      Problem = TooDeepProblem();
      return -1;
    }
    Nodes.push_back(Node);
    return static_cast<int>(Nodes.size() - 1);
  }
  // One level further down: a parenthesis, a unary operator, or an operator
  // waiting for its right side.
  bool Deeper(std::string& Problem) {
    if (++Depth_ <= kDeepestValue) return true;
    Problem = TooDeepProblem();
    return false;
  }
  int Binary(int Least, std::string& Problem) {
    if (!Deeper(Problem)) return -1;
    int Left = Unary(Problem);
    while (Left >= 0 && At_ < Tokens_.size() && Tokens_[At_].Kind == TToken::Operator) {
      const TOperator Op = Tokens_[At_].Op;
      const int Level = Precedence(Op, Dialect_);
      if (IsUnary(Op) || Level < Least) break;
      ++At_;
      const int Right = Binary(Level + 1, Problem);
      if (Right < 0) return -1;
      Left = Add({Op, Left, Right, -1, false}, Problem);
    }
    --Depth_;
    return Left;
  }
  int Unary(std::string& Problem) {
    if (At_ < Tokens_.size() && Tokens_[At_].Kind == TToken::Operator && IsUnary(Tokens_[At_].Op)) {
      const TOperator Op = Tokens_[At_++].Op;
      if (!Deeper(Problem)) return -1;
      int Operand = -1;
      if (At_ < Tokens_.size() && Tokens_[At_].Kind == TToken::Operator) {
        // gpasm's unary operators, HIGH, LOW and UPPER with them, take a
        // number, a name or parentheses: never another operator. C's do.
        if (Dialect_ == TDialect::Gpasm) {
          Problem =
              "the assembler reads no operator right after a unary one; write parentheses, as in -(~1) or HIGH (-1)";
          return -1;
        }
        Operand = Unary(Problem);
      } else {
        Operand = Primary(Problem);
      }
      --Depth_;
      return Operand < 0 ? -1 : Add({Op, Operand, -1, -1, false}, Problem);
    }
    return Primary(Problem);
  }
  int Primary(std::string& Problem) {
    if (At_ >= Tokens_.size()) {
      Problem = "a value is missing";
      return -1;
    }
    const TToken& Token = Tokens_[At_];
    if (Token.Kind == TToken::Open) {
      ++At_;
      const int Inside = Binary(1, Problem);
      if (Inside < 0) return -1;
      if (At_ >= Tokens_.size() || Tokens_[At_].Kind != TToken::Close) {
        Problem = "a parenthesis is not closed";
        return -1;
      }
      ++At_;
      Nodes[static_cast<std::size_t>(Inside)].Grouped = true;
      return Inside;
    }
    if (Token.Kind != TToken::Operand && Token.Kind != TToken::Name) {
      Problem = "an operator stands where a value belongs";
      return -1;
    }
    return Add({TOperator::None, -1, -1, static_cast<int>(At_++), false}, Problem);
  }

  const std::vector<TToken>& Tokens_;
  TDialect Dialect_;
  std::size_t At_ = 0;
  int Depth_ = 0;
};

bool SameTree(const std::vector<TNode>& A, int NodeA, const std::vector<TNode>& B, int NodeB) {
  const TNode& X = A[static_cast<std::size_t>(NodeA)];
  const TNode& Y = B[static_cast<std::size_t>(NodeB)];
  if (X.Op != Y.Op || X.Token != Y.Token) return false;
  if (X.Left >= 0 && !SameTree(A, X.Left, B, Y.Left)) return false;
  return X.Right < 0 || SameTree(A, X.Right, B, Y.Right);
}

std::int64_t Wrap32(std::int64_t Value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(Value)));
}

// gpasm's arithmetic: a 32-bit int that wraps; a shift by a count outside
// 0 to 31 gives the sign (0 or -1), as gpasm 1.4 lays it down.
bool Apply(TOperator Op, std::int64_t L, std::int64_t R, std::int64_t& Value, std::string& Problem) {
  switch (Op) {
    case TOperator::Mul: Value = Wrap32(L * R); return true;
    case TOperator::Div:
    case TOperator::Mod:
      if (R == 0 || (L == std::numeric_limits<std::int32_t>::min() && R == -1)) {
        Problem = R == 0 ? "it divides by zero" : "its division overflows the assembler's 32 bits";
        return false;
      }
      Value = Op == TOperator::Div ? L / R : L % R;
      return true;
    case TOperator::Add: Value = Wrap32(L + R); return true;
    case TOperator::Sub: Value = Wrap32(L - R); return true;
    case TOperator::Shl:
    case TOperator::Shr:
      if (R < 0 || R > 31) Value = L < 0 ? -1 : 0;
      else if (Op == TOperator::Shl) Value = Wrap32(static_cast<std::int64_t>(static_cast<std::uint64_t>(L) << R));
      else Value = L >> R;
      return true;
    case TOperator::Lt: Value = L < R; return true;
    case TOperator::Le: Value = L <= R; return true;
    case TOperator::Gt: Value = L > R; return true;
    case TOperator::Ge: Value = L >= R; return true;
    case TOperator::Eq: Value = L == R; return true;
    case TOperator::Ne: Value = L != R; return true;
    case TOperator::And: Value = L & R; return true;
    case TOperator::Xor: Value = L ^ R; return true;
    case TOperator::Or: Value = L | R; return true;
    case TOperator::LogicalAnd: Value = L && R; return true;
    case TOperator::LogicalOr: Value = L || R; return true;
    case TOperator::Negate: Value = Wrap32(-L); return true;
    case TOperator::Plus: Value = L; return true;
    case TOperator::Not: Value = !L; return true;
    case TOperator::Complement: Value = ~L; return true;
    case TOperator::High: Value = (L >> 8) & 0xFF; return true;
    case TOperator::Low: Value = L & 0xFF; return true;
    case TOperator::Upper: Value = (L >> 16) & 0xFF; return true;
    case TOperator::None: break;
  }
  Problem = "an unknown operator";
  return false;
}

// What the gpasm tree says of each node: constant (and its value), and
// whether a name below it goes through arithmetic that can overflow.
struct TFacts {
  bool Constant = true;
  bool Overflows = false;
  std::int64_t Value = 0;
};

class TAnalysis {
public:
  TAnalysis(const std::vector<TToken>& Tokens, const std::vector<TNode>& Nodes, std::vector<TFacts>& Into)
      : Facts(Into), Tokens_(Tokens), Nodes_(Nodes) {
    Facts.assign(Nodes.size(), TFacts{});
  }

  // Fills Facts from Node down; false with Problem when gpasm's value cannot
  // be given in C with certainty.
  bool Run(int Node, std::string& Problem) {
    const TNode& N = Nodes_[static_cast<std::size_t>(Node)];
    TFacts& F = Facts[static_cast<std::size_t>(Node)];
    if (N.Op == TOperator::None) {
      const TToken& Token = Tokens_[static_cast<std::size_t>(N.Token)];
      F.Constant = Token.Kind == TToken::Operand;
      F.Value = Token.Number;
      return true;
    }
    if (!Run(N.Left, Problem) || (N.Right >= 0 && !Run(N.Right, Problem))) return false;
    const TFacts& L = Facts[static_cast<std::size_t>(N.Left)];
    const TFacts R = N.Right >= 0 ? Facts[static_cast<std::size_t>(N.Right)] : TFacts{};
    F.Constant = L.Constant && R.Constant;
    if (F.Constant) return Apply(N.Op, L.Value, R.Value, F.Value, Problem);
    // A name: the C compilers compute it, within an int of 16 bits.
    if (Compares(N.Op)) {
      Problem =
          "a comparison or logical operator with a name, which C compilers warn about or read otherwise; "
          "write the value";
      return false;
    }
    if (N.Op == TOperator::High || N.Op == TOperator::Low || N.Op == TOperator::Upper) {
      Problem = "HIGH, LOW and UPPER of a name have no C meaning; write the value";
      return false;
    }
    if ((N.Op == TOperator::Shl || N.Op == TOperator::Shr) && (!R.Constant || R.Value < 0 || R.Value > 15)) {
      Problem = "a shift of a name needs a count of 0 to 15, which a 16-bit int can shift by";
      return false;
    }
    if ((N.Op == TOperator::Div || N.Op == TOperator::Mod) && R.Constant && R.Value == 0) {
      Problem = "it divides by zero";
      return false;
    }
    for (const TFacts* Side : {&L, &R})
      if (!Side->Constant && Side->Overflows && !KeepsLowBits(N.Op)) {
        Problem =
            "arithmetic on a name feeds an operator that reads more than its low byte, and a 16-bit int and "
            "a 32-bit int would give different bytes; write the value";
        return false;
      }
    if (L.Constant && !FitsAnInt16(L.Value, Problem)) return false;
    if (N.Right >= 0 && R.Constant && !FitsAnInt16(R.Value, Problem)) return false;
    F.Overflows = L.Overflows || R.Overflows || CanOverflow(N.Op);
    return true;
  }

  std::vector<TFacts>& Facts;

private:
  bool FitsAnInt16(std::int64_t Value, std::string& Problem) const {
    if (Value >= -32768 && Value <= 32767) return true;
    Problem = "a constant beside a name is " + std::to_string(Value) + ", more than a 16-bit int holds";
    return false;
  }

  const std::vector<TToken>& Tokens_;
  const std::vector<TNode>& Nodes_;
};

// C's arithmetic in an int of Bits bits: false where C leaves the result
// undefined or to the implementation.
bool ApplyInC(TOperator Op, std::int64_t L, std::int64_t R, int Bits, std::int64_t& Value) {
  const std::int64_t Most = (std::int64_t{1} << (Bits - 1)) - 1, Least = -Most - 1;
  switch (Op) {
    case TOperator::Div:
    case TOperator::Mod:
      if (R == 0) return false;
      break;
    case TOperator::Shl:
    case TOperator::Shr:
      if (R < 0 || R >= Bits || L < 0) return false;
      break;
    case TOperator::High:
    case TOperator::Low:
    case TOperator::Upper:
    case TOperator::None: return false;
    default: break;
  }
  std::string Unused;
  if (Op == TOperator::Shl) {
    Value = L * (std::int64_t{1} << R);
  } else if (Op == TOperator::Add || Op == TOperator::Sub || Op == TOperator::Mul || Op == TOperator::Negate) {
    Value = Op == TOperator::Add ? L + R : Op == TOperator::Sub ? L - R : Op == TOperator::Mul ? L * R : -L;
  } else if (!Apply(Op, L, R, Value, Unused)) {
    return false;
  }
  return Value >= Least && Value <= Most;
}

// The tree's value in C with an int of 16 bits (Narrow) and of 32 (Wide), in
// one walk; false where either leaves it undefined or to the implementation.
bool EvaluateInC(const std::vector<TNode>& Nodes, const std::vector<TToken>& Tokens, int Node, std::int64_t& Narrow,
                 std::int64_t& Wide) {
  const TNode& N = Nodes[static_cast<std::size_t>(Node)];
  if (N.Op == TOperator::None) {
    const TToken& Token = Tokens[static_cast<std::size_t>(N.Token)];
    // A larger number would be another type than int to one compiler or the other.
    Narrow = Wide = Token.Number;
    return Token.Kind == TToken::Operand && Token.Number <= 255;
  }
  std::int64_t NarrowL = 0, WideL = 0, NarrowR = 0, WideR = 0;
  if (!EvaluateInC(Nodes, Tokens, N.Left, NarrowL, WideL)) return false;
  if (N.Right >= 0 && !EvaluateInC(Nodes, Tokens, N.Right, NarrowR, WideR)) return false;
  return ApplyInC(N.Op, NarrowL, NarrowR, 16, Narrow) && ApplyInC(N.Op, WideL, WideR, 32, Wide);
}

const char* Spelling(TOperator Op) {
  switch (Op) {
    case TOperator::Mul: return "*";
    case TOperator::Div: return "/";
    case TOperator::Mod: return "%";
    case TOperator::Add:
    case TOperator::Plus: return "+";
    case TOperator::Sub:
    case TOperator::Negate: return "-";
    case TOperator::Shl: return "<<";
    case TOperator::Shr: return ">>";
    case TOperator::Lt: return "<";
    case TOperator::Le: return "<=";
    case TOperator::Gt: return ">";
    case TOperator::Ge: return ">=";
    case TOperator::Eq: return "==";
    case TOperator::Ne: return "!=";
    case TOperator::And: return "&";
    case TOperator::Xor: return "^";
    case TOperator::Or: return "|";
    case TOperator::LogicalAnd: return "&&";
    case TOperator::LogicalOr: return "||";
    case TOperator::Not: return "!";
    case TOperator::Complement: return "~";
    default: return "?";
  }
}

std::string Hex(std::int64_t Value) {
  char Text[24];
  if (Value < 0) std::snprintf(Text, sizeof Text, "(-0x%llX)", static_cast<unsigned long long>(-Value));
  else std::snprintf(Text, sizeof Text, Value <= 0xFF ? "0x%02llX" : "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

// An operand as C reads it.
void AppendOperand(std::string_view Line, const TToken& Token, std::string& Out) {
  if (Token.Form == TToken::Hex) Out += Hex(Token.Number);
  else if (Token.Form == TToken::Char) AppendCharacter(static_cast<unsigned char>(Token.Number), Out);
  else Out.append(Line.substr(Token.Begin, Token.End - Token.Begin));
}

// The value as written, each operand in its C notation. C reads 0x0E+1 as one
// malformed number, so a blank goes between. What stays as it is goes in one
// append from the last operand that changed.
void AppendAsWritten(std::string_view Line, const std::vector<TToken>& Tokens, std::string& Out) {
  std::uint32_t CopiedTo = Tokens.front().Begin;
  for (const TToken& Token : Tokens) {
    if (Token.Kind != TToken::Operand) continue;
    const bool SignAfter = Token.End < Line.size() && (Line[Token.End] == '+' || Line[Token.End] == '-');
    const char LastAsWritten = Line[Token.End - 1];
    if (Token.Form == TToken::AsWritten && !(SignAfter && (LastAsWritten == 'e' || LastAsWritten == 'E'))) continue;
    Out.append(Line.substr(CopiedTo, Token.Begin - CopiedTo));
    const std::size_t Before = Out.size();
    AppendOperand(Line, Token, Out);
    const char Last = Out.size() > Before ? Out.back() : ' ';
    if (SignAfter && (Last == 'e' || Last == 'E')) Out += ' ';
    CopiedTo = Token.End;
  }
  Out.append(Line.substr(CopiedTo, Tokens.back().End - CopiedTo));
}

// gpasm's grouping spelled out: every operator in parentheses but the
// outermost, constant parts as their value, and a name that goes through
// arithmetic that can overflow made unsigned, whose arithmetic wraps.
void AppendGrouped(std::string_view Line, const std::vector<TToken>& Tokens, const std::vector<TNode>& Nodes,
                   const TAnalysis& Facts, int Node, bool Outermost, bool Unsigned, std::string& Out) {
  const TNode& N = Nodes[static_cast<std::size_t>(Node)];
  const TFacts& F = Facts.Facts[static_cast<std::size_t>(Node)];
  if (N.Op == TOperator::None) {
    const TToken& Token = Tokens[static_cast<std::size_t>(N.Token)];
    if (Token.Kind == TToken::Name && Unsigned) Out += "(unsigned)";
    if (Token.Kind == TToken::Name) Out.append(Line.substr(Token.Begin, Token.End - Token.Begin));
    else AppendOperand(Line, Token, Out);
    return;
  }
  if (F.Constant) {
    Out += Hex(F.Value);
    return;
  }
  // Below / % >> nothing overflows (the analysis refuses it), and there a
  // name stays signed, as gpasm divides and shifts it.
  Unsigned = KeepsLowBits(N.Op) && (Unsigned || F.Overflows);
  if (N.Right < 0) {
    Out += Spelling(N.Op);
    AppendGrouped(Line, Tokens, Nodes, Facts, N.Left, false, Unsigned, Out);
    return;
  }
  if (!Outermost) Out += '(';
  AppendGrouped(Line, Tokens, Nodes, Facts, N.Left, false, Unsigned, Out);
  Out.append(" ").append(Spelling(N.Op)).append(" ");
  AppendGrouped(Line, Tokens, Nodes, Facts, N.Right, false, Unsigned, Out);
  if (!Outermost) Out += ')';
}

// Where the trees agree, each constant part must also give gpasm's value in C.
bool ConstantPartsAgree(const std::vector<TNode>& Nodes, const std::vector<TToken>& Tokens, const TAnalysis& Facts,
                        int Node) {
  const TNode& N = Nodes[static_cast<std::size_t>(Node)];
  const TFacts& F = Facts.Facts[static_cast<std::size_t>(Node)];
  if (F.Constant) {
    std::int64_t Narrow = 0, Wide = 0;
    return EvaluateInC(Nodes, Tokens, Node, Narrow, Wide) && Narrow == F.Value && Wide == F.Value;
  }
  return N.Left < 0 || (ConstantPartsAgree(Nodes, Tokens, Facts, N.Left) &&
                        (N.Right < 0 || ConstantPartsAgree(Nodes, Tokens, Facts, N.Right)));
}

// True when C reads the tree as written without a compiler's warning: no
// comparison or logical operator (gcc's -Wbool-compare, -Wparentheses,
// -Wint-in-bool-context; ! of a number or a name is fine), and operators of
// two levels mixed only where parentheses group them, or as * within + or a
// shift within & | ^ (a chain of one operator, or of + and -, or of * / %,
// too).
bool ReadsPlainlyInC(const std::vector<TNode>& Nodes, int Node) {
  const TNode& N = Nodes[static_cast<std::size_t>(Node)];
  if (N.Op == TOperator::None) return true;
  if (N.Op == TOperator::Not) return Nodes[static_cast<std::size_t>(N.Left)].Op == TOperator::None;
  if (Compares(N.Op)) return false;
  for (const int Child : {N.Left, N.Right}) {
    if (Child < 0) continue;
    const TNode& C = Nodes[static_cast<std::size_t>(Child)];
    // ! beside a binary operator reads as a mistake for ~ or && to gcc.
    if (N.Right >= 0 && C.Op == TOperator::Not && !C.Grouped) return false;
    if (N.Right >= 0 && C.Op != TOperator::None && !IsUnary(C.Op) && !C.Grouped) {
      const bool Bitwise = N.Op == TOperator::And || N.Op == TOperator::Or || N.Op == TOperator::Xor;
      const bool Shift = C.Op == TOperator::Shl || C.Op == TOperator::Shr;
      const bool Chain = C.Op == N.Op || (Adds(C.Op) && Adds(N.Op)) || (Multiplies(C.Op) && Multiplies(N.Op)) ||
                         (Shift && (N.Op == TOperator::Shl || N.Op == TOperator::Shr));
      if (!(Chain && Child == N.Left) && !(Adds(N.Op) && Multiplies(C.Op)) && !(Bitwise && Shift)) return false;
    }
    if (!ReadsPlainlyInC(Nodes, Child)) return false;
  }
  return true;
}

bool HasOperator(const std::vector<TToken>& Tokens, bool (*Which)(TOperator)) {
  for (const TToken& Token : Tokens)
    if (Token.Kind == TToken::Operator && Which(Token.Op)) return true;
  return false;
}

}  // namespace

void AppendCharacter(unsigned char Byte, std::string& Out) {
  static constexpr struct {
    unsigned char Byte;
    const char* C;
  } kEscapes[] = {{'\'', "'\\''"}, {'\\', "'\\\\'"}, {'\n', "'\\n'"}, {'\r', "'\\r'"}, {'\t', "'\\t'"}, {0, "'\\0'"}};
  for (const auto& Escape : kEscapes)
    if (Escape.Byte == Byte) {
      Out += Escape.C;
      return;
    }
  if (Byte >= 0x20 && Byte < 0x7F) {
    Out.append(1, '\'').append(1, static_cast<char>(Byte)).append(1, '\'');
    return;
  }
  Out += Hex(Byte);
}

namespace {

// What reading a value needs beside its tokens, kept from one value to the
// next: a value then costs no allocation once the first has been read.
struct TScratch {
  std::vector<TNode> Gpasm, C;
  std::vector<TFacts> Facts;
};

// Each thread its own: the chooser's preview reads on a thread of its own.
TScratch& Scratch() {
  thread_local TScratch Kept;
  return Kept;
}

// What a value of thousands of pieces left behind is not kept.
void Trim(TScratch& Kept) {
  constexpr std::size_t kKept = 4096;
  if (Kept.Gpasm.capacity() > kKept || Kept.C.capacity() > kKept || Kept.Facts.capacity() > kKept) Kept = TScratch();
}

std::string WriteExpression(std::string_view Line, const std::vector<TToken>& Tokens, std::string& Out,
                            TScratch& Kept) {
  std::string Problem;
  TParser Gpasm(Tokens, TDialect::Gpasm, Kept.Gpasm);
  const int Root = Gpasm.Parse(Problem);
  if (Root < 0) return Problem;
  TAnalysis Analysis(Tokens, Gpasm.Nodes, Kept.Facts);
  if (!Analysis.Run(Root, Problem)) return Problem;
  const TFacts& Whole = Analysis.Facts[static_cast<std::size_t>(Root)];

  TParser C(Tokens, TDialect::C, Kept.C);
  const int CRoot = C.Parse(Problem);
  if (CRoot < 0) return Problem;
  if (Whole.Constant) {
    if (!FitsAByte(Whole.Value))
      return "its value is " + std::to_string(Whole.Value) + " to the assembler, which does not fit a byte (0 to 255)";
    std::int64_t Narrow = 0, Wide = 0;
    // Kept as written where an int of 16 bits and one of 32 bits give gpasm's value exactly.
    if (ReadsPlainlyInC(C.Nodes, CRoot) && EvaluateInC(C.Nodes, Tokens, CRoot, Narrow, Wide) &&
        Narrow == Whole.Value && Wide == Whole.Value) {
      AppendAsWritten(Line, Tokens, Out);
    } else {
      Out += Hex(Whole.Value & 0xFF);
    }
    return {};
  }
  bool LargeOperand = false;
  for (const TToken& Token : Tokens)
    LargeOperand = LargeOperand || (Token.Kind == TToken::Operand && Token.Number > 255);
  const bool AssemblerOnly = HasOperator(Tokens, TakesAPrimary);
  if (SameTree(Gpasm.Nodes, Root, C.Nodes, CRoot) && !Whole.Overflows && !LargeOperand && !AssemblerOnly &&
      ReadsPlainlyInC(C.Nodes, CRoot) && ConstantPartsAgree(Gpasm.Nodes, Tokens, Analysis, Root)) {
    AppendAsWritten(Line, Tokens, Out);
  } else {
    AppendGrouped(Line, Tokens, Gpasm.Nodes, Analysis, Root, true, false, Out);
  }
  return {};
}

}  // namespace

std::string TooDeepProblem() {
  return "it nests deeper than the " + std::to_string(kDeepestValue) +
         " levels of parentheses and operators this program reads; write its value";
}

std::string WriteExpression(std::string_view Line, const std::vector<TToken>& Tokens, std::string& Out) {
  TScratch& Kept = Scratch();
  std::string Problem = WriteExpression(Line, Tokens, Out, Kept);
  Trim(Kept);
  return Problem;
}

bool EvaluateCExpression(const std::vector<TToken>& Tokens, std::int64_t& Value, std::string& Problem) {
  TScratch& Kept = Scratch();
  TParser C(Tokens, TDialect::C, Kept.C);
  const int Root = C.Parse(Problem);
  bool Known = Root >= 0;
  // Every node after those below it: one walk in their order, no recursion.
  std::vector<TFacts>& Values = Kept.Facts;
  Values.assign(C.Nodes.size(), TFacts{});
  for (std::size_t I = 0; Known && I < C.Nodes.size(); ++I) {
    const TNode& N = C.Nodes[I];
    std::int64_t& Result = Values[I].Value;
    if (N.Op == TOperator::None) {
      const TToken& Token = Tokens[static_cast<std::size_t>(N.Token)];
      Result = Token.Number;
      if (Token.Kind != TToken::Operand) Known = false, Problem = "a name stands where C needs a number";
      continue;
    }
    const std::int64_t L = Values[static_cast<std::size_t>(N.Left)].Value;
    const std::int64_t R = N.Right >= 0 ? Values[static_cast<std::size_t>(N.Right)].Value : 0;
    if ((N.Op == TOperator::Shl || N.Op == TOperator::Shr) && (R < 0 || R > 31)) {
      Problem = "it shifts by more than C's int has bits";
      Known = false;
    } else if (N.Op == TOperator::High || N.Op == TOperator::Low || N.Op == TOperator::Upper) {
      Problem = "an operator that C does not have";
      Known = false;
    } else {
      Known = Apply(N.Op, L, R, Result, Problem);
      // Kept within C's 32 bits, whose low byte the array holds.
      Result = Wrap32(Result);
    }
  }
  if (Known) Value = Values[static_cast<std::size_t>(Root)].Value;
  Trim(Kept);
  return Known;
}
