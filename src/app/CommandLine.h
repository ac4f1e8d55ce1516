#pragma once

// The program's command line: files to convert without the chooser, for a
// terminal, a script, "Open with" or a drop onto the program. Free of any
// toolkit: it runs before one starts, and without a display.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class TCommandAction {
  Chooser,  // no arguments: the chooser, as always
  Convert,  // convert Files in order
  Show,     // print each of Files as its picture, touching nothing
  Help,
  Version,
  Mistake,  // Problem says what is wrong
};

struct TCommandLine {
  TCommandAction Action = TCommandAction::Chooser;
  std::vector<std::string> Files;
  std::string Problem;
  bool Usage = true;  // whether the usage follows Problem
  // Where the C fragment goes ("-": standard output); empty: in place.
  std::string Output;
  std::string Name = "IMAGE";     // the array's name
  std::string Qualifier = "rom";  // the words between const and unsigned char
  // Started from the desktop (its menu entry passes --desktop; on Windows also
  // a drop or "Open with", which give no console): only then may a failure be
  // shown in a box, for no one may be reading standard error.
  bool FromDesktop = false;
  bool All = false;   // every row up to the file's end or END, not eight
  bool Show = false;  // --show given (Action is Show once there are files)
  // With Output: where the arrays are defined, Output then declaring them.
  std::string Source;
  // Every name given, in order: with Output and several Files, one for each.
  std::vector<std::string> Names;
  bool C89 = false;  // the marker line a block comment, as C89 has no other
};

// Whether the terminal takes UTF-8 (the locale's character set says so; on
// Windows always, its console switched to UTF-8): --show then draws with blocks.
bool TerminalTakesUtf8();

// Exit statuses for scripts.
inline constexpr int kExitConverted = 0;  // every file converted, or converted before
inline constexpr int kExitFailed = 1;     // some file could not be converted
inline constexpr int kExitMistake = 2;    // the command line itself is wrong

// Reads the arguments after the program's name: [OPTION]... [--] FILE...
// Options: -o FILE / --output=FILE (several inputs go into one header, each
// array named after its file unless -n is given once for each; FILE "-" is
// standard input with it and with --show, and refused without), --source=FILE
// (with -o: the definitions), --c89 (the marker line a block comment), -n NAME / --name=NAME (a C
// identifier, not a keyword), --qualifier=WORDS (identifiers separated by
// blanks, or nothing), -a / --all (every row of the table), --show (each FILE
// as its picture, nothing touched), --desktop (for the desktop entry: the
// chooser without FILE, a box for failures with them), -h / --help,
// --version. As getopt_long reads them: a long option's value after "=" or
// as the next argument, a long name shortened to a prefix that only it
// starts, short letters together (-ao FILE) and a short option's value
// joined (-oFILE) or next.
TCommandLine ParseCommandLine(const std::vector<std::string>& Args);

// Every option ParseCommandLine takes, each spelling whole ("-o", "--output").
std::vector<std::string> CommandLineOptions();

// Which of Names a long option given as Given ("out" of "--out=x") is, as
// getopt_long reads it: the name itself, else the one name Given starts.
// Returns its index, or Names.size() when no name or several start with
// Given; Starting holds the name found, or those that start with Given.
std::size_t FindLongOption(std::string_view Given, const std::vector<std::string_view>& Names,
                           std::vector<std::string_view>& Starting);

// Carries out a command line other than Chooser: prints help or version to
// Out (a failed write reported on Err, status 1), and for each file that was
// converted before or could not be converted one line to Err, led as
// compilers lead theirs ("FILE:LINE: error: REASON", TerminalReportOf); when the run was started from the
// desktop and some file could not be converted, hands every such report,
// together, to ShowReports (which shows them in a box). A run from a
// terminal, a script or a build never gets a box. For Show, each picture
// goes to Out (after its file's name when there are several; with blocks
// when Blocks) and the reports to Err as a conversion words them. Returns
// the exit status, for Show the one converting the files would have.
int RunCommandLine(const TCommandLine& Line, std::FILE* Out, std::FILE* Err,
                   const std::function<void(const std::string&)>& ShowReports, bool Blocks = false);
