#pragma once

// The parts of the program that need a display: the chooser's run and the
// box that shows reports. On Linux they live in a module built into the
// program and loaded only when one of them is wanted, so that a run on the
// command line never loads the toolkit; on Windows they are linked in.

#include <string>

struct TGuiEntry {
  int (*RunForm)() = nullptr;                       // the chooser's run; returns the exit status
  void (*ShowReports)(const char* Text) = nullptr;  // one error box; nothing without a display
};

// Fills Entry; false with the reason in Why when the module cannot be loaded.
bool LoadGui(TGuiEntry& Entry, std::string& Why);
