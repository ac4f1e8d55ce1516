#pragma once

// The file format's byte rules, free of any file or platform code.

#include "DataLine.h"
#include "TableStyle.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// First line of every converted file, line feed included.
inline constexpr std::string_view kMarkerLine = "//Pelvorin made by Nusk\n";
// The same line as a block comment, for compilers held to C89 (TTableStyle::C89).
inline constexpr std::string_view kBlockMarkerLine = "/*Pelvorin made by Nusk*/\n";

// A table file is one leading line and eight data lines.
inline constexpr std::size_t kTableLines = 9;
// The rows (lines with values) of a table that is not read whole (TTableStyle::All).
inline constexpr std::size_t kTableRows = kTableLines - 1;

enum class TTableStatus {
  Converted,         // Output holds the new file content
  AlreadyConverted,  // the first line is the marker line
  TooShort,          // fewer than nine lines; LinesFound says how many
  Refused,           // a data line cannot be written as C with certainty, or
                     // the file goes on after the table
  TooFewRows,        // nine lines or more, but fewer rows than the table needs
};

struct TTableResult {
  TTableStatus Status = TTableStatus::TooShort;
  std::size_t LinesFound = 0;  // lines read
  std::size_t RowsFound = 0;   // lines with values among them
  // As it goes on disk, CR LF line ends: what the reader made of the table
  // and was not taken (TImageTableReader::Output) before.
  std::string Output;
  // For Converted: where in the whole C the reader gave (taken or not) the
  // rows start (after the declaration's line), how many elements the array
  // has, and the first row whose values name symbols: its place in that C and
  // its line in the table (0: none).
  std::size_t RowsAt = 0;
  std::size_t Elements = 0;
  std::size_t SymbolRowAt = 0;
  std::size_t SymbolRowLine = 0;
  // For Refused: the first data line that cannot be converted, counted from 1
  // as the file's lines, its text as read (CRs dropped, at most
  // kRefusedTextKept bytes of it) and what is wrong with it and what to write.
  std::size_t RefusedLine = 0;
  std::string RefusedText;
  std::string Problem;  // also for TooFewRows
};

// The problem of a file that goes on after its table's eighth row (without
// TTableStyle::All): converting every row is what its author may want.
inline constexpr std::string_view kTableGoesOn =
    "the table's eight rows end before it, and gpasm reads this line too; convert every row with --all (-a), "
    "or remove what follows the table";

// How much of a refused line the result keeps for showing.
inline constexpr std::size_t kRefusedTextKept = 1024;

// Reads a table as its bytes arrive, so that a caller can stop reading a
// large file as soon as the result is settled: at the marker line, at END, or
// (unless the style takes all rows) at the first line after the eighth row
// that is not blank, a comment or END, which is refused. Lines after the
// table are looked at, never kept: the memory used stays that of the table.
// Every CR is dropped, 0x1A ends the input, a line feed ends a line. Each
// data line is converted as soon as it ends (see ConvertDataLine) and its C
// given at once (Output); only the end of the last row so far ("," or "};")
// and the lines without values after it wait, as they depend on what
// follows. A line without values among the rows is kept as a C comment.
// After the first line that cannot be converted, the lines are only
// counted, up to the ninth.
// A first line that is the marker line, after a UTF-8 byte-order mark and
// before blanks and tabs that an editor may have added, counts as the marker.
class TImageTableReader {
public:
  explicit TImageTableReader(TTableStyle Style = {}) : Style_(std::move(Style)) {}

  // Takes the next bytes; returns false once no further input is wanted.
  bool Feed(std::string_view Chunk);

  // Whether what was fed so far may still be a table converted before: false
  // once the first line is known not to be the marker line.
  bool MayBeConverted() const;

  // The C made of the lines fed so far and not yet taken: the output starts
  // with the marker line once the first line is known not to be it. A table
  // refused later makes all of it void: the caller keeps it where it can
  // drop it. Valid until the next call of Feed, OutputTaken or Finish.
  std::string_view Output() const { return Out_; }
  // The caller has what Output gave.
  void OutputTaken() {
    Given_ += Out_.size();
    Out_.clear();
  }
  // Where the rows start in the whole C given (0 until the output starts),
  // and the first row naming symbols: its place in that C (0: none so far)
  // and its line in the table. A caller that writes the C as it comes puts
  // a #line before that row.
  std::size_t RowsAt() const { return RowsAt_; }
  std::size_t SymbolRowAt() const { return SymbolRowAt_; }
  std::size_t SymbolRowLine() const { return SymbolRowLine_; }

  // Ends the input (end of file) and gives the result.
  TTableResult Finish();

private:
  void AppendText(std::string_view Bytes);
  void Keep(const char* Bytes, std::size_t Size);
  void EndLine(bool LineFeed);
  void CountLine();
  bool TakePlainLine(std::string_view Line);
  bool TakeWholeLine(std::string_view Line);
  bool FirstLineIsMarker() const;
  // MayBePlain false: IsPlainLayoutLine has said no already.
  void TakeDataLine(std::string_view Text, bool LineFeed, bool MayBePlain = true);
  void CheckNames(const TLineNames& Names, std::string_view Text);
  void TakeLineAfterTable(std::string_view Text);
  void WatchLineAfterTable(const char* Bytes, std::size_t Size);
  void Refuse(std::size_t Line, std::string_view Text, std::string Problem);
  bool AfterTable() const { return !Style_.All && Rows_ == kTableRows; }
  void StartOutput();
  void StartRow();
  void EndInput();

  TTableStyle Style_;
  std::size_t LinesEnded_ = 0;
  std::string Current_;  // the line being read, without CRs
  bool LineStarted_ = false;
  // The C given and not yet taken, and how much was taken before it.
  std::string Out_;
  std::size_t Given_ = 0;
  bool OutputStarted_ = false;
  // The last row so far ended with a line feed: its "," or "};" and that
  // line feed are still to come.
  bool RowLineFeed_ = false;
  // The C of the lines without values after the last row so far, line ends
  // included: given only if a row follows.
  std::string Pending_;
  std::string Line_;  // one line's C, reused
  std::size_t RowsAt_ = 0;
  std::size_t SymbolRowAt_ = 0;
  std::size_t Rows_ = 0;
  std::size_t Elements_ = 0;
  std::size_t SymbolRowLine_ = 0;
  // The table's labels, and the line where each name its values use is first
  // used: a label used as a value is the table's address, which C does not have.
  std::map<std::string, std::size_t, std::less<>> Labels_, FirstUse_;
  // A line after the table: its first characters after the blanks decide.
  std::string AfterTableLead_;
  std::size_t RefusedLine_ = 0;
  std::string RefusedText_;
  std::string Problem_;
  // The first line is only compared with the marker line: past what that
  // needs, just whether anything but blanks and tabs follows is kept.
  bool FirstLineTailNotBlank_ = false;
  bool Ended_ = false;
  bool EndsEarly_ = false;  // END before the eighth row
  bool Marker_ = false;
};

// Feeds Chunk to Reader in pieces of about Piece bytes, each ending where a
// line does (a line longer than Piece is one piece, and stays as fast), and
// calls Drain after each, so that the output waiting in Reader stays about
// a piece's worth whatever the chunk's size. Returns what Feed returned last.
template <typename TDrain>
bool FeedInPieces(TImageTableReader& Reader, std::string_view Chunk, std::size_t Piece, const TDrain& Drain) {
  bool More = true;
  while (More && !Chunk.empty()) {
    std::size_t Size = Chunk.size();
    if (Size > Piece) {
      const std::size_t LineEnd = Chunk.find('\n', Piece);
      if (LineEnd != std::string_view::npos) Size = LineEnd + 1;
    }
    More = Reader.Feed(Chunk.substr(0, Size));
    Drain();
    Chunk.remove_prefix(Size);
  }
  return More;
}

// The whole conversion of a file's bytes in one call.
TTableResult ConvertImageText(std::string_view Input, const TTableStyle& Style = {});
