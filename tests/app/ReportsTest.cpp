// How failures and names are worded for a terminal and for a box.

#include "CommandLine.h"
#include "FileTestSupport.h"
#include "Reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

TPictureRow Row(std::vector<unsigned char> Bytes, std::string NotDrawn = {}) {
  return {std::move(Bytes), std::move(NotDrawn)};
}

// Two rows a line in blocks, or one a line in # and .; rows of their own
// widths, no blank at a line's end, an odd last row, rows that cannot be drawn.
// The chooser's line: the picture's size and the outcome, or the box's words for a refusal.
TEST(Reports, OutcomeLineForTheChooser) {
  TTempFolder Dir;
  WriteBytes(Dir / "table.asm", SampleTable());
  WriteBytes(Dir / "done.asm", SampleOutput());
  WriteBytes(Dir / "ro.asm", SampleTable(), 0444);
  WriteBytes(Dir / "short.asm", "; one line\n");
  // A 16x16 sprite: confirmed alone, the chooser asks to convert every row.
  std::string Tall = "; 16x16\n";
  for (int Row = 0; Row < 16; ++Row) Tall += "  db 0x81, 0x18\n";
  WriteBytes(Dir / "tall.asm", Tall);
  // A font past the MiB a preview reads: confirming it still asks, though it cannot be drawn.
  std::string Font = "; font\n";
  while (Font.size() <= kPreviewBytes) Font += "  db 0x81, 0x18\n";
  WriteBytes(Dir / "font.asm", Font);
  // A label after its eighth row: it goes on, though every row read it has only eight.
  WriteBytes(Dir / "label.asm", SampleTable() + "next:\n");
  // Past its eighth row it is code: every row read, it is still refused.
  WriteBytes(Dir / "code.asm", SampleTable() + "  movlw 0x42\n");
  const struct {
    const char* Name;
    std::string Line;
  } Cases[] = {
      {"table.asm", "16 by 8 pixels, converts"},
      {"done.asm", "16 by 8 pixels, already converted"},
      {"ro.asm", "Cannot convert it: it is read-only"},
      {"short.asm", "Cannot convert it: it holds 1 line, but a table needs nine (a first line and eight data lines)"},
      {"missing.asm", "Cannot open it: No such file or directory"},
      {"tall.asm", "16 by 16 pixels, goes on past its eighth row: asks \"Convert all of its rows?\""},
      {"label.asm", "16 by 8 pixels, goes on past its eighth row: asks \"Convert all of its rows?\""},
      {"font.asm", "goes on past its eighth row and the 1 MiB a preview reads: asks \"Convert all of its rows?\""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(ChooserPreviewOf(Dir / Case.Name).Line, Case.Line);
  }
  // Values nested past any table, as an attacker writes them: the preview
  // names the line and the limit, and the file stays as it was.
  const auto WithLineFour = [](const std::string& Values) {
    return "; t\n  db 1\n  db 2\n  db " + Values + "\n  db 3\n  db 4\n  db 5\n  db 6\n  db 7\n";
  };
  const std::string Deep = WithLineFour(std::string(100000, '(') + "1" + std::string(100000, ')'));
  WriteBytes(Dir / "deep.asm", Deep);
  std::string Chain = "0";
  for (int I = 0; I < 200000; ++I) Chain += "+0";
  WriteBytes(Dir / "chain.asm", WithLineFour(Chain));
  for (const char* Name : {"deep.asm", "chain.asm"}) {
    SCOPED_TRACE(Name);
    const std::string Line = ChooserPreviewOf(Dir / Name).Line;
    EXPECT_EQ(Line.rfind("Cannot convert it: line 4, ", 0), 0u) << Line.substr(0, 300);
    EXPECT_NE(Line.find("deeper than the 256 levels"), std::string::npos) << Line.substr(0, 300);
  }
  EXPECT_EQ(ReadBytes(Dir / "deep.asm"), Deep);
  const TChooserPreview Code = ChooserPreviewOf(Dir / "code.asm");
  EXPECT_TRUE(Code.Picture.Rows.empty());
  EXPECT_EQ(Code.Outcome.rfind("Cannot convert it: line 10, ", 0), 0u) << Code.Outcome;
}

TEST(Reports, PicturesForTheTerminal) {
  TTablePicture Picture;
  Picture.Rows = {Row({0xC3}), Row({0x81, 0x01}), Row({0x18}), Row({0x00}), Row({0x00}, "\"X\" is a name"),
                  Row({0xF0})};
  EXPECT_EQ(DrawForTerminal(Picture, false), "##....##\n#......#.......#\n...##...\n........\n????????\n####....\n");
  EXPECT_EQ(DrawForTerminal(Picture, true),
            "\u2588\u2580    \u2580\u2588       \u2584\n"
            "   \u2580\u2580\n"
            "????????\n");
  TTablePicture Odd;
  Odd.Rows = {Row({0x80}), Row({0x40}), Row({0x20})};
  EXPECT_EQ(DrawForTerminal(Odd, true), "\u2580\u2584\n  \u2580\n");
  EXPECT_EQ(DrawForTerminal(TTablePicture(), true), "");
}

TEST(Reports, NamesForTheTerminal) {
  const struct {
    const char* Name;
    std::string In, Out;
  } Cases[] = {
      {"plain", "dir/table.asm", "dir/table.asm"},
      {"blanks inside and other scripts", "Bild äöü 画像.asm", "Bild äöü 画像.asm"},
      {"line feed", "a\nb.asm", "'a'$'\\n''b.asm'"},
      {"carriage return", "a\rb", "'a'$'\\r''b'"},
      {"escape sequence", "t\x1b]0;x\x07.asm", "'t'$'\\033'']0;x'$'\\a''.asm'"},
      {"C1 control",
       "a\xC2\x9B"
       "b",
       "'a'$'\\302\\233''b'"},
      {"invalid UTF-8",
       "a\xFF"
       "b",
       "'a'$'\\377''b'"},
      {"truncated sequence at the end", "a\xE6\x97", "'a'$'\\346'$'\\227'"},
      {"leading blank", " a.asm", "' a.asm'"},
      {"trailing blank", "a.asm ", "'a.asm '"},
      {"quote in a quoted name", "it's\n", "'it'\\''s'$'\\n'"},
      {"direction override",
       "a\xE2\x80\xAE"
       "b",
       "'a'$'\\342\\200\\256''b'"},
      {"empty", "", "''"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(QuoteForTerminal(Case.In), Case.Out);
  }
}

TEST(Reports, NamesInABox) {
  EXPECT_EQ(QuoteForBox("Bild 画像.asm"), "\"Bild 画像.asm\"");
  EXPECT_EQ(QuoteForBox("a\nb\x1b\x7f"), "\"a\u240Ab\u241B\u2421\"");
  EXPECT_EQ(QuoteForBox("a\xFF\xE2\x80\xAE"), "\"a\uFFFD\uFFFD\"");
  // A name of thousands of characters keeps its start and its end.
  std::string Long = "start";
  for (int I = 0; I < 1000; ++I) Long += "\xD0\xB9";
  Long += "end.asm";
  const std::string Shown = QuoteForBox(Long);
  EXPECT_EQ(Shown.rfind("\"start", 0), 0u);
  EXPECT_NE(Shown.find("\u2026"), std::string::npos);
  EXPECT_EQ(Shown.substr(Shown.size() - 8), "end.asm\"");
  EXPECT_LT(Shown.size(), 600u);
}

EConversionError Failure(TFileState State) {
  EConversionError::TDetails D;
  D.FileName = "dir/a\nb.asm";
  D.Step = TConversionStep::RemoveOld;
  D.Code = std::make_error_code(std::errc::io_error);
  D.State = State;
  D.Where = "dir/.a\nb.asm.asm2rom-1";
  return EConversionError(D);
}

// One wording test for each presenter and each state the file can be left in.
TEST(Reports, WordingForEachState) {
  const struct {
    TFileState State;
    std::string Box, Terminal;
  } Cases[] = {
      {TFileState::Untouched,
       "Cannot remove the previous content of \"dir/a\u240Ab.asm\": Input/output error.\nThe file was left untouched.",
       "cannot remove the previous content of 'dir/a'$'\\n''b.asm': Input/output error. The file was left untouched."},
      {TFileState::Replaced,
       "The content of \"dir/a\u240Ab.asm\" was replaced, but its previous content is left in "
       "\"dir/.a\u240Ab.asm.asm2rom-1\": Input/output error.",
       "the content of 'dir/a'$'\\n''b.asm' was replaced, but its previous content is left in "
       "'dir/.a'$'\\n''b.asm.asm2rom-1': Input/output error."},
      {TFileState::ReplacedNotDurable,
       "The content of \"dir/a\u240Ab.asm\" was replaced, but it may not be on disk yet: Input/output error.",
       "the content of 'dir/a'$'\\n''b.asm' was replaced, but it may not be on disk yet: Input/output error."},
  };
  for (const auto& Case : Cases) {
    const EConversionError Error = Failure(Case.State);
    EXPECT_EQ(FormatForBox(Error), Case.Box);
    EXPECT_EQ(FormatReport(Error, QuoteForTerminal), Case.Terminal);
    EXPECT_EQ(TerminalReportOf("dir/a\nb.asm", coConverted, &Error), "'dir/a'$'\\n''b.asm': error: " + Case.Terminal);
  }
}

// On a terminal each report is led as compilers lead theirs, so that vim's
// errorformat, Emacs's compilation mode and IDEs' problem matchers jump to
// it: the failure's own file (with -o the output's, when it is the output
// that failed), its refused line, "error:" or "warning:"; a standard stream
// is no file to open, and the program's name leads. A box keeps to the words.
TEST(Reports, TerminalLinesAreLedByTheirPlace) {
  TFailure Refused = FailureAt(TConversionStep::Convert, TConversionProblem::NotATable);
  Refused.Count = 4;
  Refused.Detail = "line 4, \"db 1+\", cannot be written as C with certainty: it ends in an operator";
  const EConversionError Line = FailureOf("dir/a b.asm", Refused);
  const EConversionError Whole =
      FailureOf("dir/a b.asm", FailureAt(TConversionStep::Open, TConversionProblem::System,
                                         std::make_error_code(std::errc::no_such_file_or_directory)));
  const EConversionError Output =
      FailureOf("out/t.h", FailureAt(TConversionStep::Convert, TConversionProblem::SameAsInput));
  const EConversionError Stream = FailureOf(
      "standard output",
      FailureAt(TConversionStep::WriteStream, TConversionProblem::System, std::make_error_code(std::errc::io_error)));
  TFailure StdinRefused = Refused;
  const EConversionError FromStdin = FailureOf("-", StdinRefused);
  const std::string Words =
      "cannot convert dir/a b.asm: line 4, \"db 1+\", cannot be written as C with certainty: "
      "it ends in an operator. The file was left untouched.";
  const struct {
    const char* Name;
    std::string File;
    TConversionOutcome Outcome;
    const EConversionError* Failure;
    std::string Output, Terminal;
  } Cases[] = {
      {"refused_line", "dir/a b.asm", coConverted, &Line, "", "dir/a b.asm:4: error: " + Words},
      {"whole_file", "dir/a b.asm", coConverted, &Whole, "",
       "dir/a b.asm: error: cannot open dir/a b.asm: No such file or directory. The file was left untouched."},
      {"output_failed", "t.asm", coConverted, &Output, "out/t.h",
       "out/t.h: error: cannot convert out/t.h: it and the table are the same file. The file was left untouched."},
      {"converted_before", "t.asm", coAlreadyConverted, nullptr, "",
       "t.asm: warning: t.asm: File already converted! It was left as it is."},
      {"converted_before_to_output", "t.asm", coAlreadyConverted, nullptr, "t.h",
       "t.asm: warning: t.asm: File already converted! It was written to t.h as it is."},
      {"standard_output", "t.asm", coConverted, &Stream, "-",
       "asm2rom: cannot write to standard output: Input/output error."},
      {"standard_input", "-", coConverted, &FromStdin, "-",
       "asm2rom: cannot convert -: line 4, \"db 1+\", cannot be written as C with certainty: it ends in an "
       "operator. The file was left untouched."},
      {"converted", "t.asm", coConverted, nullptr, "", ""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(TerminalReportOf(Case.File, Case.Outcome, Case.Failure, Case.Output), Case.Terminal);
  }
  EXPECT_EQ(FormatReport(Line, QuoteForTerminal), Words);
  EXPECT_EQ(FormatReport(Line, QuoteForBox),
            "cannot convert \"dir/a b.asm\": line 4, \"db 1+\", cannot be written "
            "as C with certainty: it ends in an operator. The file was left untouched.");
  // A name that must be quoted is quoted in its place too.
  EXPECT_EQ(TerminalLine("a\nb.asm", 7, TSeverity::Note, "words"), "'a'$'\\n''b.asm':7: note: words");
}

// 300 files that fail from a desktop: one box that still fits on the screen.
TEST(Reports, ManyReportsMakeABoxOfAFewLines) {
  TTempFolder Dir;
  TCommandLine Line;
  Line.Action = TCommandAction::Convert;
  Line.FromDesktop = true;
  for (int I = 0; I < 300; ++I) Line.Files.push_back(Dir / ("missing" + std::to_string(I) + ".asm"));
  std::FILE* Err = std::tmpfile();
  std::vector<std::string> Boxes;
  EXPECT_EQ(RunCommandLine(Line, stdout, Err, [&Boxes](const std::string& Text) { Boxes.push_back(Text); }),
            kExitFailed);
  std::fclose(Err);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_LE(std::count(Boxes[0].begin(), Boxes[0].end(), '\n'), 16);
  EXPECT_NE(Boxes[0].find("missing0.asm"), std::string::npos);
  EXPECT_NE(Boxes[0].find("and 285 more"), std::string::npos) << Boxes[0];
}

}  // namespace
