#include "CommandLine.h"

#include "ImageConversion.h"
#include "Reports.h"
#include "TablePicture.h"
#include "TableStyle.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <exception>
#ifndef _WIN32
#include <langinfo.h>
#endif

#ifndef ASM2ROM_VERSION
#define ASM2ROM_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: asm2rom [-a] [-n NAME] [--qualifier=WORDS] [--] FILE...\n"
    "       asm2rom -o OUTPUT [-a] [-n NAME] [--qualifier=WORDS] [--] FILE\n"
    "       asm2rom --show [-a] [--] FILE...\n"
    "       asm2rom [--help] [--version]\n";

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
    "                       FILE as it is; '-o -' writes to standard output, and\n"
    "                       FILE '-' is then standard input. A FILE converted\n"
    "                       before is written to OUTPUT as it is\n"
    "  -a, --all            every line after the first, up to the end of the\n"
    "                       file or END, is a row of the table (a 16x16 sprite,\n"
    "                       a font, two sprites in one array)\n"
    "  --show               print each FILE as the picture it is (each row a row\n"
    "                       of pixels, a set bit lit) and touch nothing; the\n"
    "                       exit status and reports are those of converting it\n"
    "                       (a FILE converted before is drawn from its C)\n"
    "  -n, --name=NAME      the array's name instead of IMAGE (a C identifier)\n"
    "  --qualifier=WORDS    the words between const and unsigned char instead of\n"
    "                       rom: __code for sdcc, __flash for avr-gcc, nothing\n"
    "                       (--qualifier=) for a plain const array\n"
    "  --help               show this text and exit\n"
    "  --version            show the program's version and exit\n"
    "  --                   end of options: every argument after it is a FILE\n"
    "\n"
    "Exit status: 0 when every FILE was converted or converted before,\n"
    "1 when some FILE could not be converted, 2 for a wrong command line.\n";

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

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& Args) {
  TCommandLine Line;
  bool OptionsEnded = false, Show = false;
  const auto Only = [](TCommandAction Action) {
    TCommandLine Just;
    Just.Action = Action;
    return Just;
  };
  const auto Mistake = [](std::string Problem) {
    TCommandLine Wrong;
    Wrong.Action = TCommandAction::Mistake;
    Wrong.Problem = std::move(Problem);
    return Wrong;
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
    if (Arg == "--help" || Arg == "-h") return Only(TCommandAction::Help);
    if (Arg == "--version") return Only(TCommandAction::Version);
    if (Arg == "--desktop") {
      Line.FromDesktop = true;
      continue;
    }
    if (Arg == "-a" || Arg == "--all") {
      Line.All = true;
      continue;
    }
    if (Arg == "--show") {
      Show = true;
      continue;
    }
    // -o FILE, -oFILE, --output FILE, --output=FILE; the same for the others.
    std::string Option, Value;
    bool HasValue = false;
    if (Arg.rfind("--", 0) == 0) {
      const std::size_t Equals = Arg.find('=');
      Option = Arg.substr(0, Equals);
      if (Equals != std::string::npos) {
        Value = Arg.substr(Equals + 1);
        HasValue = true;
      }
    } else {
      Option = Arg.substr(0, 2);
      if (Arg.size() > 2) {
        Value = Arg.substr(2);
        HasValue = true;
      }
    }
    const bool Known =
        Option == "-o" || Option == "--output" || Option == "-n" || Option == "--name" || Option == "--qualifier";
    if (!Known) return Mistake("unknown option " + Quoted(Arg));
    if (!HasValue) {
      if (I + 1 == Args.size()) return Mistake("option " + Quoted(Option) + " needs a value");
      Value = Args[++I];
    }
    if (Option == "-o" || Option == "--output") {
      if (Value.empty()) return Mistake("option " + Quoted(Option) + " needs a file name");
      if (IsChangedByWindows(Value))
        return Mistake(
            Quoted(Value) +
            " cannot name the output: Windows drops a dot or blank at the end of a name, and would write another file");
      Line.Output = Value;
    } else if (Option == "-n" || Option == "--name") {
      if (!IsArrayName(Value))
        return Mistake(Quoted(Value) +
                       " cannot name the array: it must be a C identifier that is neither a keyword nor reserved for "
                       "the compiler");
      Line.Name = Value;
    } else {
      if (!IsQualifier(Value))
        return Mistake(Quoted(Value) + " is not a qualifier: it must be identifiers separated by blanks, or nothing");
      Line.Qualifier = NormalQualifier(Value);
    }
  }
  if (Show && !Line.Output.empty()) return Mistake("option '--show' writes nothing, and takes no output");
  if (Show && Line.Files.empty()) return Mistake("no table to show");
  if (!Line.Output.empty() && Line.Files.size() != 1)
    return Mistake(Line.Files.empty() ? "no table to convert into " + Quoted(Line.Output)
                                      : "option '-o' takes one table, not " + std::to_string(Line.Files.size()));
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

void Report(std::FILE* Err, const std::string& Text) {
  std::fputs(("asm2rom: " + Text + "\n").c_str(), Err);
  std::fflush(Err);
}

// Each file's picture, read as its conversion would read it (the whole file).
int ShowTables(const TCommandLine& Line, std::FILE* Out, std::FILE* Err, bool Blocks) {
  TTableStyle Style{Line.Name, Line.Qualifier, Line.All};
  int Status = kExitConverted;
  for (std::size_t I = 0; I < Line.Files.size(); ++I) {
    const std::string& File = Line.Files[I];
    const TTablePicture Picture = ReadTablePicture(File, Style, kWholeFile);
    std::string Text;
    if (Line.Files.size() > 1) Text = (I > 0 ? "\n" : "") + QuoteForTerminal(File) + ":\n";
    Text += DrawForTerminal(Picture, Blocks);
    // A picture that never arrived is no check passed: reported as a
    // conversion's failed write to standard output is, and the rest would go
    // nowhere either.
    errno = 0;
    if (std::fputs(Text.c_str(), Out) == EOF || std::fflush(Out) != 0) {
      Report(Err,
             FormatReport(FailureOf("standard output", StreamFailure(TConversionStep::WriteStream)), QuoteForTerminal));
      return kExitFailed;
    }
    if (Picture.Failure) Status = kExitFailed;
    const std::string Words =
        ReportOf(File, Picture.Outcome == TPictureOutcome::AlreadyConverted ? coAlreadyConverted : coConverted,
                 Picture.Failure ? &*Picture.Failure : nullptr, QuoteForTerminal, {}, TLinePlace::Leading);
    if (!Words.empty()) Report(Err, Words);
    for (std::size_t Row = 0; Row < Picture.Rows.size(); ++Row)
      if (!Picture.Rows[Row].Drawn())
        Report(Err, QuoteForTerminal(File) + ": row " + std::to_string(Row + 1) +
                        " cannot be drawn: " + Picture.Rows[Row].NotDrawn);
  }
  return Status;
}

}  // namespace

int RunCommandLine(const TCommandLine& Line, std::FILE* Out, std::FILE* Err,
                   const std::function<void(const std::string&)>& ShowReports, bool Blocks) {
  switch (Line.Action) {
    case TCommandAction::Help:
      std::fputs(kUsage, Out);
      std::fputs("\n", Out);
      std::fputs(kHelp, Out);
      return kExitConverted;
    case TCommandAction::Version: std::fputs("asm2rom " ASM2ROM_VERSION "\n", Out); return kExitConverted;
    case TCommandAction::Mistake:
      std::fprintf(Err, "asm2rom: %s\n%s", Line.Problem.c_str(), kUsage);
      return kExitMistake;
    case TCommandAction::Show: return ShowTables(Line, Out, Err, Blocks);
    case TCommandAction::Chooser:
    case TCommandAction::Convert: break;
  }
  int Status = kExitConverted;
  std::vector<std::string> ForBox;
  const auto Settle = [&](const std::string& File, TConversionOutcome Outcome, const EConversionError* Failure) {
    if (Failure) Status = kExitFailed;
    // Each name quoted for where it is shown; on a terminal a refused line
    // also in the form editors and IDEs jump from.
    const std::string Text = ReportOf(File, Outcome, Failure, QuoteForTerminal, Line.Output, TLinePlace::Leading);
    if (Text.empty()) return;
    Report(Err, Text);
    ForBox.push_back(ReportOf(File, Outcome, Failure, QuoteForBox, Line.Output));
  };
  const TTableStyle Style{Line.Name, Line.Qualifier, Line.All};
  if (Line.Output.empty()) {
    ConvertImageFiles(Line.Files, Style, Settle);
  } else {
    const std::string& File = Line.Files.front();
    try {
      Settle(File, ConvertImageFileTo(File, Line.Output, Style), nullptr);
    } catch (const EConversionError& Error) {
      Settle(File, coConverted, &Error);
    }
  }
  // A run that succeeded asks nothing of anyone.
  if (Line.FromDesktop && Status != kExitConverted && ShowReports) ShowReports(JoinForBox(ForBox));
  return Status;
}
