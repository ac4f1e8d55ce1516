#include "GuiEntry.h"

#ifdef _WIN32

extern "C" int asm2rom_gui_run_form();
extern "C" void asm2rom_gui_show_reports(const char* Text);

bool LoadGui(TGuiEntry& Entry, std::string&) {
  Entry.RunForm = asm2rom_gui_run_form;
  Entry.ShowReports = asm2rom_gui_show_reports;
  return true;
}

#else

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// The module's bytes, put into the program when it is built.
extern "C" const unsigned char asm2rom_gui_module[];
extern "C" const unsigned char asm2rom_gui_module_end[];

namespace {

bool WriteAll(int Fd, const unsigned char* Bytes, std::size_t Size) {
  while (Size > 0) {
    const ssize_t Done = ::write(Fd, Bytes, Size);
    if (Done < 0 && errno == EINTR) continue;
    if (Done <= 0) return false;
    Bytes += Done;
    Size -= static_cast<std::size_t>(Done);
  }
  return true;
}

// The module is loaded from memory where /proc lets the loader reach it,
// else from a private temporary file that is gone as soon as it is loaded.
void* OpenModule(std::string& Why) {
  const std::size_t Size = static_cast<std::size_t>(asm2rom_gui_module_end - asm2rom_gui_module);
  const int Memory = ::memfd_create("asm2rom-gui", MFD_CLOEXEC);
  if (Memory >= 0) {
    void* Handle = nullptr;
    if (WriteAll(Memory, asm2rom_gui_module, Size))
      Handle = ::dlopen(("/proc/self/fd/" + std::to_string(Memory)).c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(Memory);
    if (Handle) return Handle;
  }
  const char* Folder = std::getenv("TMPDIR");
  std::string Name = std::string(Folder && *Folder ? Folder : "/tmp") + "/asm2rom-gui-XXXXXX";
  const int File = ::mkostemp(Name.data(), O_CLOEXEC);
  if (File < 0) {
    Why = std::string("cannot write its desktop part to a temporary file: ") + std::strerror(errno);
    return nullptr;
  }
  void* Handle = WriteAll(File, asm2rom_gui_module, Size) ? ::dlopen(Name.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!Handle) {
    const char* Error = ::dlerror();
    Why = std::string("cannot load its desktop part: ") + (Error ? Error : std::strerror(errno));
  }
  ::unlink(Name.c_str());
  ::close(File);
  return Handle;
}

}  // namespace

bool LoadGui(TGuiEntry& Entry, std::string& Why) {
  static void* Handle = nullptr;
  if (!Handle && !(Handle = OpenModule(Why))) return false;
  Entry.RunForm = reinterpret_cast<int (*)()>(::dlsym(Handle, "asm2rom_gui_run_form"));
  Entry.ShowReports = reinterpret_cast<void (*)(const char*)>(::dlsym(Handle, "asm2rom_gui_show_reports"));
  if (!Entry.RunForm || !Entry.ShowReports) {
    Why = "its desktop part lacks its entry points";
    return false;
  }
  return true;
}

#endif
