#pragma once

// How the program words what happened to a file, for each place it is shown:
// a line on standard error, or the error box. Names are data: a name may hold
// any byte, and none of them may reach a terminal as a command or break a
// report into lines that seem to be about other files.

#include "ConversionError.h"
#include "ImageConversion.h"
#include "TablePicture.h"
#include "Words.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The one message the program shows by itself.
inline constexpr std::string_view kAlreadyConverted = "File already converted!";

// Name as it is when it is plain; otherwise quoted in the shell's escape
// style, as GNU tools quote names: control characters, invalid UTF-8, and
// blanks at either end.
std::string QuoteForTerminal(const std::string& Name);
// Name in double quotes, with control characters shown as visible symbols,
// invalid UTF-8 as U+FFFD and a very long name shortened in its middle.
std::string QuoteForBox(const std::string& Name);

// The error box's text for a failure (after the empty line the box starts with).
std::string FormatForBox(const EConversionError& Error);
// The box's words for a failure, starting in lower case, the name shown
// through Quote (QuoteForTerminal for standard error, QuoteForBox for a box
// of several reports): "cannot convert NAME: REASON. STATE".
std::string FormatReport(const EConversionError& Error, std::string (*Quote)(const std::string&));

// The report of one of several files, as FormatReport words a failure: for
// a file converted before "NAME: File already converted! It was left as it
// is." (with Output, the -o it went to, "It was written to OUTPUT as it
// is."); empty for a file that was converted. The words around the fixed
// text through Translate.
std::string ReportOf(const std::string& File, TConversionOutcome Outcome, const EConversionError* Failure,
                     std::string (*Quote)(const std::string&), const std::string& Output = {},
                     TTranslate Translate = InEnglish);

// What a line on standard error is about, and how much it matters.
enum class TSeverity { Error, Warning, Note };
// A line for standard error, without its line feed, led as compilers lead
// theirs so that editors and IDEs jump to the place: "FILE:LINE: error: WORDS"
// for a place in a file, "FILE: error: WORDS" for a whole file, and
// "asm2rom: WORDS" where there is no file to open (File empty, or "-", which
// is a standard stream). Line 0: no line. File is quoted for the terminal.
std::string TerminalLine(const std::string& File, std::size_t Line, TSeverity Severity, const std::string& Words);

// ReportOf for standard error, led by the place it is about (TerminalLine):
// the failure's own file and its refused line, "warning:" for a file
// converted before; a failure to write a standard stream is no file's.
std::string TerminalReportOf(const std::string& File, TConversionOutcome Outcome, const EConversionError* Failure,
                             const std::string& Output = {});

// Reports of several files for one box: the first Shown in full, then how many more.
std::string JoinForBox(const std::vector<std::string>& Reports, std::size_t Shown = 15,
                       TTranslate Translate = InEnglish);

// The picture for a terminal, each line ended by a line feed and none ending
// in a blank: with Blocks, two pixel rows a line as "▀", "▄", "█" and blanks;
// else one row a line as "#" (lit) and "." (each row as wide as it is). A
// row that cannot be drawn shows "?" across its width.
std::string DrawForTerminal(const TTablePicture& Picture, bool Blocks);
// One line of that picture, line feed included: with Blocks the rows Top
// and Bottom (null below the last row), else Top alone.
std::string DrawLineForTerminal(const TPictureRow& Top, const TPictureRow* Bottom, bool Blocks);

// The question put when a table chosen alone goes on past its eighth row.
inline constexpr const char* kConvertAllQuestion = TRANSLATABLE("Box", "Convert all of its rows?");

// What a chooser shows of a file before it is confirmed.
struct TChooserPreview {
  TTablePicture Picture;
  // What confirming it would do: "converts", "already converted", "goes on
  // past its eighth row: asks "Convert all of its rows?"" (what follows may
  // be a label, not a row), or the box's words for why it would be refused
  // ("Cannot convert it: it is read-only").
  std::string Outcome;
  // One line: the picture's size and the outcome ("8 by 8 pixels,
  // converts"), or the box's words alone where there is no picture.
  std::string Line;
};

// A picture's size before what confirming it would do: "8 by 8 pixels, converts".
std::string SizeAndOutcome(std::size_t Width, std::size_t Height, const std::string& Outcome,
                           TTranslate Translate = InEnglish);

// Reads FileName as the chooser converts it. A table that goes on past its
// eighth row is drawn whole, as confirming it asks whether to convert all of
// its rows; past the bytes a preview reads it is not drawn, but its line
// still says that confirming asks. Its words through Translate.
TChooserPreview ChooserPreviewOf(const std::string& FileName, TTranslate Translate = InEnglish);
