#pragma once

// A converted table read back as the picture it is: each line of its C array
// that holds values is a row of pixels, its bytes side by side. The values
// are read as C reads them, so that the picture is what the array holds.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One row of the picture: its bytes, most significant bit at the left, a set
// bit lit; or, when a value is not a number (a name the user's C defines),
// why it cannot be drawn (Bytes then still holds one byte per value).
struct TPictureRow {
  std::vector<unsigned char> Bytes;
  std::string NotDrawn;

  std::size_t Width() const { return Bytes.size() * 8; }
  bool Drawn() const { return NotDrawn.empty(); }
  // Whether pixel X (from the left, 0 on) is lit; false past the row's end.
  bool Lit(std::size_t X) const { return Drawn() && X < Width() && ((Bytes[X / 8] >> (7 - X % 8)) & 1) != 0; }
};

// Reads the rows of the C array in a converted table (its text from the
// start), as its bytes arrive: what comes before the array's "{" is skipped,
// comments and directives are dropped, each line with values is one row, and the array's
// "}" ends the reading. Memory is that of the rows (and of one value).
class TArrayPictureReader {
public:
  // Takes the next bytes; returns false once the array has ended.
  bool Feed(std::string_view Chunk);
  // The rows read so far, the last one ended.
  std::vector<TPictureRow> Finish();
  // Moves the rows ended so far to the end of Into: Finish then gives the rest.
  void TakeRows(std::vector<TPictureRow>& Into) {
    for (TPictureRow& Row : Rows_) Into.push_back(std::move(Row));
    Rows_.clear();
  }

private:
  void Take(char C);
  void EndValue();
  void EndRow();

  enum class TState { BeforeArray, InArray, Ended } State_ = TState::BeforeArray;
  // Inside a comment or a character constant, what ends it is looked for.
  enum class TSkip { None, Slash, LineComment, BlockComment, BlockStar, Quote, QuoteEscape } Skip_ = TSkip::None;
  bool AtLineStart_ = false;   // only blanks so far on the array's line
  int Depth_ = 0;              // of parentheses within a value
  std::string Value_;          // the value being read, as written
  bool ValueTooLong_ = false;  // more than any value the program writes
  TPictureRow Row_;
  bool RowHasValue_ = false;
  std::vector<TPictureRow> Rows_;
};

// Evaluates Text, one value of a C array, as C gives its byte: integer and
// character constants, parentheses, and C's unary and binary operators.
// Returns false with Why set when it is not a constant C can tell here (a
// name: "\"ROW_TOP\" is a name that the C defines").
bool EvaluateCValue(std::string_view Text, unsigned char& Byte, std::string& Why);
