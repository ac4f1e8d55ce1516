// The program's entry point: files on the command line are converted without
// any toolkit (it is not even loaded); without them, the form and its
// chooser do the work.

#include "CommandLine.h"
#include "GuiEntry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "WideText.h"
#else
#include <unistd.h>
#endif

namespace {

// Started from a desktop, the person may never see standard error: show the
// reports in a box too, when there is a display to show it on.
void ShowReportsOnDesktop(const std::string& Reports) {
#ifndef _WIN32
  if (::isatty(STDERR_FILENO)) return;
  // With no display named at all the box cannot be shown (the toolkit's part
  // says so too); loading the toolkit only to learn that would cost a build's
  // every failed table the time the command line saves.
  const auto Named = [](const char* Variable) {
    const char* Value = std::getenv(Variable);
    return Value && *Value;
  };
  if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY") && !Named("QT_QPA_PLATFORM")) return;
#endif
  TGuiEntry Gui;
  std::string Why;
  if (LoadGui(Gui, Why)) Gui.ShowReports(Reports.c_str());
}

int Run(const std::vector<std::string>& Args) {
  const TCommandLine Line = ParseCommandLine(Args);
  if (Line.Action != TCommandAction::Chooser) return RunCommandLine(Line, stdout, stderr, ShowReportsOnDesktop);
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
  return Run(Args);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
