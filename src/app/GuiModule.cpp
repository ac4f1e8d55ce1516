// The program's desktop part: the form and its chooser, and the box for
// reports of files given on the command line. Its two entry points are all
// that the rest of the program sees of it.

#include "FilePrimitives.h"
#include "Forms.h"
#include "Gui.h"
#include "SysUtils.h"

#if defined(_WIN32)
#define ASM2ROM_GUI_EXPORT
#else
#define ASM2ROM_GUI_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// A file-size limit governs the user's files, not the windows' own buffers
// (on Wayland, files in memory as large as the window): lifted for the
// desktop part, and the user's again while it writes a user's file.
void LiftFileSizeLimit() { file_primitives::LiftFileSizeLimit(); }

}  // namespace

extern "C" ASM2ROM_GUI_EXPORT int asm2rom_gui_run_form() {
  LiftFileSizeLimit();
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  } catch (...) {
    // Reported as the message loop reports what escapes a handler.
    Application->HandleException();
  }
  return 0;
}

extern "C" ASM2ROM_GUI_EXPORT void asm2rom_gui_show_reports(const char* Text) {
  LiftFileSizeLimit();
  try {
    Application->Initialize();
    MessageDlg(Text, mtError, TMsgDlgButtons() << mbOK, 0);
  } catch (const Exception&) {
    // No display: standard error has them already.
  }
}
