// ConvertImageFile on real files: the rewrite, what it refuses, and that no
// failure ever costs the user their file.

#include "FileTestSupport.h"
#include "ImageConversion.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct stat StatOf(const std::string& Path) {
  struct stat Info {};
  EXPECT_EQ(::lstat(Path.c_str(), &Info), 0) << Path;
  return Info;
}

TEST(ConvertImageFile, RewritesInPlaceAndKeepsPermissionBits) {
  for (unsigned Mode : {0644u, 0600u, 0640u, 0755u, 0604u, 02664u}) {
    SCOPED_TRACE(Mode);
    TTempFolder Dir;
    const std::string File = Dir / "sprite.asm";
    WriteBytes(File, SampleTable(), Mode);
    EXPECT_EQ(ConvertImageFile(File), coConverted);
    EXPECT_EQ(ReadBytes(File), SampleOutput());
    EXPECT_EQ(StatOf(File).st_mode & 07777, Mode);
    EXPECT_EQ(Dir.List(), std::vector<std::string>{"sprite.asm"});
  }
}

TEST(ConvertImageFile, SecondConversionChangesNothing) {
  TTempFolder Dir;
  const std::string File = Dir / "a.asm";
  WriteBytes(File, SampleTable());
  ASSERT_EQ(ConvertImageFile(File), coConverted);
  const struct stat Before = StatOf(File);
  EXPECT_EQ(ConvertImageFile(File), coAlreadyConverted);
  EXPECT_EQ(ReadBytes(File), SampleOutput());
  const struct stat After = StatOf(File);
  EXPECT_EQ(Before.st_ino, After.st_ino);
  EXPECT_EQ(Before.st_mtim.tv_nsec, After.st_mtim.tv_nsec);
}

TEST(ConvertImageFile, AlreadyConvertedWinsOverReadOnly) {
  TTempFolder Dir;
  const std::string File = Dir / "done.asm";
  WriteBytes(File, "//Pelvorin made by Nusk\r\nshort\r\n", 0444);
  EXPECT_EQ(ConvertImageFile(File), coAlreadyConverted);
}

TEST(ConvertImageFile, NonAsciiNameAndAnyExtension) {
  TTempFolder Dir;
  for (const std::string Name : {"Bild äöü 画像.asm", "table.txt", "no extension"}) {
    SCOPED_TRACE(Name);
    WriteBytes(Dir / Name, SampleTable());
    EXPECT_EQ(ConvertImageFile(Dir / Name), coConverted);
    EXPECT_EQ(ReadBytes(Dir / Name), SampleOutput());
  }
}

TEST(ConvertImageFile, FollowsSymbolicLinksAndKeepsThem) {
  TTempFolder Dir;
  ::mkdir((Dir / "real").c_str(), 0755);
  const std::string Target = Dir / "real/t.asm";
  WriteBytes(Target, SampleTable());
  ASSERT_EQ(::symlink("real/t.asm", (Dir / "one").c_str()), 0);
  ASSERT_EQ(::symlink((Dir / "one").c_str(), (Dir / "two.asm").c_str()), 0);

  EXPECT_EQ(ConvertImageFile(Dir / "two.asm"), coConverted);
  EXPECT_EQ(ReadBytes(Target), SampleOutput());
  EXPECT_TRUE(S_ISLNK(StatOf(Dir / "one").st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(Dir / "two.asm").st_mode));
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{"one", "real", "two.asm"}));
  EXPECT_EQ(Dir.List("real"), std::vector<std::string>{"t.asm"});
}

// Every refusal leaves the file byte for byte as it was and nothing beside it.
struct TRefusal {
  const char* Name;
  std::function<std::string(const TTempFolder&)> Setup;  // returns the name to convert
  const char* Reason;
};

TEST(ConvertImageFile, RefusesWhatItCannotReplaceSafely) {
  const std::vector<TRefusal> Cases = {
      {"missing", [](const TTempFolder& D) { return D / "missing.asm"; }, "No such file or directory"},
      {"symlink_loop",
       [](const TTempFolder& D) {
         ::symlink((D / "b").c_str(), (D / "a").c_str());
         ::symlink((D / "a").c_str(), (D / "b").c_str());
         return D / "a";
       },
       "Too many levels of symbolic links"},
      {"dangling_symlink",
       [](const TTempFolder& D) {
         ::symlink((D / "gone").c_str(), (D / "a").c_str());
         return D / "a";
       },
       "No such file or directory"},
      {"read_only",
       [](const TTempFolder& D) {
         WriteBytes(D / "r.asm", SampleTable(), 0444);
         return D / "r.asm";
       },
       "it is read-only"},
      {"folder",
       [](const TTempFolder& D) {
         ::mkdir((D / "dir.asm").c_str(), 0755);
         return D / "dir.asm";
       },
       "it is a folder, not a file"},
      {"fifo",
       [](const TTempFolder& D) {
         ::mkfifo((D / "pipe.asm").c_str(), 0644);
         return D / "pipe.asm";
       },
       "it is not a regular file"},
      {"socket",
       [](const TTempFolder& D) {
         const int Socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un Address{};
         Address.sun_family = AF_UNIX;
         const std::string Path = D / "sock.asm";
         Path.copy(Address.sun_path, sizeof Address.sun_path - 1);
         ::bind(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address);
         ::close(Socket);
         return Path;
       },
       "it is not a regular file"},
      {"hard_linked",
       [](const TTempFolder& D) {
         WriteBytes(D / "h.asm", SampleTable());
         ::link((D / "h.asm").c_str(), (D / "other.asm").c_str());
         return D / "h.asm";
       },
       "it has 2 hard links"},
      {"short_file",
       [](const TTempFolder& D) {
         WriteBytes(D / "s.asm", "first\nxxxxxA\nxxxxxB\n");
         return D / "s.asm";
       },
       "it holds 3 lines, but a table needs nine"},
      {"empty_file",
       [](const TTempFolder& D) {
         WriteBytes(D / "e.asm", "");
         return D / "e.asm";
       },
       "it holds 0 lines"},
      {"marker_without_line_feed",
       [](const TTempFolder& D) {
         WriteBytes(D / "m.asm", "//Pelvorin made by Nusk");
         return D / "m.asm";
       },
       "it holds 1 line, but"},
  };
  for (const TRefusal& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempFolder Dir;
    const std::string Name = Case.Setup(Dir);
    const TFolderSnapshot Before(Dir);
    const std::string Message = ConversionErrorOf(Name);
    EXPECT_NE(Message.find("\"" + Name + "\""), std::string::npos) << Message;
    EXPECT_NE(Message.find(Case.Reason), std::string::npos) << Message;
    Before.ExpectUnchanged();
  }
}

}  // namespace
