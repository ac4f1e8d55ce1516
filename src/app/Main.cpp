// The program's entry point: files on the command line are converted without
// any toolkit (it is not even loaded); without them, the form and its
// chooser do the work.

#include "CommandLine.h"
#include "GuiEntry.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "WideText.h"
#endif

namespace {

// Only a run started from the desktop gets here (CommandLine.h): its
// failures are shown in a box too, where there is a display to show it on.
void ShowReportsOnDesktop(const std::string& Reports) {
#ifndef _WIN32
  // With no display named at all the box cannot be shown (the toolkit's part
  // says so too); loading the toolkit only to learn that would cost a
  // failed table the time the command line saves.
  const auto Named = [](const char* Variable) {
    const char* Value = std::getenv(Variable);
    return Value && *Value;
  };
  if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY") && !Named("QT_QPA_PLATFORM")) return;
#endif
  TGuiEntry Gui;
  std::string Why;
  // The reports are on standard error already; the box's absence is said there too.
  if (LoadGui(Gui, Why)) Gui.ShowReports(Reports.c_str());
  else std::fprintf(stderr, "asm2rom: %s\n", Why.c_str());
}

#ifdef _WIN32
// A stream that has no handle (a program started without a console) is left alone.
void MakeBinary(std::FILE* Stream) {
  const int Fd = _fileno(Stream);
  if (Fd >= 0) _setmode(Fd, _O_BINARY);
}

bool IsOpen(DWORD Which) {
  const HANDLE Handle = GetStdHandle(Which);
  return Handle && Handle != INVALID_HANDLE_VALUE && GetFileType(Handle) != FILE_TYPE_UNKNOWN;
}

bool IsConsole(DWORD Which) {
  DWORD Mode = 0;
  return GetConsoleMode(GetStdHandle(Which), &Mode) != 0;
}

// Whether someone reads what the program writes: its standard error goes to
// a file or a pipe (a build, a script), or it was started from a console
// (cmd, PowerShell, make), which it then writes to. A drop onto the program
// or "Open with" gives neither: only then is a failure also shown in a box.
bool HasReader() {
  const bool Out = IsOpen(STD_OUTPUT_HANDLE), Err = IsOpen(STD_ERROR_HANDLE);
  if (Err) return true;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  std::FILE* Stream = nullptr;
  freopen_s(&Stream, "CONOUT$", "w", stderr);
  if (!Out) {
    freopen_s(&Stream, "CONOUT$", "w", stdout);
    MakeBinary(stdout);
  }
  return true;
}
#endif

int Run(const std::vector<std::string>& Args) {
  TCommandLine Line = ParseCommandLine(Args);
#ifndef _WIN32
  // Past a file-size limit (ulimit -f) a write fails, and the file it was
  // for is reported as it is for any failed write, standard output included.
  if (Line.Action != TCommandAction::Chooser) std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef _WIN32
  if (Line.Action != TCommandAction::Chooser && !HasReader()) Line.FromDesktop = true;
#endif
#ifdef _WIN32
  // The console shows the picture's blocks as UTF-8; a file or pipe gets the bytes as they are.
  if (Line.Action == TCommandAction::Show && IsConsole(STD_OUTPUT_HANDLE)) SetConsoleOutputCP(CP_UTF8);
#endif
  if (Line.Action != TCommandAction::Chooser)
    return RunCommandLine(Line, stdout, stderr, ShowReportsOnDesktop,
                          Line.Action == TCommandAction::Show && TerminalTakesUtf8());
  TGuiEntry Gui;
  std::string Why;
  if (!LoadGui(Gui, Why)) {
    std::fprintf(stderr, "asm2rom: %s\n", Why.c_str());
    return 1;
  }
  return Gui.RunForm();
}

}  // namespace

#ifdef _WIN32
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The ANSI command line loses every character outside the code page; the wide one does not.
  int Count = 0;
  LPWSTR* Wide = CommandLineToArgvW(GetCommandLineW(), &Count);
  std::vector<std::string> Args;
  for (int I = 1; Wide && I < Count; ++I) Args.push_back(Narrow(Wide[I]));
  if (Wide) LocalFree(Wide);
  // Tables and their C go through the standard streams byte for byte, as
  // through files: text mode would turn each CR LF written into CR CR LF and
  // drop the CRs of a converted table read back.
  MakeBinary(stdin);
  MakeBinary(stdout);
  return Run(Args);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
