#include "CommandLine.h"

#include "ImageConversion.h"
#include "SafeFile.h"
#include "Reports.h"
#include "TablePicture.h"
#include "TableStyle.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#ifndef _WIN32
#include <langinfo.h>
#endif

#ifndef ASM2ROM_VERSION
#define ASM2ROM_VERSION "unknown"
#endif
#ifndef ASM2ROM_BUG_ADDRESS
#define ASM2ROM_BUG_ADDRESS "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: asm2rom [-a] [-n NAME] [--qualifier=WORDS] [--desktop] [--] FILE...\n"
    "       asm2rom -o OUTPUT [--source=SOURCE] [--c89] [-a] [-n NAME]... [--qualifier=WORDS] [--] FILE...\n"
    "       asm2rom --show [-a] [--] FILE...\n"
    "       asm2rom [--desktop]\n"
    "       asm2rom -h | --help | --version\n";

// The licence's own copyright line (LICENSE), and what the licence allows.
constexpr const char* kVersion = "asm2rom " ASM2ROM_VERSION
                                 "\n"
                                 "Copyright (c) 2026 the asm2rom authors\n"
                                 "License MIT: <https://opensource.org/license/mit>.\n"
                                 "This is free software: you are free to change and redistribute it.\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr const char* kHelp =
    "Converts assembler byte tables (a first line and eight rows: db lines)\n"
    "in place into a C fragment that declares the table as the constant array\n"
    "IMAGE in program memory. Each data line is read as gpasm reads it (a\n"
    "label, db or de, values, a ; comment) and its values are written as C\n"
    "that gives gpasm's bytes under a 16-bit and a 32-bit int (H'3C', .60, 3Ch\n"
    "become 0x3C; \"Hi\" becomes 'H', 'i'; 0x80 | 0x3C & 0x0F, which gpasm reads\n"
    "left to right, becomes 0x0C; the comment a C comment); a line in the\n"
    "table's own layout (\"  db 0x3C\") is copied from its sixth character on.\n"
    "Blank, comment and label lines among the rows stay as C comments. A line\n"
    "that cannot be written as C with certainty (such as a bare 60, which the\n"
    "assembler reads as hexadecimal) is refused with its number, and the file\n"
    "is left as it is; so is a file that goes on after its eighth row with\n"
    "anything but blank lines, comments and END (use --all). A file that\n"
    "starts with the program's marker line was converted before and is left\n"
    "as it is.\n"
    "\n"
    "Without FILE, a file chooser opens in the program's folder. With FILEs,\n"
    "each is converted in the order given, without a chooser and without a\n"
    "display; a file that was converted before or cannot be converted is\n"
    "reported on standard error (and, for a run started from the desktop's\n"
    "menu entry, which passes --desktop, also in one box when some FILE failed).\n"
    "\n"
    "  -o, --output=OUTPUT  write the C fragment to OUTPUT (created or replaced\n"
    "                       whole, or left as it was on any failure) and leave\n"
    "                       FILE as it is; '-o -' writes to standard output. A\n"
    "                       FILE converted before is written to OUTPUT as it is.\n"
    "                       OUTPUT has an include guard and NAME_LENGTH, the\n"
    "                       array's number of elements. Several FILEs go into\n"
    "                       one OUTPUT, each array named after its file or, with\n"
    "                       one -n for each, by its -n\n"
    "      --source=SOURCE  with -o: define the arrays in SOURCE (a .c file),\n"
    "                       and declare them extern in OUTPUT, so that any C file\n"
    "                       may include it and the bytes are in the image once\n"
    "      --c89            write the marker line as a /* */ comment: the output\n"
    "                       then compiles under C89 and C90 (gcc -std=c89,\n"
    "                       sdcc --std-c89)\n"
    "  -a, --all            every line after the first, up to the end of the\n"
    "                       file or END, is a row of the table (a 16x16 sprite,\n"
    "                       a font, two sprites in one array)\n"
    "      --show           print each FILE as the picture it is (each row a row\n"
    "                       of pixels, a set bit lit) and touch nothing; the\n"
    "                       exit status and reports are those of converting it\n"
    "                       (a FILE converted before is drawn from its C)\n"
    "  -n, --name=NAME      the array's name instead of IMAGE (a C identifier)\n"
    "      --qualifier=WORDS  the words between const and unsigned char instead\n"
    "                       of rom: __code for sdcc, __flash for avr-gcc,\n"
    "                       nothing (--qualifier=) for a plain const array;\n"
    "                       also a placement: __at(0x1000) for sdcc,\n"
    "                       __attribute__((section(\".fonts\"), aligned(16)))\n"
    "      --desktop        for the desktop's menu entry: without FILE the\n"
    "                       chooser; with FILEs, failures also shown in one box\n"
    "  -h, --help           show this text and exit\n"
    "      --version        show the program's version and exit\n"
    "  --                   end of options: every argument after it is a FILE\n"
    "\n"
    "FILE '-' is standard input, with -o or --show (in place it is refused). A\n"
    "long option may be shortened to any prefix no other option starts with\n"
    "(--out, --qual). Reports about a file are led by its name, and by the line\n"
    "they are about, as compilers lead theirs: FILE:LINE: error: ...\n"
    "\n"
    "Exit status: 0 when every FILE was converted or converted before,\n"
    "1 when some FILE could not be converted, 2 for a wrong command line.\n"
    "\n"
    "Report faults to <" ASM2ROM_BUG_ADDRESS ">.\n";

// A value from the command line in a message: in single quotes, or quoted as
// a name is where it holds bytes that must not reach the terminal.
std::string Quoted(const std::string& Value) {
  const std::string Quote = QuoteForTerminal(Value);
  return Quote == Value ? "'" + Value + "'" : Quote;
}

// A name whose last part ends in a dot or a blank: Windows opens the name
// without them ("out.h." is "out.h"). Elsewhere such a name is itself.
bool IsChangedByWindows([[maybe_unused]] const std::string& Name) {
#ifdef _WIN32
  const std::size_t Start = Name.find_last_of("\\/:") == std::string::npos ? 0 : Name.find_last_of("\\/:") + 1;
  const std::string Last = Name.substr(Start);
  return !Last.empty() && Last != "." && Last != ".." && (Last.back() == '.' || Last.back() == ' ');
#else
  return false;
#endif
}

// Each option in one row: its long name, its short letter (0: none), whether
// it takes a value, and what it does to the line read so far (a non-empty
// answer is the mistake). A long name may be shortened to any prefix that
// no other long name starts with, as getopt_long reads them.
struct TOption {
  const char* Long;
  char Short;
  bool TakesValue;
  std::string (*Take)(TCommandLine& Line, const std::string& Value);
};

std::string TakeOutput(TCommandLine& Line, const std::string& Value) {
  if (Value.empty()) return "option '--output' needs a file name";
  if (IsChangedByWindows(Value))
    return Quoted(Value) +
           " cannot name the output: Windows drops a dot or blank at the end of a name, and would write another file";
  Line.Output = Value;
  return {};
}

std::string TakeName(TCommandLine& Line, const std::string& Value) {
  if (const std::string Why = WhyNotArrayName(Value); !Why.empty()) {
    // What to give instead says it all: no usage after it.
    Line.Usage = false;
    return Quoted(Value) + " cannot name the array: " + Why + "; give another with --name (NAME in CMake)";
  }
  Line.Name = Value;
  Line.Names.push_back(Value);
  return {};
}

std::string TakeSource(TCommandLine& Line, const std::string& Value) {
  if (Value.empty() || Value == kStandardStream || IsChangedByWindows(Value))
    return "option '--source' needs a file name, which OUTPUT's declarations are included from";
  Line.Source = Value;
  return {};
}

// A table's array named after its file: the name without its folder and last
// extension, each character that an identifier cannot hold made _.
std::string ArrayNameOf(const std::string& File) {
  const std::size_t Slash = File.find_last_of(
#ifdef _WIN32
      "\\/:"
#else
      "/"
#endif
  );
  std::string Name = Slash == std::string::npos ? File : File.substr(Slash + 1);
  if (const std::size_t Dot = Name.rfind('.'); Dot != std::string::npos && Dot > 0) Name.erase(Dot);
  for (char& C : Name)
    if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_')) C = '_';
  return Name;
}

std::string TakeQualifier(TCommandLine& Line, const std::string& Value) {
  if (!IsQualifier(Value))
    return Quoted(Value) + " is not a qualifier: it must be identifiers separated by blanks, or nothing";
  Line.Qualifier = NormalQualifier(Value);
  return {};
}

// An option without a value that sets one of the line's switches.
template <bool TCommandLine::*Switch>
std::string TakeSwitch(TCommandLine& Line, const std::string&) {
  Line.*Switch = true;
  return {};
}

// An option that answers by itself (--help, --version).
template <TCommandAction Action>
std::string TakeAnswer(TCommandLine& Line, const std::string&) {
  Line.Action = Action;
  return {};
}

const TOption kOptions[] = {
    {"output", 'o', true, TakeOutput},
    {"name", 'n', true, TakeName},
    {"qualifier", 0, true, TakeQualifier},
    {"all", 'a', false, TakeSwitch<&TCommandLine::All>},
    {"source", 0, true, TakeSource},
    {"c89", 0, false, TakeSwitch<&TCommandLine::C89>},
    {"show", 0, false, TakeSwitch<&TCommandLine::Show>},
    {"desktop", 0, false, TakeSwitch<&TCommandLine::FromDesktop>},
    {"help", 'h', false, TakeAnswer<TCommandAction::Help>},
    {"version", 0, false, TakeAnswer<TCommandAction::Version>},
};

// The option a long name given as Given ("out" of "--out=x") stands for;
// null with Problem set when none or several do.
const TOption* LongOption(const std::string& Given, const std::string& Arg, std::string& Problem) {
  std::vector<std::string_view> Names, Starting;
  for (const TOption& Option : kOptions) Names.push_back(Option.Long);
  const std::size_t Found = FindLongOption(Given, Names, Starting);
  if (Found < Names.size()) return &kOptions[Found];
  if (Starting.empty()) {
    Problem = "unknown option " + Quoted(Arg);
  } else {
    Problem = "option " + Quoted("--" + Given) + " is ambiguous; it could be";
    for (std::size_t I = 0; I < Starting.size(); ++I)
      Problem += std::string(I ? "," : "") + " '--" + std::string(Starting[I]) + "'";
  }
  return nullptr;
}

const TOption* ShortOption(char Letter) {
  for (const TOption& Option : kOptions)
    if (Option.Short != 0 && Option.Short == Letter) return &Option;
  return nullptr;
}

}  // namespace

std::vector<std::string> CommandLineOptions() {
  std::vector<std::string> Spellings;
  for (const TOption& Option : kOptions) {
    if (Option.Short) Spellings.push_back(std::string("-") + Option.Short);
    Spellings.push_back(std::string("--") + Option.Long);
  }
  return Spellings;
}

std::size_t FindLongOption(std::string_view Given, const std::vector<std::string_view>& Names,
                           std::vector<std::string_view>& Starting) {
  Starting.clear();
  std::size_t Found = Names.size();
  for (std::size_t I = 0; I < Names.size(); ++I) {
    if (Names[I] == Given) {
      Starting.assign(1, Names[I]);
      return I;
    }
    if (!Given.empty() && Names[I].substr(0, Given.size()) == Given) {
      Starting.push_back(Names[I]);
      Found = I;
    }
  }
  return Starting.size() == 1 ? Found : Names.size();
}

TCommandLine ParseCommandLine(const std::vector<std::string>& Args) {
  TCommandLine Line;
  bool OptionsEnded = false;
  const auto Mistake = [](std::string Problem, bool Usage = true) {
    TCommandLine Wrong;
    Wrong.Action = TCommandAction::Mistake;
    Wrong.Problem = std::move(Problem);
    Wrong.Usage = Usage;
    return Wrong;
  };
  // Help and version answer at once, whatever else the line holds.
  const auto Answered = [&Line] {
    return Line.Action == TCommandAction::Help || Line.Action == TCommandAction::Version;
  };
  for (std::size_t I = 0; I < Args.size(); ++I) {
    const std::string& Arg = Args[I];
    if (OptionsEnded || Arg.size() < 2 || Arg[0] != '-') {
      Line.Files.push_back(Arg);
      continue;
    }
    if (Arg == "--") {
      OptionsEnded = true;
      continue;
    }
    std::string Problem;
    // The value of an option that takes one: after "=" or the letter, or the next argument.
    const auto Take = [&](const TOption& Option, const std::string& Shown, std::optional<std::string> Value) {
      if (!Value) {
        if (I + 1 == Args.size()) return "option " + Quoted(Shown) + " needs a value";
        Value = Args[++I];
      }
      return Option.Take(Line, *Value);
    };
    if (Arg[1] == '-') {
      // --output=FILE, --output FILE, --out=FILE; --all, --al.
      const std::size_t Equals = Arg.find('=');
      const TOption* Option =
          LongOption(Arg.substr(2, Equals == std::string::npos ? Equals : Equals - 2), Arg, Problem);
      if (Option) {
        const std::string Shown = std::string("--") + Option->Long;
        std::optional<std::string> Value;
        if (Equals != std::string::npos) Value = Arg.substr(Equals + 1);
        if (!Option->TakesValue && Value) Problem = "option " + Quoted(Shown) + " takes no value";
        else Problem = Option->TakesValue ? Take(*Option, Shown, Value) : Option->Take(Line, {});
      }
    } else {
      // -o FILE, -oFILE; letters without values together (-ao FILE).
      for (std::size_t At = 1; At < Arg.size() && Problem.empty(); ++At) {
        const TOption* Option = ShortOption(Arg[At]);
        if (!Option) {
          Problem = "unknown option " + Quoted(Arg);
        } else if (Option->TakesValue) {
          std::optional<std::string> Value;
          if (At + 1 < Arg.size()) Value = Arg.substr(At + 1);
          Problem = Take(*Option, std::string("-") + Arg[At], Value);
          break;
        } else {
          Problem = Option->Take(Line, {});
        }
      }
    }
    if (!Problem.empty()) return Mistake(Problem, Line.Usage);
    if (Answered()) {
      TCommandLine Just;
      Just.Action = Line.Action;
      return Just;
    }
  }
  const bool Show = Line.Show;
  if (Show && !Line.Output.empty()) return Mistake("option '--show' writes nothing, and takes no output");
  if (Show && Line.Files.empty()) return Mistake("no table to show");
  if (!Line.Output.empty() && Line.Files.empty()) return Mistake("no table to convert into " + Quoted(Line.Output));
  if (!Line.Source.empty() && Line.Output.empty()) return Mistake("option '--source' goes with '-o', the header");
  if (!Line.Source.empty() && Line.Output == kStandardStream)
    return Mistake("option '--source' needs '-o' to name the header file that the source includes");
  if (!Line.Source.empty() && Line.Source == Line.Output) return Mistake("the source and the header are one file");
  if (Line.Files.size() > 1 && !Line.Output.empty()) {
    if (std::count(Line.Files.begin(), Line.Files.end(), kStandardStream) > 1)
      return Mistake("standard input ('-') can be read only once");
    if (!Line.Names.empty() && Line.Names.size() != Line.Files.size())
      return Mistake("option '-n' names " + std::to_string(Line.Names.size()) + " of " +
                     std::to_string(Line.Files.size()) +
                     " tables: give it once for each table, or not at all to name each after its file");
    if (Line.Names.empty()) {
      for (const std::string& File : Line.Files) {
        const std::string Name = ArrayNameOf(File);
        if (const std::string Why = WhyNotArrayName(Name); !Why.empty())
          return Mistake(QuoteForTerminal(File) + ": error: its name cannot name the array (" + Quoted(Name) + ": " +
                             Why + "); give each table's name with --name (NAME in CMake)",
                         false);
        Line.Names.push_back(Name);
      }
    }
  } else if (Line.Names.size() > 1) {
    return Mistake("option '-n' given " + std::to_string(Line.Names.size()) + " times, for one name");
  }
  // Standard input has no file to write back to: its C goes where -o says.
  if (!Show && Line.Output.empty())
    for (const std::string& File : Line.Files)
      if (File == kStandardStream)
        return Mistake(
            "'-' (standard input) cannot be converted in place: give its output with -o OUTPUT "
            "(a file named '-' is ./-)",
            false);
  if (!Line.Files.empty()) Line.Action = Show ? TCommandAction::Show : TCommandAction::Convert;
  else if (OptionsEnded) return Mistake("no file after '--'");
  else if (Line.Name != "IMAGE" || Line.Qualifier != "rom") return Mistake("no file to convert");
  return Line;
}

bool TerminalTakesUtf8() {
#ifdef _WIN32
  return true;
#else
  // Only the character set is asked for, and the program's own locale put back.
  const char* Was = std::setlocale(LC_CTYPE, nullptr);
  const std::string Before = Was ? Was : "C";
  bool Utf8 = false;
  if (std::setlocale(LC_CTYPE, "")) {
    const std::string Set = ::nl_langinfo(CODESET);
    Utf8 = Set == "UTF-8" || Set == "utf8";
  }
  std::setlocale(LC_CTYPE, Before.c_str());
  return Utf8;
#endif
}

namespace {

// One line on standard error, as TerminalLine leads it.
void Report(std::FILE* Err, const std::string& Line) {
  std::fputs((Line + "\n").c_str(), Err);
  std::fflush(Err);
}

// A failed write to standard output, in the words a conversion's has.
void ReportOutputFailure(std::FILE* Err) {
  const EConversionError Failure = FailureOf("standard output", StreamFailure(TConversionStep::WriteStream));
  Report(Err, TerminalReportOf("standard output", coConverted, &Failure));
}

// Text on Out, whole and flushed, or the failure reported: a help that never
// arrived (a full disk, a closed pipe) is no success either.
int Answer(const std::string& Text, std::FILE* Out, std::FILE* Err) {
  errno = 0;
  if (std::fputs(Text.c_str(), Out) == EOF || std::fflush(Out) != 0 || std::ferror(Out)) {
    ReportOutputFailure(Err);
    return kExitFailed;
  }
  return kExitConverted;
}

// What is written for a file's picture, each line as it is drawn: held back
// (THeldContent) until the outcome says whether the picture is one.
class TShownPicture {
public:
  TShownPicture(const std::string& File, bool Blocks) : File_(File), Blocks_(Blocks) {}

  void Take(TPictureRow&& Row) {
    ++Rows_;
    if (!Row.Drawn())
      NotDrawn_.Append(TerminalLine(File_, 0, TSeverity::Note,
                                    "row " + std::to_string(Rows_) + " cannot be drawn: " + Row.NotDrawn) +
                       "\n");
    if (!Blocks_) {
      Lines_.Append(DrawLineForTerminal(Row, nullptr, false));
    } else if (!Top_) {
      Top_ = std::move(Row);
    } else {
      Lines_.Append(DrawLineForTerminal(*Top_, &Row, true));
      Top_.reset();
    }
  }
  // Writes the picture to Out.
  TFault GivePicture(std::FILE* Out) {
    if (Top_) Lines_.Append(DrawLineForTerminal(*Top_, nullptr, true));
    Top_.reset();
    return Lines_.Give(To(Out));
  }
  // Reports the rows that cannot be drawn to Err.
  void GiveNotDrawn(std::FILE* Err) {
    (void)NotDrawn_.Give(To(Err));
    std::fflush(Err);
  }

private:
  const std::string& File_;
  bool Blocks_;
  std::size_t Rows_ = 0;
  std::optional<TPictureRow> Top_;
  THeldContent Lines_, NotDrawn_;

  static std::function<TFault(std::string_view)> To(std::FILE* Stream) {
    return [Stream](std::string_view Text) -> TFault {
      errno = 0;
      if (std::fwrite(Text.data(), 1, Text.size(), Stream) != Text.size())
        return StreamFailure(TConversionStep::WriteStream);
      return std::nullopt;
    };
  }
};

// Each file's picture, read as its conversion would read it (the whole file),
// in memory that does not grow with the file.
int ShowTables(const TCommandLine& Line, std::FILE* Out, std::FILE* Err, bool Blocks) {
  TTableStyle Style{Line.Name, Line.Qualifier, Line.All};
  int Status = kExitConverted;
  for (std::size_t I = 0; I < Line.Files.size(); ++I) {
    const std::string& File = Line.Files[I];
    TShownPicture Shown(File, Blocks);
    bool Drawn = false;
    const TTablePicture Picture = StreamTablePicture(
        File, Style, [&Shown](TPictureRow&& Row) { Shown.Take(std::move(Row)); }, Drawn);
    // A picture that never arrived is no check passed: reported as a
    // conversion's failed write to standard output is, and the rest would go
    // nowhere either.
    errno = 0;
    const std::string Heading = Line.Files.size() > 1 ? (I > 0 ? "\n" : "") + QuoteForTerminal(File) + ":\n" : "";
    TFault Failure;
    if (std::fputs(Heading.c_str(), Out) == EOF) Failure = StreamFailure(TConversionStep::WriteStream);
    if (!Failure && Drawn) Failure = Shown.GivePicture(Out);
    errno = 0;
    if (!Failure && std::fflush(Out) != 0) Failure = StreamFailure(TConversionStep::WriteStream);
    if (Failure) {
      const EConversionError Failed = FailureOf("standard output", std::move(*Failure));
      Report(Err, TerminalReportOf("standard output", coConverted, &Failed));
      return kExitFailed;
    }
    if (Picture.Failure) Status = kExitFailed;
    const std::string Words =
        TerminalReportOf(File, Picture.Outcome == TPictureOutcome::AlreadyConverted ? coAlreadyConverted : coConverted,
                         Picture.Failure ? &*Picture.Failure : nullptr);
    if (!Words.empty()) Report(Err, Words);
    if (Drawn) Shown.GiveNotDrawn(Err);
  }
  return Status;
}

}  // namespace

int RunCommandLine(const TCommandLine& Line, std::FILE* Out, std::FILE* Err,
                   const std::function<void(const std::string&)>& ShowReports, bool Blocks) {
  switch (Line.Action) {
    case TCommandAction::Help: return Answer(std::string(kUsage) + "\n" + kHelp, Out, Err);
    case TCommandAction::Version: return Answer(kVersion, Out, Err);
    case TCommandAction::Mistake:
      std::fprintf(Err, "asm2rom: %s\n%s", Line.Problem.c_str(), Line.Usage ? kUsage : "");
      return kExitMistake;
    case TCommandAction::Show: return ShowTables(Line, Out, Err, Blocks);
    case TCommandAction::Chooser:
    case TCommandAction::Convert: break;
  }
  int Status = kExitConverted;
  std::vector<std::string> ForBox;
  const auto Settle = [&](const std::string& File, TConversionOutcome Outcome, const EConversionError* Failure) {
    if (Failure) Status = kExitFailed;
    // Each name quoted for where it is shown; on a terminal led by its place,
    // in the form editors and IDEs jump from.
    const std::string Text = TerminalReportOf(File, Outcome, Failure, Line.Output);
    if (Text.empty()) return;
    Report(Err, Text);
    ForBox.push_back(ReportOf(File, Outcome, Failure, QuoteForBox, Line.Output));
  };
  const TTableStyle Style{Line.Name, Line.Qualifier, Line.All, Line.C89};
  if (Line.Output.empty()) {
    ConvertImageFiles(Line.Files, Style, Settle);
  } else {
    std::vector<TTableInput> Tables;
    for (std::size_t I = 0; I < Line.Files.size(); ++I)
      Tables.push_back({Line.Files[I], Line.Files.size() > 1 ? Line.Names[I] : Line.Name});
    try {
      const TConversionOutcome Outcome = ConvertTablesTo(Tables, Line.Output, Line.Source, Style);
      for (const TTableInput& Table : Tables) Settle(Table.File, Outcome, nullptr);
    } catch (const EConversionError& Error) {
      Settle(Error.FileName(), coConverted, &Error);
    }
  }
  // A run that succeeded asks nothing of anyone.
  if (Line.FromDesktop && Status != kExitConverted && ShowReports) ShowReports(JoinForBox(ForBox));
  return Status;
}
