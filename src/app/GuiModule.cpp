// The program's desktop part: the form and its chooser, and the box for
// reports of files given on the command line. Its two entry points are all
// that the rest of the program sees of it.

#include "Forms.h"
#include "Gui.h"
#include "SysUtils.h"

#if defined(_WIN32)
#define ASM2ROM_GUI_EXPORT
#else
#define ASM2ROM_GUI_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ASM2ROM_GUI_EXPORT int asm2rom_gui_run_form() {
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
  try {
    Application->Initialize();
    MessageDlg(Text, mtError, TMsgDlgButtons() << mbOK, 0);
  } catch (const Exception&) {
    // No display: standard error has them already.
  }
}
