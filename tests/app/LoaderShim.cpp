// Preloaded into the program by run_gui_loader.sh to put its desktop part's
// loader where the system leaves it no memory file, and to act at the worst
// moment: after the module is written, before it is loaded.
//   SHIM_NO_MEMFD=1      memfd_create fails with ENOSYS, as under a seccomp filter
//   SHIM_LOG=FILE        each path the module is loaded from, one a line
//   SHIM_AT_LOAD=COMMAND run by sh with the path as $1 (and the program as $PPID)
//                        just before the module is loaded from that path
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" int memfd_create(const char* Name, unsigned int Flags) {
  if (std::getenv("SHIM_NO_MEMFD")) {
    errno = ENOSYS;
    return -1;
  }
  int (*Real)(const char*, unsigned int) =
      reinterpret_cast<int (*)(const char*, unsigned int)>(dlsym(RTLD_NEXT, "memfd_create"));
  return Real(Name, Flags);
}

extern "C" void* dlopen(const char* File, int Mode) {
  void* (*Real)(const char*, int) = reinterpret_cast<void* (*)(const char*, int)>(dlsym(RTLD_NEXT, "dlopen"));
  if (File && std::strstr(File, "asm2rom-gui")) {
    const char* Log = std::getenv("SHIM_LOG");
    std::FILE* Out = Log ? std::fopen(Log, "a") : nullptr;
    if (Out) {
      std::fprintf(Out, "%s\n", File);
      std::fclose(Out);
    }
    const char* Command = std::getenv("SHIM_AT_LOAD");
    if (Command) {
      const pid_t Child = fork();
      if (Child == 0) {
        execl("/bin/sh", "sh", "-c", Command, "sh", File, static_cast<char*>(nullptr));
        _exit(127);
      }
      int Status = 0;
      while (Child > 0 && waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  return Real(File, Mode);
}
