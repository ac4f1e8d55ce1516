// The program's entry point.

#include "Forms.h"
#include "Gui.h"
#include "SysUtils.h"

#ifdef _WIN32
#include <windows.h>
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
#else
int main()
#endif
{
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const Exception& E) {
    Application->ShowException(&E);
  } catch (...) {
    const Exception Unknown("");
    Application->ShowException(&Unknown);
  }
  return 0;
}
