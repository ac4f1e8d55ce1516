// ConvertImageFile on real files: the rewrite, what it refuses, and that no
// failure ever costs the user their file.

#include "FileTestSupport.h"
#include "ImageConversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(ConvertImageFile, RewritesInPlaceAndKeepsPermissionBits) {
  for (unsigned Mode : {0644u, 0600u, 0640u, 0755u, 0604u, 02664u}) {
    SCOPED_TRACE(Mode);
    TTempFolder Dir;
    const std::string File = Dir / "sprite.asm";
    WriteBytes(File, SampleTable(), Mode);
    EXPECT_EQ(ConvertImageFile(File), coConverted);
    EXPECT_EQ(ReadBytes(File), SampleOutput());
    // The mask 07777 takes in the set-user-ID, set-group-ID and sticky bits, so 02664 must come
    // back with its set-group-ID bit and not as plain 0664.
    EXPECT_EQ(StatOf(File).st_mode & 07777, Mode);
    // A temporary file left behind would show up here as a second name.
    EXPECT_EQ(Dir.List(), std::vector<std::string>{"sprite.asm"});
  }
}

TEST(ConvertImageFile, SecondConversionChangesNothing) {
  TTempFolder Dir;
  const std::string File = Dir / "a.asm";
  WriteBytes(File, SampleTable());
  ASSERT_EQ(ConvertImageFile(File), coConverted);
  // The bytes alone could not tell a second rewrite from none, as both end in SampleOutput. A
  // replaced file would have another inode, and one written in place another modification time.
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
  // The file is read-only and has two lines, too few for a table. The outcome must still be
  // coAlreadyConverted, so that answer has to come before either refusal.
  WriteBytes(File, "//Pelvorin made by Nusk\r\nshort\r\n", 0444);
  EXPECT_EQ(ConvertImageFile(File), coAlreadyConverted);
}

// A line that cannot be written as C with certainty leaves the file as it was,
// and the one-line message names the line, shows it safely and says what to write.
TEST(ConvertImageFile, RefusedLineLeavesTheFileAndSaysWhy) {
  struct TRefusal {
    const char* Name;
    std::string Line;
    std::string Shown;  // how the message shows the line
    std::string Problem;
  };
  const std::string Radix =
      "\"60\" is a number without a radix: the assembler reads it in its radix (hexadecimal unless the source sets "
      "another), C as decimal; write 0x60 for hexadecimal or .60 for decimal";
  // Long enough to be cut: the message keeps 80 characters of the line, the 9 of "  db 60, " and
  // 71 of these, and then puts "...".
  const std::string Long(500, 'L');
  // In terminal_controls the line also holds a bare 60, but the control byte is what gets
  // reported. Its column counts from 1 with the tab as one character: tab, "db", blank, "60",
  // blank, ";" and blank fill 1 to 9, so 0x1B is at 10.
  const std::vector<TRefusal> Cases = {
      {"bare_number", "  db 0x3C, 60 ; row 4", "\"  db 0x3C, 60 ; row 4\"", Radix},
      {"terminal_controls", "\tdb 60 ; \x1B[2J\xE2\x80\xAE\"\\", "\"\\x09db 60 ; \\x1B[2J\\xE2\\x80\\xAE\\\"\\\\\"",
       "it holds the control byte 0x1B (column 10); remove it"},
      {"long_line", "  db 60, " + Long, "\"  db 60, " + Long.substr(0, 71) + "...\"", Radix},
  };
  for (const TRefusal& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempFolder Dir;
    const std::string File = Dir / "t.asm";
    std::string Table = SampleTable();
    Table.insert(Table.find("  db 0x3F"), Case.Line + "\r\n");
    Table.erase(Table.rfind("  db "));
    WriteBytes(File, Table, 0640);
    const TFolderSnapshot Before(Dir);
    const std::string Message = ConversionErrorOf(File);
    Before.ExpectUnchanged();
    EXPECT_EQ(Message, "Cannot convert \"" + File + "\": line 5, " + Case.Shown +
                           ", cannot be written as C with certainty: " + Case.Problem +
                           ".\nThe file was left untouched.");
  }
}

// Two sprites in one file: refused whole and untouched, the refusal telling
// the chooser to offer every row; converted whole when every row is asked for.
TEST(ConvertImageFile, TableThatGoesOnIsRefusedUntouchedOrTakenWhole) {
  TTempFolder Dir;
  const std::string File = Dir / "two.asm";
  std::string Rows;
  // The decimal digits of 10 to 17 are put behind 0x, so the rows read 0x10 to 0x17.
  for (int I = 0; I < 8; ++I) Rows += "  db 0x" + std::to_string(10 + I) + "\n";
  WriteBytes(File, "; two sprites\n" + Rows + "\n; second\n" + Rows, 0640);
  const TFolderSnapshot Before(Dir);
  const std::optional<EConversionError> Failure = ConversionFailureOf(File);
  Before.ExpectUnchanged();
  ASSERT_TRUE(Failure);
  EXPECT_TRUE(TableGoesOn(*Failure));
  EXPECT_EQ(Failure->Details().Count, 12u);

  const std::string Other = Dir / "other.asm";
  WriteBytes(Other, "; one\n  db 60\n" + Rows, 0640);
  const std::optional<EConversionError> NotAll = ConversionFailureOf(Other);
  ASSERT_TRUE(NotAll);
  EXPECT_FALSE(TableGoesOn(*NotAll));

  TTableStyle All;
  All.All = true;
  EXPECT_EQ(ConvertImageFile(File, All), coConverted);
  const std::string Out = ReadBytes(File);
  std::size_t Elements = 0;
  // Each row holds one byte, so two sprites of eight rows must give 16 elements, counted by their
  // 0x prefix.
  for (std::size_t At = Out.find("0x"); At != std::string::npos; At = Out.find("0x", At + 1)) ++Elements;
  EXPECT_EQ(Elements, 16u);
  // The heading between the sprites has to survive as a C comment among the elements.
  EXPECT_NE(Out.find("/* second */"), std::string::npos);
}

TEST(ConvertImageFile, NonAsciiNameAndAnyExtension) {
  TTempFolder Dir;
  for (const std::string Name : {"Bild äöü 画像.asm", "table.txt", "no extension"}) {
    SCOPED_TRACE(Name);
    WriteBytes(Dir / Name, SampleTable());
    EXPECT_EQ(ConvertImageFile(Dir / Name), coConverted);
    // The same bytes are expected under each name, so neither the name nor the extension may show
    // in the output.
    EXPECT_EQ(ReadBytes(Dir / Name), SampleOutput());
  }
}

TEST(ConvertImageFile, FollowsSymbolicLinksAndKeepsThem) {
  TTempFolder Dir;
  ::mkdir((Dir / "real").c_str(), 0755);
  const std::string Target = Dir / "real/t.asm";
  WriteBytes(Target, SampleTable());
  // The first link is relative and holds only from its own folder, the second is absolute and
  // points to the first. The conversion has to follow both kinds, one after the other.
  ASSERT_EQ(::symlink("real/t.asm", (Dir / "one").c_str()), 0);
  ASSERT_EQ(::symlink((Dir / "one").c_str(), (Dir / "two.asm").c_str()), 0);

  EXPECT_EQ(ConvertImageFile(Dir / "two.asm"), coConverted);
  EXPECT_EQ(ReadBytes(Target), SampleOutput());
  // Renaming new content over a link would turn it into a regular file, and the target would keep
  // its old bytes.
  EXPECT_TRUE(S_ISLNK(StatOf(Dir / "one").st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(Dir / "two.asm").st_mode));
  // The links' folder and the target's are both listed, so a leftover is seen in either.
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{"one", "real", "two.asm"}));
  EXPECT_EQ(Dir.List("real"), std::vector<std::string>{"t.asm"});
}

// -o onto the table itself, however either is spelled, is refused as cp
// refuses to copy a file onto itself: by the file, not by its name.
TEST(ConvertImageFile, AnOutputThatIsTheTableItselfIsRefused) {
  struct TSpelling {
    const char* Name;
    std::string Input, Output;
  };
  const std::vector<TSpelling> Cases = {
      {"the same name", "t.asm", "t.asm"},
      {"with ./", "t.asm", "./t.asm"},
      {"through sub/..", "t.asm", "sub/../t.asm"},
      {"a link as the output", "t.asm", "link.asm"},
      {"a link as the input", "link.asm", "t.asm"},
      {"a hard link as the output", "t.asm", "hard.asm"},
      {"standard input", "-", "t.asm"},
  };
  for (const TSpelling& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempFolder Dir;
    WriteBytes(Dir / "t.asm", SampleTable());
    // The folder has to exist, or sub/../t.asm would not resolve to the table.
    ASSERT_EQ(::mkdir((Dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("t.asm", (Dir / "link.asm").c_str()), 0);
    // (Only here: two links would have the table refused for them alone.)
    if (Case.Output == "hard.asm") {
      ASSERT_EQ(::link((Dir / "t.asm").c_str(), (Dir / "hard.asm").c_str()), 0);
    }
    const TFolderSnapshot Before(Dir);
    // Standard input is the table itself in each case, though only the "-" case names it. The old
    // descriptor is kept so that it can be put back for the tests that follow.
    const int SavedInput = ::dup(STDIN_FILENO);
    const int Table = ::open((Dir / "t.asm").c_str(), O_RDONLY);
    ASSERT_GE(Table, 0);
    ::dup2(Table, STDIN_FILENO);
    ::close(Table);
    // The failure is caught and kept, not checked on the spot, so that standard input is restored
    // before an assertion can leave the test.
    std::optional<EConversionError> Failure;
    try {
      // "-" is passed as it stands; joined to the folder it would name a file there.
      ConvertImageFileTo(Case.Input == "-" ? Case.Input : Dir / Case.Input, Dir / Case.Output);
    } catch (const EConversionError& Error) {
      Failure = Error;
    }
    ::dup2(SavedInput, STDIN_FILENO);
    ::close(SavedInput);
    // The end-of-file and error marks belong to the C stream, not to the descriptor, so dup2 does
    // not reset them.
    std::clearerr(stdin);
    ASSERT_TRUE(Failure.has_value());
    EXPECT_EQ(Failure->Problem(), TConversionProblem::SameAsInput) << Failure->what();
    // The failure names the output as the caller spelled it, not the file it resolves to.
    EXPECT_EQ(Failure->FileName(), Dir / Case.Output);
    EXPECT_EQ(Failure->State(), TFileState::Untouched);
    Before.ExpectUnchanged();
  }
}

}  // namespace
