#pragma once

// The file format's byte rules, free of any file or platform code.

#include "TableStyle.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// First line of every converted file, line feed included.
inline constexpr std::string_view kMarkerLine = "//Pelvorin made by Nusk\n";

// A table file is one leading line and eight data lines.
inline constexpr std::size_t kTableLines = 9;

enum class TTableStatus {
  Converted,         // Output holds the new file content
  AlreadyConverted,  // the first line is the marker line
  TooShort,          // fewer than nine lines; LinesFound says how many
  Refused,           // a data line cannot be written as C with certainty
};

struct TTableResult {
  TTableStatus Status = TTableStatus::TooShort;
  std::size_t LinesFound = 0;  // lines read, at most nine
  std::string Output;          // as it goes on disk, CR LF line ends
  // For Refused: the first data line that cannot be converted, counted from 1
  // as the file's lines, its text as read (CRs dropped, at most
  // kRefusedTextKept bytes of it) and what is wrong with it and what to write.
  std::size_t RefusedLine = 0;
  std::string RefusedText;
  std::string Problem;
};

// How much of a refused line the result keeps for showing.
inline constexpr std::size_t kRefusedTextKept = 1024;

// Reads a table as its bytes arrive, so that a caller can stop reading a
// large file as soon as the ninth line (or the marker line) is in.
// Every CR is dropped, 0x1A ends the input, a line feed ends a line. Each
// data line is converted as soon as it ends (see ConvertDataLine); after the
// first one that cannot be, the lines are only counted.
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
  void TakeDataLine(std::string_view Text, bool LineFeed, std::string* Owner);
  std::string BuildOutput() const;
  void EndInput();

  TTableStyle Style_;
  std::size_t LinesEnded_ = 0;
  std::string Current_;  // the line being read, without CRs
  bool LineStarted_ = false;
  // The data lines' C as far as converted; a line in the table's own layout is
  // kept as read (and loses kLayoutPrefix characters in the output), so that
  // it is copied only once more.
  struct TDataLine {
    std::string Text;
    bool AsRead = false;
    bool LineFeed = false;
  };
  std::vector<TDataLine> DataLines_;
  std::size_t RefusedLine_ = 0;
  std::string RefusedText_;
  std::string Problem_;
  // The first line is only compared with the marker line: past what that
  // needs, just whether anything but blanks and tabs follows is kept.
  bool FirstLineTailNotBlank_ = false;
  bool Ended_ = false;
  bool Marker_ = false;
};

// The whole conversion of a file's bytes in one call.
TTableResult ConvertImageText(std::string_view Input, const TTableStyle& Style = {});
