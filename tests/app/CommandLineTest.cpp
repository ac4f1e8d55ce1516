// Reading the command line: which arguments are files, options and mistakes.

#include "CommandLine.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct TCase {
  const char* Name;
  std::vector<std::string> Args;
  TCommandAction Action;
  std::vector<std::string> Files;
  std::string Problem;
  bool All = false;
};

TEST(CommandLine, Parse) {
  using A = TCommandAction;
  const std::vector<TCase> Cases = {
      {"nothing", {}, A::Chooser, {}, ""},
      {"files_in_order", {"b.asm", "/abs/a.asm", "with blank.asm"}, A::Convert, {"b.asm", "/abs/a.asm", "with blank.asm"}, ""},
      {"dash_alone_is_a_file", {"-"}, A::Convert, {"-"}, ""},
      {"double_dash_ends_options", {"a.asm", "--", "-x.asm", "--help"}, A::Convert, {"a.asm", "-x.asm", "--help"}, ""},
      {"help", {"a.asm", "--help"}, A::Help, {}, ""},
      {"short_help", {"-h"}, A::Help, {}, ""},
      {"version", {"--version", "a.asm"}, A::Version, {}, ""},
      {"unknown_long_option", {"--force", "a.asm"}, A::Mistake, {}, "unknown option '--force'"},
      {"unknown_short_option", {"-x.asm"}, A::Mistake, {}, "unknown option '-x.asm'"},
      {"nothing_after_double_dash", {"--"}, A::Mistake, {}, "no file after '--'"},
      {"all_short", {"-a", "a.asm"}, A::Convert, {"a.asm"}, "", true},
      {"all_long_after_file", {"a.asm", "--all"}, A::Convert, {"a.asm"}, "", true},
      {"all_after_double_dash_is_a_file", {"--", "--all"}, A::Convert, {"--all"}, ""},
      {"all_takes_no_value", {"--all=yes", "a.asm"}, A::Mistake, {}, "unknown option '--all=yes'"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TCommandLine Line = ParseCommandLine(Case.Args);
    EXPECT_EQ(Line.Action, Case.Action);
    EXPECT_EQ(Line.Files, Case.Files);
    EXPECT_EQ(Line.Problem, Case.Problem);
    EXPECT_EQ(Line.All, Case.All);
  }
}

}  // namespace

namespace {

// Everything written to a stream, read back.
std::string Drain(std::FILE* Stream) {
  std::rewind(Stream);
  std::string Text;
  for (int C; (C = std::fgetc(Stream)) != EOF;) Text += static_cast<char>(C);
  return Text;
}

TEST(CommandLine, ReportsGoToStandardErrorAndTogetherToOneBox) {
  TTempFolder Dir;
  WriteBytes(Dir / "done.asm", SampleOutput());
  WriteBytes(Dir / "good.asm", SampleTable());
  WriteBytes(Dir / "ro.asm", SampleTable(), 0444);
  std::FILE* Out = std::tmpfile();
  std::FILE* Err = std::tmpfile();
  std::vector<std::string> Boxes;
  TCommandLine Line;
  Line.Action = TCommandAction::Convert;
  Line.Files = {Dir / "done.asm", Dir / "good.asm", Dir / "ro.asm"};
  const int Status = RunCommandLine(Line, Out, Err, [&Boxes](const std::string& Text) { Boxes.push_back(Text); });
  const std::string Done = ": File already converted! It was left as it is.";
  const std::string ReadOnly = ": cannot convert: it is read-only. The file was left untouched.";
  EXPECT_EQ(Status, kExitFailed);
  EXPECT_EQ(Drain(Out), "");
  EXPECT_EQ(Drain(Err), "asm2rom: " + Dir / "done.asm" + Done + "\nasm2rom: " + Dir / "ro.asm" + ReadOnly + "\n");
  EXPECT_EQ(Boxes, std::vector<std::string>{"\"" + Dir / "done.asm" + "\"" + Done + "\n\"" + Dir / "ro.asm" + "\"" + ReadOnly});
  EXPECT_EQ(ReadBytes(Dir / "good.asm"), SampleOutput());
  std::fclose(Out);
  std::fclose(Err);
}

TEST(CommandLine, NothingToReportShowsNoBox) {
  TTempFolder Dir;
  WriteBytes(Dir / "good.asm", SampleTable());
  std::FILE* Err = std::tmpfile();
  int Boxes = 0;
  TCommandLine Line;
  Line.Action = TCommandAction::Convert;
  Line.Files = {Dir / "good.asm"};
  EXPECT_EQ(RunCommandLine(Line, stdout, Err, [&Boxes](const std::string&) { ++Boxes; }), kExitConverted);
  EXPECT_EQ(Boxes, 0);
  EXPECT_EQ(Drain(Err), "");
  std::fclose(Err);
}

}  // namespace
