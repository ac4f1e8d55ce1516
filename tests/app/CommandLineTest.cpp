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
      {"files_in_order",
       {"b.asm", "/abs/a.asm", "with blank.asm"},
       A::Convert,
       {"b.asm", "/abs/a.asm", "with blank.asm"},
       ""},
      {"dash_alone_is_a_file", {"-"}, A::Convert, {"-"}, ""},
      {"double_dash_ends_options", {"a.asm", "--", "-x.asm", "--help"}, A::Convert, {"a.asm", "-x.asm", "--help"}, ""},
      {"help", {"a.asm", "--help"}, A::Help, {}, ""},
      {"short_help", {"-h"}, A::Help, {}, ""},
      {"version", {"--version", "a.asm"}, A::Version, {}, ""},
      {"unknown_long_option", {"--force", "a.asm"}, A::Mistake, {}, "unknown option '--force'"},
      {"unknown_short_option", {"-x.asm"}, A::Mistake, {}, "unknown option '-x.asm'"},
      {"nothing_after_double_dash", {"--"}, A::Mistake, {}, "no file after '--'"},
      // An option is echoed as a name is: no byte of it reaches the terminal as a command.
      {"unknown_option_with_escape",
       {"--\x1b]0;owned\a", "a.asm"},
       A::Mistake,
       {},
       "unknown option '--'$'\\033'']0;owned'$'\\a'"},
      {"wrong_name_with_line_feed",
       {"-n", "a\nb", "a.asm"},
       A::Mistake,
       {},
       "'a'$'\\n''b' cannot name the array: it must be a C identifier that is neither a keyword nor reserved for the "
       "compiler"},
      // The desktop entry starts the chooser with it when no file is given.
      {"desktop_alone_is_the_chooser", {"--desktop"}, A::Chooser, {}, ""},
      {"desktop_with_files", {"--desktop", "a.asm"}, A::Convert, {"a.asm"}, ""},
      {"all_short", {"-a", "a.asm"}, A::Convert, {"a.asm"}, "", true},
      {"all_long_after_file", {"a.asm", "--all"}, A::Convert, {"a.asm"}, "", true},
      {"all_after_double_dash_is_a_file", {"--", "--all"}, A::Convert, {"--all"}, ""},
      {"all_takes_no_value", {"--all=yes", "a.asm"}, A::Mistake, {}, "unknown option '--all=yes'"},
      {"show", {"--show", "a.asm", "b.asm"}, A::Show, {"a.asm", "b.asm"}, ""},
      {"show_all_after_files", {"a.asm", "--show", "-a"}, A::Show, {"a.asm"}, "", true},
      {"show_after_double_dash_is_a_file", {"--", "--show"}, A::Convert, {"--show"}, ""},
      {"show_without_file", {"--show"}, A::Mistake, {}, "no table to show"},
      {"show_takes_no_output",
       {"--show", "-o", "t.h", "a.asm"},
       A::Mistake,
       {},
       "option '--show' writes nothing, and takes no output"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TCommandLine Line = ParseCommandLine(Case.Args);
    EXPECT_EQ(Line.Action, Case.Action);
    EXPECT_EQ(Line.Files, Case.Files);
    EXPECT_EQ(Line.Problem, Case.Problem);
    EXPECT_EQ(Line.All, Case.All);
    EXPECT_EQ(Line.FromDesktop, Case.Args.size() > 0 && Case.Args.front() == "--desktop");
  }
}

// The array's name must compile wherever the table is built: no keyword, no
// name the compiler reserves, no word the microcontroller compilers take.
TEST(CommandLine, ArrayNames) {
  const struct {
    const char* Name;
    bool Taken;
  } Cases[] = {
      {"IMAGE", true},   {"sprite_1", true}, {"_sprite", true},   {"Data", true},      {"font8x8", true},
      {"_x", true},      {"int", false},     {"static", false},   {"_Bool", false},    {"typeof", false},
      {"asm", false},    {"_Pragma", false}, {"__LINE__", false}, {"__func__", false}, {"__attribute__", false},
      {"__code", false}, {"__data", false},  {"__x", false},      {"_Image", false},   {"code", false},
      {"data", false},   {"rom", false},     {"xdata", false},    {"sfr", false},      {"interrupt", false},
      {"1st", false},    {"", false},        {"a-b", false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TCommandLine Line = ParseCommandLine({"--name", Case.Name, "a.asm"});
    EXPECT_EQ(Line.Action, Case.Taken ? TCommandAction::Convert : TCommandAction::Mistake);
    if (Case.Taken) {
      EXPECT_EQ(Line.Name, Case.Name);
    }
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
  Line.FromDesktop = true;
  const int Status = RunCommandLine(Line, Out, Err, [&Boxes](const std::string& Text) { Boxes.push_back(Text); });
  const std::string Done = ": File already converted! It was left as it is.";
  const std::string ReadOnly = ": it is read-only. The file was left untouched.";
  EXPECT_EQ(Status, kExitFailed);
  EXPECT_EQ(Drain(Out), "");
  EXPECT_EQ(Drain(Err),
            "asm2rom: " + Dir / "done.asm" + Done + "\nasm2rom: cannot convert " + Dir / "ro.asm" + ReadOnly + "\n");
  EXPECT_EQ(Boxes, std::vector<std::string>{"\"" + Dir / "done.asm" + "\"" + Done + "\ncannot convert \"" +
                                            Dir / "ro.asm" + "\"" + ReadOnly});
  EXPECT_EQ(ReadBytes(Dir / "good.asm"), SampleOutput());
  std::fclose(Out);
  std::fclose(Err);
}

// A box waits for a person: only a run started from the desktop shows one,
// and only when something failed. A terminal, a script or a build reads
// standard error, whatever the display and the streams.
TEST(CommandLine, BoxOnlyForAFailureOnTheDesktop) {
  TTempFolder Dir;
  WriteBytes(Dir / "good.asm", SampleTable());
  WriteBytes(Dir / "done.asm", SampleOutput());
  WriteBytes(Dir / "ro.asm", SampleTable(), 0444);
  const struct {
    const char* Name;
    bool FromDesktop;
    std::vector<std::string> Files;
    std::string Output;
    int Status;
    bool Box;
  } Cases[] = {
      {"desktop_converted", true, {"good.asm"}, "", kExitConverted, false},
      {"desktop_converted_before", true, {"done.asm"}, "", kExitConverted, false},
      {"desktop_output_of_converted_before", true, {"done.asm"}, "out.h", kExitConverted, false},
      {"desktop_failed", true, {"ro.asm"}, "", kExitFailed, true},
      {"build_failed", false, {"done.asm", "ro.asm"}, "", kExitFailed, false},
      {"build_output_of_converted_before", false, {"done.asm"}, "out.h", kExitConverted, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::FILE* Err = std::tmpfile();
    int Boxes = 0;
    TCommandLine Line;
    Line.Action = TCommandAction::Convert;
    for (const std::string& File : Case.Files) Line.Files.push_back(Dir / File);
    if (!Case.Output.empty()) Line.Output = Dir / Case.Output;
    Line.FromDesktop = Case.FromDesktop;
    EXPECT_EQ(RunCommandLine(Line, stdout, Err, [&Boxes](const std::string&) { ++Boxes; }), Case.Status);
    EXPECT_EQ(Boxes, Case.Box ? 1 : 0);
    EXPECT_EQ(Drain(Err).empty(), Case.Files.front() == "good.asm");
    std::fclose(Err);
  }
}

}  // namespace
