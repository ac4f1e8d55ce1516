// The program's entry point: files on the command line are converted before
// any toolkit starts; without them, the form and its chooser do the work.

#include "CommandLine.h"
#include "Forms.h"
#include "Gui.h"
#include "SysUtils.h"

#include <cstdio>
#include <exception>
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
#endif
  try {
    Application->Initialize();
    MessageDlg(Reports, mtError, TMsgDlgButtons() << mbOK, 0);
  } catch (const Exception&) {
    // No display: standard error has them already.
  }
}

int RunForm() {
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const Exception& E) {
    Application->ShowException(&E);
  } catch (const std::exception& E) {
    // Its words are better than an empty box.
    const Exception Standard(E.what());
    Application->ShowException(&Standard);
  } catch (...) {
    const Exception Unknown("");
    Application->ShowException(&Unknown);
  }
  return 0;
}

int Run(const std::vector<std::string>& Args) {
  const TCommandLine Line = ParseCommandLine(Args);
  if (Line.Action == TCommandAction::Chooser) return RunForm();
  return RunCommandLine(Line, stdout, stderr, ShowReportsOnDesktop);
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
