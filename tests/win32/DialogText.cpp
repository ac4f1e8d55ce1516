// Prints every child control of the top-level window titled argv[1], one a
// line: its class, its frame on the screen and its text (UTF-8), so that a
// test under Wine can read what a dialog shows and where. Exit 1: no such window.
#include <windows.h>

#include <cstdio>

namespace {
BOOL CALLBACK PrintChild(HWND Child, LPARAM) {
  wchar_t Class[64] = {}, Text[1024] = {};
  GetClassNameW(Child, Class, 64);
  GetWindowTextW(Child, Text, 1024);
  char Utf8[4096] = {};
  WideCharToMultiByte(CP_UTF8, 0, Text, -1, Utf8, sizeof Utf8, nullptr, nullptr);
  char ClassUtf8[128] = {};
  WideCharToMultiByte(CP_UTF8, 0, Class, -1, ClassUtf8, sizeof ClassUtf8, nullptr, nullptr);
  RECT Box{};
  GetWindowRect(Child, &Box);
  std::printf("%s\t%ld %ld %ld %ld\t%s\n", ClassUtf8, Box.left, Box.top, Box.right, Box.bottom, Utf8);
  return TRUE;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const HWND Window = FindWindowW(nullptr, argv[1]);
  if (!Window) return 1;
  EnumChildWindows(Window, PrintChild, 0);
  return 0;
}
