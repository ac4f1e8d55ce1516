// The smallest Windows program that does what asm2rom.exe's user sees first:
// the system's item dialog, titled as asm2rom's, in the current folder, then
// exit. The baseline for asm2rom.exe's start-up cost under Wine.

#include <windows.h>

#include <shobjidl.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  IFileOpenDialog* Dialog = nullptr;
  int Exit = 1;
  if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                 reinterpret_cast<void**>(&Dialog)))) {
    Dialog->SetTitle(L"Select a file to convert");
    const COMDLG_FILTERSPEC Filter{L"asm", L"*.asm"};
    Dialog->SetFileTypes(1, &Filter);
    wchar_t Here[MAX_PATH];
    IShellItem* Folder = nullptr;
    if (GetCurrentDirectoryW(MAX_PATH, Here) &&
        SUCCEEDED(SHCreateItemFromParsingName(Here, nullptr, IID_IShellItem, reinterpret_cast<void**>(&Folder)))) {
      Dialog->SetFolder(Folder);
      Folder->Release();
    }
    if (Dialog->Show(nullptr) == S_OK) Exit = 0;
    Dialog->Release();
  }
  CoUninitialize();
  return Exit;
}
