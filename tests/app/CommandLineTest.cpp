// Reading the command line: which arguments are files, options and mistakes.

#include "CommandLine.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string_view>

namespace {

// One row of the Parse table: the arguments given and everything the parsed line must then hold.
// Rows are filled in member order, so a new member belongs at the end with a default; anywhere
// else it shifts the values of the rows below. All has a default, so a row that expects no --all
// can leave it out.
struct TCase {
  const char* Name;
  std::vector<std::string> Args;
  TCommandAction Action;
  std::vector<std::string> Files;
  std::string Problem;
  bool All = false;
};

// Each row is compared in all its fields, whatever its action. A Help, Version or Mistake row
// therefore also claims that Files ends up empty: "a.asm --help" must give Help and drop a.asm.
TEST(CommandLine, Parse) {
  using A = TCommandAction;
  const std::vector<TCase> Cases = {
      {"nothing", {}, A::Chooser, {}, ""},
      {"files_in_order",
       {"b.asm", "/abs/a.asm", "with blank.asm"},
       A::Convert,
       {"b.asm", "/abs/a.asm", "with blank.asm"},
       ""},
      // Standard input has no file to write back to.
      {"dash_in_place_refused",
       {"-"},
       A::Mistake,
       {},
       "'-' (standard input) cannot be converted in place: give its output with -o OUTPUT (a file named '-' is ./-)"},
      {"dash_among_files_refused",
       {"a.asm", "-"},
       A::Mistake,
       {},
       "'-' (standard input) cannot be converted in place: give its output with -o OUTPUT (a file named '-' is ./-)"},
      {"dash_after_double_dash_refused",
       {"--", "-"},
       A::Mistake,
       {},
       "'-' (standard input) cannot be converted in place: give its output with -o OUTPUT (a file named '-' is ./-)"},
      {"dash_with_output", {"-o", "t.h", "-"}, A::Convert, {"-"}, ""},
      {"dash_shown", {"--show", "-"}, A::Show, {"-"}, ""},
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
       "'a'$'\\n''b' cannot name the array: it is not a C identifier (letters, digits and _, not starting with a "
       "digit); give another with --name (NAME in CMake)"},
      // The desktop entry starts the chooser with it when no file is given.
      {"desktop_alone_is_the_chooser", {"--desktop"}, A::Chooser, {}, ""},
      {"desktop_with_files", {"--desktop", "a.asm"}, A::Convert, {"a.asm"}, ""},
      {"all_short", {"-a", "a.asm"}, A::Convert, {"a.asm"}, "", true},
      {"all_long_after_file", {"a.asm", "--all"}, A::Convert, {"a.asm"}, "", true},
      {"all_after_double_dash_is_a_file", {"--", "--all"}, A::Convert, {"--all"}, ""},
      {"all_takes_no_value", {"--all=yes", "a.asm"}, A::Mistake, {}, "option '--all' takes no value"},
      // Long names shortened as getopt_long takes them; letters together.
      {"abbreviated_show_and_all", {"--sh", "--al", "a.asm"}, A::Show, {"a.asm"}, "", true},
      {"abbreviated_help", {"--he"}, A::Help, {}, ""},
      {"abbreviated_version", {"--v"}, A::Version, {}, ""},
      {"abbreviation_longer_than_the_name", {"--shows", "a.asm"}, A::Mistake, {}, "unknown option '--shows'"},
      {"abbreviated_flag_takes_no_value", {"--al=1", "a.asm"}, A::Mistake, {}, "option '--all' takes no value"},
      {"letters_together", {"-ah"}, A::Help, {}, ""},
      {"unknown_letter_among_others", {"-ax", "a.asm"}, A::Mistake, {}, "unknown option '-ax'"},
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
    // Args holds the arguments alone, without the program's name in front, which is why an empty
    // list is the plain start that opens the chooser.
    const TCommandLine Line = ParseCommandLine(Case.Args);
    EXPECT_EQ(Line.Action, Case.Action);
    EXPECT_EQ(Line.Files, Case.Files);
    EXPECT_EQ(Line.Problem, Case.Problem);
    EXPECT_EQ(Line.All, Case.All);
    // The expected value is worked out from the row: true when --desktop is the first argument.
    // The size is tested first because front() on the empty "nothing" row would be undefined. A
    // row with --desktop further back would expect false here.
    EXPECT_EQ(Line.FromDesktop, Case.Args.size() > 0 && Case.Args.front() == "--desktop");
    // The lines about standard input and a name say what to give instead:
    // no usage after them.
    if (Line.Action == A::Mistake) {
      // Whether usage follows is read from the expected problem's own words. "no table to show"
      // contains neither phrase, so Usage must be true; the row with a line feed in the name
      // contains "cannot name the array", so it must be false. Rewording either phrase in the rows
      // changes what this line expects.
      EXPECT_EQ(Line.Usage, Case.Problem.find("(standard input)") == std::string::npos &&
                                Case.Problem.find("cannot name the array") == std::string::npos);
    }
  }
}

// Options with values, given as getopt_long takes them: after "=", as the
// next argument, shortened, joined to their letter or after letters without
// values.
TEST(CommandLine, OptionValues) {
  // Name labels the row, so the expected array name is called Name_. Rows without --name expect
  // IMAGE and rows without --qualifier expect rom. An empty value differs from an absent one:
  // "--q=" must give an empty qualifier, not rom.
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::string Output, Name_, Qualifier;
    bool All = false;
  } Cases[] = {
      {"long_equals", {"--output=t.h", "--name=FONT", "--qualifier=__code", "a.asm"}, "t.h", "FONT", "__code"},
      {"long_next", {"--output", "t.h", "--name", "FONT", "--qualifier", "__code", "a.asm"}, "t.h", "FONT", "__code"},
      {"abbreviated", {"--out=t.h", "--na", "FONT", "--qual=__flash", "a.asm"}, "t.h", "FONT", "__flash"},
      {"abbreviated_to_one_letter", {"--o", "t.h", "--q=", "a.asm"}, "t.h", "IMAGE", ""},
      {"short_joined", {"-ot.h", "-nFONT", "a.asm"}, "t.h", "FONT", "rom"},
      {"short_after_flag", {"-ao", "t.h", "a.asm"}, "t.h", "IMAGE", "rom", true},
      {"short_value_joined_after_flag", {"-aot.h", "a.asm"}, "t.h", "IMAGE", "rom", true},
      {"value_that_looks_like_an_option", {"-o", "--all", "a.asm"}, "--all", "IMAGE", "rom"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TCommandLine Line = ParseCommandLine(Case.Args);
    // Every row is a valid command for the single file a.asm. If one is refused, the parser's
    // problem text is printed with the failure and shows why.
    EXPECT_EQ(Line.Action, TCommandAction::Convert) << Line.Problem;
    EXPECT_EQ(Line.Files, std::vector<std::string>{"a.asm"});
    EXPECT_EQ(Line.Output, Case.Output);
    EXPECT_EQ(Line.Name, Case.Name_);
    EXPECT_EQ(Line.Qualifier, Case.Qualifier);
    // This also proves that a value is not read as an option: in "-o --all a.asm" the word --all
    // becomes the output's name, so All must stay false.
    EXPECT_EQ(Line.All, Case.All);
  }
}

// The rule that shortens long names, on names that share their starts.
TEST(CommandLine, LongOptionPrefixes) {
  // The order matters, since Found in the rows below is an index into this list; a name inserted
  // in the middle shifts the later ones. The names are picked to collide: "show" and "source"
  // share their first letter, and "name" is the whole start of "names".
  const std::vector<std::string_view> Names = {"show", "source", "name", "names", "output"};
  const struct {
    const char* Given;
    // The index of the one option meant, or Names.size() when there is none or more than one.
    // Starting tells these two apart: "s" gives 5 with both show and source, while "x" gives 5
    // with an empty list.
    std::size_t Found;
    std::vector<std::string_view> Starting;
  } Cases[] = {
      {"show", 0, {"show"}},
      {"sh", 0, {"show"}},
      {"s", Names.size(), {"show", "source"}},
      {"so", 1, {"source"}},
      {"name", 2, {"name"}},  // a whole name is itself, though another starts with it
      {"nam", Names.size(), {"name", "names"}},
      {"names", 3, {"names"}},
      {"o", 4, {"output"}},
      {"outputs", Names.size(), {}},
      {"x", Names.size(), {}},
      {"", Names.size(), {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Given);
    // A new list for each row, so that names found for an earlier row cannot be taken for this
    // row's. The empty text expects no names at all, although every name could be said to start
    // with it.
    std::vector<std::string_view> Starting;
    EXPECT_EQ(FindLongOption(Case.Given, Names, Starting), Case.Found);
    EXPECT_EQ(Starting, Case.Starting);
  }
}

// The array's name must compile wherever the table is built: no keyword, no
// name the compiler reserves, no word the microcontroller compilers take.
TEST(CommandLine, ArrayNames) {
  // Taken means accepted as the array's name. The rows sit close to the limits: "_x" passes, but
  // "__x" and "_Image" do not, as C reserves two leading underscores and an underscore before a
  // capital. Case counts too: "Data" passes and "data" does not.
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
    // The name travels as an argument of its own, so the empty name in the last row reaches the
    // parser as an empty value and is refused like any other bad name.
    const TCommandLine Line = ParseCommandLine({"--name", Case.Name, "a.asm"});
    EXPECT_EQ(Line.Action, Case.Taken ? TCommandAction::Convert : TCommandAction::Mistake);
    // Line.Name is compared for accepted names only; what it holds after a mistake is left open.
    if (Case.Taken) {
      EXPECT_EQ(Line.Name, Case.Name);
    }
  }
}

// -o with several tables, --source and --c89; what they are given with.
TEST(CommandLine, OutputForms) {
  // Names taken from files lose the folder and the last extension, and what cannot stand in an
  // identifier becomes an underscore: "dir/font-8x8.asm" gives font_8x8, "sprite.v2.asm" gives
  // sprite_v2 and "-" gives "_". The result must still pass as a name, so "tables/8x8-smile.asm",
  // which gives 8x8_smile, is a mistake for its leading digit.
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Names;  // empty: a mistake is expected
    std::string Problem;
    // Compared for mistakes only. The rows that set it to false are those whose problem already
    // tells the user to give a name with --name.
    bool Usage = true;
  } Cases[] = {
      {"source", {"-o", "f.h", "--source=f.c", "f.asm"}, {}, ""},
      {"several_named_after_their_files", {"-o", "all.h", "dir/font-8x8.asm", "sprite.v2.asm", "-"}, {"font_8x8", "sprite_v2", "_"}, ""},
      {"several_named_once_each", {"-o", "all.h", "-n", "A", "a.asm", "-n", "B", "b.asm"}, {"A", "B"}, ""},
      {"c89", {"--c89", "-o", "f.h", "f.asm"}, {}, ""},
      {"source_without_output", {"--source=f.c", "f.asm"}, {}, "option '--source' goes with '-o', the header"},
      {"source_with_standard_output",
       {"-o", "-", "--source=f.c", "f.asm"},
       {},
       "option '--source' needs '-o' to name the header file that the source includes"},
      {"source_to_standard_output",
       {"-o", "f.h", "--source=-", "f.asm"},
       {},
       "option '--source' needs a file name, which OUTPUT's declarations are included from"},
      {"source_is_the_header", {"-o", "f.h", "--source", "f.h", "f.asm"}, {}, "the source and the header are one file"},
      {"standard_input_twice", {"-o", "all.h", "-", "-"}, {}, "standard input ('-') can be read only once"},
      {"names_too_few",
       {"-o", "all.h", "-n", "A", "a.asm", "b.asm"},
       {},
       "option '-n' names 1 of 2 tables: give it once for each table, or not at all to name each after its file"},
      {"names_two_for_one", {"-n", "A", "-n", "B", "a.asm"}, {}, "option '-n' given 2 times, for one name"},
      {"a_file_that_cannot_name",
       {"-o", "all.h", "a.asm", "tables/8x8-smile.asm"},
       {},
       "tables/8x8-smile.asm: error: its name cannot name the array ('8x8_smile': it is not a C identifier (letters, "
       "digits and _, not starting with a digit)); give each table's name with --name (NAME in CMake)",
       false},
      {"a_file_named_as_sdcc_s_word",
       {"-o", "all.h", "a.asm", "data.asm"},
       {},
       "data.asm: error: its name cannot name the array ('data': it is a word of the microcontroller compilers (sdcc, "
       "C18)); give each table's name with --name (NAME in CMake)",
       false},
      {"a_name_reserved_for_sdcc",
       {"-n", "data", "-o", "d.h", "data.asm"},
       {},
       "'data' cannot name the array: it is a word of the microcontroller compilers (sdcc, C18); give another with "
       "--name (NAME in CMake)",
       false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TCommandLine Line = ParseCommandLine(Case.Args);
    EXPECT_EQ(Line.Problem, Case.Problem);
    // Problem alone decides what a row expects: empty means a conversion, anything else a mistake.
    EXPECT_EQ(Line.Action, Case.Problem.empty() ? TCommandAction::Convert : TCommandAction::Mistake);
    // A row with neither a problem nor names, such as "source" or "c89", expects a conversion and
    // makes no claim about Names.
    if (Case.Problem.empty() && !Case.Names.empty()) {
      EXPECT_EQ(Line.Names, Case.Names);
    }
    if (!Case.Problem.empty()) {
      EXPECT_EQ(Line.Usage, Case.Usage);
    }
  }
  // The table has no columns for Source and C89, so their values are checked here, C89 both with
  // the option and without it.
  EXPECT_EQ(ParseCommandLine({"-o", "f.h", "--source=f.c", "f.asm"}).Source, "f.c");
  EXPECT_TRUE(ParseCommandLine({"--c89", "f.asm"}).C89);
  EXPECT_FALSE(ParseCommandLine({"f.asm"}).C89);
}

// Qualifiers are pasted into C: words, and placements whose parentheses
// hold nothing that ends the declaration, opens a block or a comment.
TEST(CommandLine, Qualifiers) {
  // An accepted qualifier comes back tidied: blanks at the ends go, a run of blanks or a tab
  // becomes one space, and a space before an opening parenthesis is dropped, so "__at
  // (0x1000)\t__code" becomes "__at(0x1000) __code". Inside quotes a semicolon or parenthesis is
  // plain text, as in "a;b()". A line feed is refused everywhere, even between words where a tab
  // is allowed.
  const struct {
    const char* Given;
    const char* Taken;  // null: refused
  } Cases[] = {
      {"__code", "__code"},
      {"  const_t\tvolatile ", "const_t volatile"},
      {"volatile  __code", "volatile __code"},
      {"__at(0x1000) __code", "__at(0x1000) __code"},
      {"__at (0x1000)\t__code", "__at(0x1000) __code"},
      {"__attribute__((section(\".fonts\"), aligned(16)))", "__attribute__((section(\".fonts\"), aligned(16)))"},
      {"__flash __attribute__((aligned(256)))", "__flash __attribute__((aligned(256)))"},
      {"__attribute__((section(\"a;b()\")))", "__attribute__((section(\"a;b()\")))"},
      {"__at(0x1000", nullptr},
      {"__at 0x1000", nullptr},
      {"__at()) x", nullptr},
      {"__attribute__((packed)); int x", nullptr},
      {"__attribute__((x)) {", nullptr},
      {"__attribute__((x{}))", nullptr},
      {"__at(0x10 /* c */)", nullptr},
      {"__at(0x10 // c)", nullptr},
      {"__attribute__((section(\".fonts)))", nullptr},
      {"__attribute__((section(\"a\nb\")))", nullptr},
      {"__at(0x10\n)", nullptr},
      {"__at(1)\n__code", nullptr},
      {"__attribute__((section(\"\\\"\")))", nullptr},
      {"__at(X) #define", nullptr},
      {"rom(1)", nullptr},
      {"int", nullptr},
      {"(0x1000)", nullptr},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Given);
    // The value is joined with "=" into one argument, so blanks at its start and end reach the
    // parser as part of it.
    const TCommandLine Line = ParseCommandLine({std::string("--qualifier=") + Case.Given, "a.asm"});
    // A null pointer marks a refusal, and it must be tested before Taken is compared as text.
    if (Case.Taken) {
      EXPECT_EQ(Line.Action, TCommandAction::Convert) << Line.Problem;
      EXPECT_EQ(Line.Qualifier, Case.Taken);
    } else {
      EXPECT_EQ(Line.Action, TCommandAction::Mistake);
    }
  }
}

}  // namespace

namespace {

// Everything written to a stream, read back.
std::string Drain(std::FILE* Stream) {
  // C requires a repositioning between writing to a stream and reading from it, and rewind does
  // that as well as going back to the start. Nothing is removed: a second call on the same stream
  // returns the earlier text again, followed by whatever was written since.
  std::rewind(Stream);
  std::string Text;
  // C is an int because fgetc returns EOF outside the range of byte values; in a char, the byte
  // 0xFF could be mistaken for the end.
  for (int C; (C = std::fgetc(Stream)) != EOF;) Text += static_cast<char>(C);
  return Text;
}

// --help names every option the command line takes, each in its column at
// the start of a line, and where to report faults; --version the licence's
// copyright line. A write that fails is reported, status 1.
TEST(CommandLine, HelpAndVersion) {
  std::FILE* Out = std::tmpfile();
  std::FILE* Err = std::tmpfile();
  TCommandLine Help;
  Help.Action = TCommandAction::Help;
  // The last argument is the callback that shows a box, left empty because help needs none.
  EXPECT_EQ(RunCommandLine(Help, Out, Err, {}), kExitConverted);
  const std::string Text = Drain(Out);
  EXPECT_EQ(Drain(Err), "");
  // The option column: "  -o, --output=OUTPUT  ...", "      --show  ...".
  std::set<std::string> Listed;
  std::istringstream Lines(Text);
  for (std::string Line; std::getline(Lines, Line);) {
    const std::size_t Start = Line.find_first_not_of(' ');
    // Keeps only lines indented by at least two spaces whose first other character is a dash. The
    // test for npos comes first, since a blank line has no character to look at.
    if (Start == std::string::npos || Start < 2 || Line[Start] != '-') continue;
    // The option column ends at the first double space after Start. For "  -o, --output=OUTPUT
    // ..." Start is 2 and the piece is "-o, --output=OUTPUT". Without a double space the count
    // becomes huge and substr takes the rest of the line.
    std::istringstream Spellings(Line.substr(Start, Line.find("  ", Start) - Start));
    // Each spelling loses its leading blank and its value: in " --output=OUTPUT" the name starts
    // at 1 and "=" is at 9, so 8 characters, "--output", are kept. "-o" has no "=" and is kept
    // whole.
    for (std::string Spelling; std::getline(Spellings, Spelling, ',');)
      Listed.insert(
          Spelling.substr(Spelling.find_first_not_of(' '), Spelling.find('=') - Spelling.find_first_not_of(' ')));
  }
  const std::vector<std::string> Options = CommandLineOptions();
  std::set<std::string> Taken(Options.begin(), Options.end());
  // The end-of-options mark must be in the help as well, so it is added to the options before
  // comparing. Equal sets catch both an option missing from the help and a help line for an option
  // that is not in the list.
  Taken.insert("--");
  EXPECT_EQ(Listed, Taken);
  // A lower limit, so that an options list cut short cannot pass by agreeing with an equally short
  // help.
  EXPECT_GE(Options.size(), 12u);
  EXPECT_NE(Text.find("\nReport faults to <"), std::string::npos);

  std::FILE* VersionOut = std::tmpfile();
  TCommandLine Version;
  Version.Action = TCommandAction::Version;
  EXPECT_EQ(RunCommandLine(Version, VersionOut, Err, {}), kExitConverted);
  const std::string Versions = Drain(VersionOut);
  // Searching backwards from position 0 can match only at the start, so this tests that the output
  // begins with the program's name.
  EXPECT_EQ(Versions.rfind("asm2rom ", 0), 0u);
  EXPECT_NE(Versions.find("\nCopyright (c) "), std::string::npos);
  EXPECT_NE(Versions.find("\nLicense MIT"), std::string::npos);
  std::fclose(VersionOut);

  // A help or version that never arrived is no success: said on Err, status 1.
  for (TCommandAction Action : {TCommandAction::Help, TCommandAction::Version}) {
    // On Linux this device opens normally but fails every write with "no space left". Since the
    // stream is buffered, a short text may fail only when flushed, so RunCommandLine has to notice
    // that before it returns its status.
    std::FILE* Full = std::fopen("/dev/full", "w");
    ASSERT_NE(Full, nullptr);
    std::FILE* Said = std::tmpfile();
    TCommandLine Line;
    Line.Action = Action;
    EXPECT_EQ(RunCommandLine(Line, Full, Said, {}), kExitFailed);
    EXPECT_EQ(Drain(Said), "asm2rom: cannot write to standard output: No space left on device.\n");
    std::fclose(Said);
    std::fclose(Full);
  }
  std::fclose(Out);
  std::fclose(Err);
}

// One run over three files: one already converted, one convertible and one read-only. The warning
// must not stop the next file from being converted, while the single failure decides the status of
// the whole run.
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
  // Without this no box may appear, even though ro.asm fails.
  Line.FromDesktop = true;
  const int Status = RunCommandLine(Line, Out, Err, [&Boxes](const std::string& Text) { Boxes.push_back(Text); });
  const std::string Done = ": File already converted! It was left as it is.";
  const std::string ReadOnly = ": it is read-only. The file was left untouched.";
  EXPECT_EQ(Status, kExitFailed);
  EXPECT_EQ(Drain(Out), "");
  // On the terminal led by the file, as compilers lead theirs; in the box the words alone.
  EXPECT_EQ(Drain(Err), Dir / "done.asm" + ": warning: " + Dir / "done.asm" + Done + "\n" + Dir / "ro.asm" +
                            ": error: cannot convert " + Dir / "ro.asm" + ReadOnly + "\n");
  // Both reports arrive in one call, joined by a line feed. Here the file names stand in double
  // quotes, without the leading name and the "warning" or "error" of the terminal's lines.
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
  // The rows share this folder, and a conversion without an output rewrites its file. After the
  // first row good.asm is already converted, so another row that needs a fresh table needs a file
  // of its own.
  WriteBytes(Dir / "good.asm", SampleTable());
  WriteBytes(Dir / "done.asm", SampleOutput());
  WriteBytes(Dir / "ro.asm", SampleTable(), 0444);
  const struct {
    const char* Name;
    bool FromDesktop;
    std::vector<std::string> Files;
    // Empty leaves Line.Output untouched, and the file is converted in place.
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
    // A file converted before gives a warning but still counts as success, so its rows expect
    // kExitConverted. The callback only counts, so a second box would show up below as 2.
    EXPECT_EQ(RunCommandLine(Line, stdout, Err, [&Boxes](const std::string&) { ++Boxes; }), Case.Status);
    EXPECT_EQ(Boxes, Case.Box ? 1 : 0);
    // The row's first file decides whether standard error must stay empty: good.asm converts
    // silently, while done.asm and ro.asm each cause a report. A row that put good.asm before a
    // failing file would not fit this check.
    EXPECT_EQ(Drain(Err).empty(), Case.Files.front() == "good.asm");
    std::fclose(Err);
  }
}

}  // namespace
