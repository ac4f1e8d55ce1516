#pragma once

// One value of a data line made of several pieces (operators, parentheses),
// read as gpasm reads it and written as C that gives gpasm's byte under a
// 16-bit int (sdcc) and a 32-bit int (gcc) alike.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TOperator : unsigned char {
  None,
  // binary
  Mul,
  Div,
  Mod,
  Add,
  Sub,
  Shl,
  Shr,
  Lt,
  Le,
  Gt,
  Ge,
  Eq,
  Ne,
  And,
  Xor,
  Or,
  LogicalAnd,
  LogicalOr,
  // unary
  Negate,
  Plus,
  Not,
  Complement,
  High,
  Low,
  Upper,
};

// A piece of a value as the line's reader found it.
struct TToken {
  enum TKind : unsigned char { Operand, Name, Operator, Open, Close } Kind = Operand;
  // How an operand goes into C when it is written as it stands: as written,
  // as a hexadecimal number, or as a character constant.
  enum TForm : unsigned char { AsWritten, Hex, Char } Form = AsWritten;
  TOperator Op = TOperator::None;    // for Operator
  std::uint32_t Begin = 0, End = 0;  // its text in the line
  std::int64_t Number = 0;           // an operand's value
};

// How deep a value may nest: each parenthesis within another, each unary
// operator and each operator waiting for its right side is a level, and so
// is each operator of a chain (0+0+0 is three levels). No table comes near;
// a deeper value is refused, never read on the stack.
inline constexpr int kDeepestValue = 256;

// Why a value deeper than kDeepestValue is refused, naming the limit.
std::string TooDeepProblem();

// Appends to Out the C for the value Tokens (pieces of Line, checked by the
// line's reader for order and parentheses): as written where both compilers
// read it as gpasm does, else its value when it is constant, else with
// gpasm's grouping in parentheses and arithmetic that cannot overflow.
// Returns what is wrong (Out then unchanged), or an empty string.
std::string WriteExpression(std::string_view Line, const std::vector<TToken>& Tokens, std::string& Out);

// The value of Tokens, a constant expression of C's notation (operands,
// operators, parentheses), as C computes it in an int of 32 bits; false with
// Problem set when C gives it no value here (a name, a division by zero, a
// shift past 31 bits, a malformed or too deep expression).
bool EvaluateCExpression(const std::vector<TToken>& Tokens, std::int64_t& Value, std::string& Problem);

// True for a byte that gpasm lays down: -128 to 255 (a negative one as its
// two's complement, as C converts it too).
// Appends Byte as a C character constant ('A', '\'', '\n') or, when it has
// none that reads the same everywhere, as a hexadecimal number.
void AppendCharacter(unsigned char Byte, std::string& Out);

inline bool FitsAByte(std::int64_t Value) { return Value >= -128 && Value <= 255; }
