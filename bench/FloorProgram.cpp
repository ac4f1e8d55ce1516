// The floor of a durable replace done by a program of its own: started with
// one file, it reads it, writes a new content beside it, flushes it, renames
// it over the file and flushes the folder. Nothing else: no checks, no
// library beyond the C one. The program's own start is part of the floor.

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* Path = argv[1];
  char Buffer[16384];
  const int In = ::open(Path, O_RDONLY | O_CLOEXEC);
  if (In < 0 || ::read(In, Buffer, sizeof Buffer) < 0 || ::close(In) != 0) return 1;
  char Temp[4096];
  std::strncpy(Temp, Path, sizeof Temp - 8);
  std::strcat(Temp, ".tmp");
  char Folder[4096];
  std::strncpy(Folder, Path, sizeof Folder - 1);
  char* Slash = std::strrchr(Folder, '/');
  if (!Slash) return 2;
  *Slash = '\0';
  static const char Content[] =
      "//Pelvorin made by Nusk\r\n\r\nstatic const rom unsigned char IMAGE [] = {\r\n   0x3C,\r\n   0x42,\r\n"
      "   0xA5,\r\n   0x81,\r\n   0xA5,\r\n   0x99,\r\n   0x42,\r\n   0x3C};\r\n";
  const int Out = ::open(Temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  const int Dir = Out < 0 ? -1 : ::open(Folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Dir < 0 || ::write(Out, Content, sizeof Content - 1) != static_cast<ssize_t>(sizeof Content - 1) ||
      ::fsync(Out) != 0 || ::close(Out) != 0 || ::rename(Temp, Path) != 0 || ::fsync(Dir) != 0 || ::close(Dir) != 0)
    return 1;
  return 0;
}
