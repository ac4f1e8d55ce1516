#include "CommandLine.h"

#include "ImageConversion.h"

#include <exception>

#ifndef ASM2ROM_VERSION
#define ASM2ROM_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage = "Usage: asm2rom [--help] [--version] [--] [FILE]...\n";

constexpr const char* kHelp =
    "Converts assembler byte tables (nine lines: a first line and eight data\n"
    "lines) in place into a C fragment that declares the table as the constant\n"
    "array IMAGE in program memory. Each data line is read as an assembler\n"
    "data line (a label, db or de, values, a ; comment) and its values are\n"
    "written as C (H'3C', B'00111100', .60, 3Ch become 0x3C; the comment a C\n"
    "comment); a line in the table's own layout (\"  db 0x3C\") is copied from\n"
    "its sixth character on. A line that cannot be written as C with certainty\n"
    "(such as a bare 60, which the assembler reads as hexadecimal) is refused\n"
    "with its number, and the file is left as it is. A file that starts with\n"
    "the program's marker line was converted before and is left as it is.\n"
    "\n"
    "Without FILE, a file chooser opens in the program's folder. With FILEs,\n"
    "each is converted in the order given, without a chooser and without a\n"
    "display; a file that was converted before or cannot be converted is\n"
    "reported on standard error (and, when started from a desktop, in one box).\n"
    "\n"
    "  --help      show this text and exit\n"
    "  --version   show the program's version and exit\n"
    "  --          end of options: every argument after it is a FILE\n"
    "\n"
    "Exit status: 0 when every FILE was converted or converted before,\n"
    "1 when some FILE could not be converted, 2 for a wrong command line.\n";

// "Cannot <action> "<file>": <rest>" reads better after the file's name as "cannot <action>: <rest>".
std::string ReasonFor(const std::string& File, std::string Message) {
  for (char& C : Message)
    if (C == '\n') C = ' ';
  const std::string Named = " \"" + File + "\": ";
  const std::size_t At = Message.find(Named);
  if (Message.rfind("Cannot ", 0) == 0 && At != std::string::npos)
    return "cannot " + Message.substr(7, At - 7) + ": " + Message.substr(At + Named.size());
  return Message;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& Args) {
  TCommandLine Line;
  bool OptionsEnded = false;
  for (const std::string& Arg : Args) {
    if (OptionsEnded || Arg.size() < 2 || Arg[0] != '-') {
      Line.Files.push_back(Arg);
    } else if (Arg == "--") {
      OptionsEnded = true;
    } else if (Arg == "--help" || Arg == "-h") {
      return {TCommandAction::Help, {}, {}};
    } else if (Arg == "--version") {
      return {TCommandAction::Version, {}, {}};
    } else {
      return {TCommandAction::Mistake, {}, "unknown option '" + Arg + "'"};
    }
  }
  if (!Line.Files.empty()) Line.Action = TCommandAction::Convert;
  else if (OptionsEnded) return {TCommandAction::Mistake, {}, "no file after '--'"};
  return Line;
}

int RunCommandLine(const TCommandLine& Line, std::FILE* Out, std::FILE* Err,
                   const std::function<void(const std::string&)>& ShowReports) {
  switch (Line.Action) {
    case TCommandAction::Help:
      std::fputs(kUsage, Out);
      std::fputs("\n", Out);
      std::fputs(kHelp, Out);
      return kExitConverted;
    case TCommandAction::Version:
      std::fputs("asm2rom " ASM2ROM_VERSION "\n", Out);
      return kExitConverted;
    case TCommandAction::Mistake:
      std::fprintf(Err, "asm2rom: %s\n%s", Line.Problem.c_str(), kUsage);
      return kExitMistake;
    case TCommandAction::Chooser:
    case TCommandAction::Convert:
      break;
  }
  int Status = kExitConverted;
  std::string Reports;
  for (const std::string& File : Line.Files) {
    std::string Reason;
    try {
      if (ConvertImageFile(File) == coAlreadyConverted) Reason = "File already converted! It was left as it is.";
    } catch (const std::exception& Error) {
      Reason = ReasonFor(File, Error.what());
      Status = kExitFailed;
    }
    if (Reason.empty()) continue;
    const std::string Report = "asm2rom: " + File + ": " + Reason + "\n";
    std::fputs(Report.c_str(), Err);
    std::fflush(Err);
    Reports += Report;
  }
  if (!Reports.empty() && ShowReports) ShowReports(Reports.substr(0, Reports.size() - 1));
  return Status;
}
