/*
 * Gives file conversion tests their scratch folders, raw file access, sample texts and ways to
 * catch a conversion's error as a value. Names travel as UTF-8 strings and turn into fs::path
 * through Utf8Path where std::filesystem or a stream needs one. A TFolderSnapshot lists and reads
 * its TTempFolder when built and again when compared, so the folder must outlive it. Outside
 * Windows, a body can run in a forked child, so that giving up root there leaves the test process
 * as it was.
 */
#include "FileTestSupport.h"

#include "ImageConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

// Names are UTF-8 throughout; on Windows a narrow path would be read in the ANSI code page.
fs::path Utf8Path(const std::string& Name) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(Name.data()), Name.size()));
}
std::string Utf8Name(const fs::path& Path) {
  const std::u8string Name = Path.u8string();
  return std::string(reinterpret_cast<const char*>(Name.data()), Name.size());
}

TTempFolder::TTempFolder() {
  std::random_device Seed;
  for (int Try = 0; Try < 100; ++Try) {
    const fs::path Candidate = fs::temp_directory_path() / ("asm2rom-test-" + std::to_string(Seed()));
    std::error_code Error;
    // False for a name that already exists, so a folder left by another run is never adopted; the
    // next random name is tried instead.
    if (fs::create_directory(Candidate, Error)) {
      fs::permissions(Candidate, fs::perms::owner_all, Error);
      Path_ = Utf8Name(Candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TTempFolder::~TTempFolder() {
  std::error_code Ignored;
  // A test may have taken write or search rights away; give them back first.
  const auto Restore = [&Ignored](const fs::path& Path, bool Folder) {
    fs::permissions(Path, Folder ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add | fs::perm_options::nofollow, Ignored);
  };
  // The walk reaches a folder before its contents, so the rights given back here let the next
  // increment enter it.
  for (auto It = fs::recursive_directory_iterator(Utf8Path(Path_), Ignored); It != fs::recursive_directory_iterator();
       It.increment(Ignored)) {
    // Links are left alone, since their targets may lie outside this folder.
    if (!It->is_symlink(Ignored)) Restore(It->path(), It->is_directory(Ignored));
  }
  Restore(Utf8Path(Path_), true);
  fs::remove_all(Utf8Path(Path_), Ignored);
}

std::vector<std::string> TTempFolder::List(const std::string& Sub) const {
  return ListOf(Sub.empty() ? Path_ : Path_ + "/" + Sub);
}

std::vector<std::string> TTempFolder::ListOf(const std::string& Folder) {
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(Utf8Path(Folder))) Names.push_back(Utf8Name(Entry.path().filename()));
  // Directory order is unspecified; sorting lets two lists be compared directly.
  std::sort(Names.begin(), Names.end());
  return Names;
}

std::string ReadBytes(const std::string& Path) {
  std::ifstream In(Utf8Path(Path), std::ios::binary);
  if (!In) throw std::runtime_error("cannot read " + Path);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

void WriteBytes(const std::string& Path, const std::string& Bytes, unsigned Mode) {
  {
    // The inner block closes the stream, so buffered bytes are written out before the mode
    // changes.
    std::ofstream Out(Utf8Path(Path), std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!Out) throw std::runtime_error("cannot write " + Path);
  }
#ifdef _WIN32
  // Windows knows one bit of this: read-only or not.
  if ((Mode & 0222) == 0) fs::permissions(Utf8Path(Path), fs::perms::all, fs::perm_options::remove);
#else
  ::chmod(Path.c_str(), Mode);
#endif
}

std::string ConversionErrorOf(const std::string& Name) {
  try {
    ConvertImageFile(Name);
  } catch (const EConversionError& Error) {
    return Error.what();
  }
  return "(no error)";
}

std::optional<EConversionError> ConversionFailureOf(const std::string& Name) {
  try {
    ConvertImageFile(Name);
  } catch (const EConversionError& Error) {
    return Error;
  }
  return std::nullopt;
}

TFolderSnapshot::TFolderSnapshot(const TTempFolder& Folder) : Folder_(Folder), Names_(Folder.List()) {
  for (const std::string& Name : Names_) {
    std::error_code Error;
    // Anything but a regular file is held by name only, and a subfolder's contents are not looked
    // at.
    if (fs::is_regular_file(Utf8Path(Folder / Name), Error)) Files_.emplace_back(Name, ReadBytes(Folder / Name));
  }
}

void TFolderSnapshot::ExpectUnchanged() const {
  EXPECT_EQ(Folder_.List(), Names_);
  for (const auto& [Name, Bytes] : Files_) EXPECT_EQ(ReadBytes(Folder_ / Name), Bytes) << Name;
}

std::string SampleTable() {
  std::string Text = "; sprite\r\n";
  for (int K = 0; K < 8; ++K) Text += "  db 0x" + std::to_string(K) + "F, 0x" + std::to_string(K) + "0\r\n";
  return Text;
}

// Each row of SampleTable loses its first five characters and gains three blanks: "  db 0x0F,
// 0x00" becomes "   0x0F, 0x00,", and the last row ends in "};".
std::string SampleOutput() {
  std::string Out = "//Pelvorin made by Nusk\r\n\r\nstatic const rom unsigned char IMAGE [] = {\r\n";
  for (int K = 0; K < 8; ++K)
    Out += "   0x" + std::to_string(K) + "F, 0x" + std::to_string(K) + "0" + (K < 7 ? "," : "};") + "\r\n";
  return Out;
}

#ifndef _WIN32
struct stat StatOf(const std::string& Path) {
  struct stat Info {};
  EXPECT_EQ(::lstat(Path.c_str(), &Info), 0) << Path;
  return Info;
}

int RunInChild(const std::function<int()>& Body, std::string* Output) {
  // Output still buffered at the fork would otherwise be printed by both processes.
  std::fflush(nullptr);
  int Pipe[2];
  if (::pipe(Pipe) != 0) return -1;
  const pid_t Child = ::fork();
  if (Child < 0) return -1;
  if (Child == 0) {
    ::close(Pipe[0]);
    ::dup2(Pipe[1], STDOUT_FILENO);
    int Code = 99;
    try {
      Code = Body();
    } catch (const std::exception& Error) {
      std::printf("unexpected exception: %s", Error.what());
      Code = 98;
    }
    // _exit does not flush stdio, and it skips the exit handlers and static destructors inherited
    // from the parent.
    std::fflush(nullptr);
    ::_exit(Code);
  }
  ::close(Pipe[1]);
  std::string Text;
  char Buffer[4096];
  // Read to the end before waiting: a child blocked on a full pipe would never exit.
  for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
    Text.append(Buffer, static_cast<std::size_t>(Got));
  ::close(Pipe[0]);
  if (Output) *Output = Text;
  int Status = 0;
  if (::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status)) return -1;
  return WEXITSTATUS(Status);
}

bool BecomeNobody() {
  const uid_t Nobody = 65534;
  // Groups go first, because without root's user id they could no longer be changed.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(Nobody, Nobody, Nobody) == 0 &&
         ::setresuid(Nobody, Nobody, Nobody) == 0;
}
#endif

std::string AsHeader(const std::string& InPlace, const std::string& Guard, int Elements) {
  // InPlace must contain a CR LF. The marker line stays ahead of the guard: for SampleOutput the
  // break is at 23, so the guard goes in at 25.
  const std::size_t Marker = InPlace.find("\r\n") + 2;
  return InPlace.substr(0, Marker) + "#ifndef " + Guard + "\r\n#define " + Guard + "\r\n" + InPlace.substr(Marker) +
         "#define IMAGE_LENGTH " + std::to_string(Elements) + "\r\n\r\n#endif\r\n";
}
