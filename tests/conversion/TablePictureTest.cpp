// ReadTablePicture: the picture of a table and what converting it would do,
// in the conversion's own words, read without touching or waiting on the file.

#include "FileTestSupport.h"
#include "ImageConversion.h"
#include "TablePicture.h"
#ifndef _WIN32
#include "linux/LinuxSys.h"
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Each row as its bytes in hexadecimal, or "!" and why it cannot be drawn.
std::vector<std::string> RowsOf(const TTablePicture& Picture) {
  std::vector<std::string> Rows;
  for (const TPictureRow& Row : Picture.Rows) {
    if (!Row.Drawn()) {
      Rows.push_back("!" + Row.NotDrawn);
      continue;
    }
    std::string Hex;
    for (const unsigned char Byte : Row.Bytes) {
      char Two[3];
      std::snprintf(Two, sizeof Two, "%02X", Byte);
      Hex += Two;
    }
    Rows.push_back(Hex);
  }
  return Rows;
}

std::string Lines(const std::vector<std::string>& Rows) {
  std::string Text = "; a table\n";
  for (const std::string& Row : Rows) Text += Row + "\n";
  return Text;
}

std::vector<std::string> SampleRows() {
  std::vector<std::string> Rows;
  for (int K = 0; K < 8; ++K) Rows.push_back(std::to_string(K) + "F" + std::to_string(K) + "0");
  return Rows;
}

std::vector<std::string> Sixteen(std::vector<std::string>* Bytes = nullptr) {
  std::vector<std::string> Rows;
  for (int K = 0; K < 16; ++K) {
    char Row[16];
    std::snprintf(Row, sizeof Row, "  db 0x%02X", K * 16 + 1);
    Rows.push_back(Row);
    if (Bytes) Bytes->push_back(std::string(Row).substr(7));
  }
  return Rows;
}

struct TCase {
  const char* Name;
  std::string Table;
  bool All;
  TPictureOutcome Outcome;
  std::vector<std::string> Rows;
};

std::vector<TCase> Cases() {
  std::vector<std::string> SixteenBytes;
  const std::vector<std::string> SixteenRows = Sixteen(&SixteenBytes);
  std::vector<std::string> GoesOn = SixteenRows;
  return {
      {"sample", SampleTable(), false, TPictureOutcome::Converts, SampleRows()},
      // The bytes gpasm lays down, whatever the notation; rows of different widths.
      {"notations_and_widths",
       Lines({"  db H'3C'", "  db B'01000010', 0x81", "  db \"Hi\"", "  db 0x80 | 0x3C & 0x0F", "label: db 'A', .60",
              "  db 3Ch + 1 ; a comment, with a comma", "  db -1", "  DB ~0x3C, '''"}),
       false,
       TPictureOutcome::Converts,
       {"3C", "4281", "4869", "0C", "413C", "3D", "FF", "C327"}},
      // A name is the user's C's to define: its row cannot be drawn, the others are.
      {"name",
       Lines({"  db 0x3C", "  db 0x42", "  db ROW_TOP", "  db 0x81", "  db (ROW_TOP + 1) & 0x0F, 0x18", "  db 0x99",
              "  db 0x42", "  db 0x3C"}),
       false,
       TPictureOutcome::Converts,
       {"3C", "42", "!\"ROW_TOP\" is a name that the C defines", "81", "!\"ROW_TOP\" is a name that the C defines",
        "99", "42", "3C"}},
      {"all_rows", Lines(SixteenRows), true, TPictureOutcome::Converts, SixteenBytes},
      {"goes_on_without_all", Lines(GoesOn), false, TPictureOutcome::Refused, {}},
      {"bare_number",
       Lines({"  db 0x3C", "  db 60", "  db 1", "  db 2", "  db 3", "  db 4", "  db 5", "  db 6"}),
       false,
       TPictureOutcome::Refused,
       {}},
      {"too_short", Lines({"  db 0x3C"}), false, TPictureOutcome::Refused, {}},
      {"already_converted", SampleOutput(), false, TPictureOutcome::AlreadyConverted, SampleRows()},
  };
}

TEST(TablePicture, RowsAndOutcomeAsConvertingWouldHaveThem) {
  for (const TCase& Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    TTempFolder Dir;
    const std::string File = Dir / "t.asm";
    WriteBytes(File, Case.Table);
    TTableStyle Style;
    Style.All = Case.All;
    const TFolderSnapshot Before(Dir);
    const TTablePicture Picture = ReadTablePicture(File, Style);
    Before.ExpectUnchanged();
    EXPECT_EQ(Picture.Outcome, Case.Outcome);
    EXPECT_EQ(RowsOf(Picture), Case.Rows);
    EXPECT_EQ(Picture.Height(), Case.Rows.size());
    if (Case.Outcome == TPictureOutcome::Refused) {
      // In the very words converting it gives.
      ASSERT_TRUE(Picture.Failure);
      EXPECT_EQ(Picture.Failure->what(), ConversionErrorOf(File));
      continue;
    }
    EXPECT_FALSE(Picture.Failure);
    if (Case.Outcome != TPictureOutcome::Converts) continue;
    // The converted file's C holds the same picture: what was shown is what the array holds.
    ASSERT_EQ(ConvertImageFile(File, Style), coConverted);
    const TTablePicture After = ReadTablePicture(File, Style);
    EXPECT_EQ(After.Outcome, TPictureOutcome::AlreadyConverted);
    EXPECT_EQ(RowsOf(After), Case.Rows);
  }
}

TEST(TablePicture, WidthIsTheWidestRow) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File,
             Lines({"  db 0x80", "  db 0x01, 0x80, 0x01", "  db 1", "  db 2", "  db 3", "  db 4", "  db 5", "  db 6"}));
  const TTablePicture Picture = ReadTablePicture(File);
  EXPECT_EQ(Picture.Width(), 24u);
  EXPECT_EQ(Picture.Height(), 8u);
  ASSERT_EQ(Picture.Rows.size(), 8u);
  EXPECT_TRUE(Picture.Rows[0].Lit(0));
  EXPECT_FALSE(Picture.Rows[0].Lit(1));
  EXPECT_FALSE(Picture.Rows[0].Lit(8));  // past the row's end
  EXPECT_TRUE(Picture.Rows[1].Lit(7));
  EXPECT_TRUE(Picture.Rows[1].Lit(8));
  EXPECT_TRUE(Picture.Rows[1].Lit(23));
  EXPECT_FALSE(Picture.Rows[1].Lit(22));
}

// C as a person may have edited it after the conversion: read as C reads it.
TEST(TablePicture, ArrayValuesReadAsC) {
  struct TValue {
    const char* Text;
    int Byte;  // -1: cannot be drawn
  } const Values[] = {
      {"60", 60},
      {"074", 074},
      {"0x3cU", 0x3C},
      {"0b101", 5},
      {"'\\x41'", 0x41},
      {"'\\101'", 0101},
      {"'\\''", '\''},
      {"1 << 7", 0x80},
      {"-1", 0xFF},
      {"(2 + 3) * 4", 20},
      {"~0x3C", 0xC3},
      {"ROW", -1},
      {"(unsigned)ROW + 1", -1},
      {"1 / 0", -1},
      {"1e3", -1},
      {"0x", -1},
      {"'ab'", -1},
      {"\"s\"", -1},
      {"-~1", 0x02},
      {"!!3 + 1", 0x02},
      {"1 << 32", -1},
      {"0x80 | 0x3C & 0x0F", 0x8C},  // C's precedence, not the assembler's
      {"1 == 1 < 2", 0x01},
      {"(((((((7)))))))", 7},
  };
  for (const TValue& Value : Values) {
    SCOPED_TRACE(Value.Text);
    unsigned char Byte = 0;
    std::string Why;
    const bool Read = EvaluateCValue(Value.Text, Byte, Why);
    EXPECT_EQ(Read, Value.Byte >= 0) << Why;
    if (Read) EXPECT_EQ(Byte, Value.Byte);
    else EXPECT_FALSE(Why.empty());
  }
  TArrayPictureReader Reader;
  Reader.Feed(
      "//marker\nstatic const unsigned char A [] = { /* a { brace */\n  60, ',', /* multi\nline */ 0x01,\n"
      "  // only a comment\n  '}' };\n  0x99,\n");
  std::vector<std::string> Rows;
  for (const TPictureRow& Row : Reader.Finish()) Rows.push_back(std::to_string(Row.Bytes.size()));
  EXPECT_EQ(Rows, (std::vector<std::string>{"2", "1", "1"}));
}

// A header made by -o: its guard, and the #line before a row that names a
// symbol and after the array, are no rows.
TEST(TablePicture, DirectivesAreNoRows) {
  TArrayPictureReader Reader;
  Reader.Feed("//marker\r\n#ifndef G\r\n#define G\r\n\r\nstatic const unsigned char A [] = {\r\n   0x3C,\r\n"
              "#line 3 \"t.asm\"\r\n  \t# line 4\r\n   SHADE,\r\n   0x42};\r\n#line 12 \"t.h\"\r\n#define A_LENGTH 3\r\n");
  std::vector<std::string> Rows;
  for (const TPictureRow& Row : Reader.Finish()) Rows.push_back(std::to_string(Row.Bytes.size()) + (Row.Drawn() ? "" : "?"));
  EXPECT_EQ(Rows, (std::vector<std::string>{"1", "1?", "1"}));
}

#ifndef _WIN32

// Bytes this process has read through read() and its kin so far.
unsigned long long BytesReadByProcess() {
  std::ifstream Io("/proc/self/io");
  std::string Key;
  unsigned long long Value = 0;
  while (Io >> Key >> Value)
    if (Key == "rchar:") return Value;
  return 0;
}

TEST(TablePicture, RefusesWhatIsNoRegularFileWithoutWaitingOnIt) {
  TTempFolder Dir;
  // A FIFO without a writer: opened to block, it would wait for ever.
  ASSERT_EQ(::mkfifo((Dir / "pipe.asm").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((Dir / "folder.asm").c_str(), 0755), 0);
  struct {
    const char* Name;
    TConversionProblem Problem;
  } const Cases[] = {{"pipe.asm", TConversionProblem::NotRegular},
                     {"folder.asm", TConversionProblem::Folder},
                     {"/dev/null", TConversionProblem::NotRegular}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = Case.Name[0] == '/' ? Case.Name : Dir / Case.Name;
    const TTablePicture Picture = ReadTablePicture(Name);
    EXPECT_EQ(Picture.Outcome, TPictureOutcome::Refused);
    ASSERT_TRUE(Picture.Failure);
    EXPECT_EQ(Picture.Failure->Problem(), Case.Problem);
    EXPECT_EQ(Picture.Failure->what(), ConversionErrorOf(Name));
  }
}

// Opening a FIFO or a device acts on it (a writer waiting on the FIFO is let
// into a pipe about to close; a serial port resets the board on it), so
// neither is opened to be read, by the preview or by converting.
TEST(TablePicture, OpensNoFifoOrDeviceToReadIt) {
  class TOpens : public TLinuxSys {
  public:
    std::vector<std::string> Read;
    int OpenAt(int Folder, const char* Name, int Flags, mode_t Mode) override {
      if ((Flags & (O_PATH | O_DIRECTORY | O_CREAT | O_WRONLY | O_RDWR)) == 0) Read.push_back(Name);
      return TLinuxSys::OpenAt(Folder, Name, Flags, Mode);
    }
  };
  TTempFolder Dir;
  ASSERT_EQ(::mkfifo((Dir / "pipe.asm").c_str(), 0644), 0);
  WriteBytes(Dir / "table.asm", SampleTable());
  for (const std::string& Name : {Dir / "pipe.asm", std::string("/dev/null")}) {
    SCOPED_TRACE(Name);
    TOpens Sys;
    {
      const TScopedLinuxSys Use(Sys);
      EXPECT_EQ(ReadTablePicture(Name).Failure->Problem(), TConversionProblem::NotRegular);
      EXPECT_EQ(ReadTablePicture(Name, {}, kWholeFile).Failure->Problem(), TConversionProblem::NotRegular);
      EXPECT_NE(ConversionErrorOf(Name).find("it is not a regular file"), std::string::npos) << ConversionErrorOf(Name);
    }
    EXPECT_EQ(Sys.Read, std::vector<std::string>{}) << "opened to be read";
  }
  // The same calls see a regular file, and open it.
  TOpens Sys;
  {
    const TScopedLinuxSys Use(Sys);
    EXPECT_EQ(ReadTablePicture(Dir / "table.asm").Outcome, TPictureOutcome::Converts);
  }
  EXPECT_EQ(Sys.Read, std::vector<std::string>{"table.asm"});
}

// A huge file costs the preview no more than its bound, whatever lies in it.
TEST(TablePicture, ReadsNoMoreThanItsBound) {
  TTempFolder Dir;
  const std::string OneLine = Dir / "zeros.asm", Converted = Dir / "converted.asm", Table = Dir / "table.asm";
  WriteBytes(OneLine, "");
  WriteBytes(Converted, SampleOutput());
  WriteBytes(Table, SampleTable());
  for (const std::string& File : {OneLine, Converted, Table}) ASSERT_EQ(::truncate(File.c_str(), 1LL << 30), 0);
  struct {
    std::string File;
    TPictureOutcome Outcome;
    std::size_t Rows;
  } const Cases[] = {{OneLine, TPictureOutcome::Unsettled, 0},
                     {Converted, TPictureOutcome::AlreadyConverted, 8},
                     {Table, TPictureOutcome::Refused, 0}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.File);
    const unsigned long long Before = BytesReadByProcess();
    const TTablePicture Picture = ReadTablePicture(Case.File);
    const unsigned long long Read = BytesReadByProcess() - Before;
    EXPECT_EQ(Picture.Outcome, Case.Outcome);
    EXPECT_EQ(Picture.Rows.size(), Case.Rows);
    EXPECT_LE(Read, kPreviewBytes + 4096);
  }
}

// Looking neither waits for nor takes the lock a conversion holds, and
// leaves alone what a killed conversion left beside the file.
TEST(TablePicture, NeitherLocksNorCleansUp) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable(), 0444);
  WriteBytes(Dir / ".t.asm.asm2rom-1", "left by a killed run");
  const int Held = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Held, 0);
  ASSERT_EQ(::flock(Held, LOCK_EX | LOCK_NB), 0);
  const TFolderSnapshot Before(Dir);
  const TTablePicture Picture = ReadTablePicture(File);
  Before.ExpectUnchanged();
  // Refused for what the replace would refuse it for, and drawn all the same.
  EXPECT_EQ(Picture.Outcome, TPictureOutcome::Refused);
  ASSERT_TRUE(Picture.Failure);
  EXPECT_EQ(Picture.Failure->Problem(), TConversionProblem::ReadOnly);
  EXPECT_EQ(RowsOf(Picture), SampleRows());
  ::close(Held);
}

#endif

}  // namespace

// Values of a converted file that someone edited: text that reaches the
// terminal in a message is quoted (no ESC, OSC or other control byte gets
// there raw), and a value nested past any table is refused, not recursed into.
TEST(TablePicture, ArrayValuesThatAttackTheReader) {
  const std::string Deep = std::string(300, '(') + "1" + std::string(300, ')');
  const std::string Negations = [] {
    std::string Text;
    for (int I = 0; I < 300; ++I) Text += "-";
    return Text + "1";
  }();
  struct TValue {
    const char* Name;
    std::string Text;
    const char* Why;
  } const Values[] = {
      {"escape_sequence", "0x3C\x1B[2;3\x1B]0;7\x07", "\\x1B[2;3\\x1B]0;7\\x07"},
      {"c1_osc_in_utf8", "1 + \xC2\x9D" "0;7\xC2\x9C", "\\xC2\\x9D"},
      {"name_with_escape", "ROW\x1B", "\"ROW\""},
      {"parentheses_past_the_limit", Deep, "deeper than the 256 levels"},
      {"unary_operators_past_the_limit", Negations, "deeper than the 256 levels"},
  };
  for (const TValue& Value : Values) {
    SCOPED_TRACE(Value.Name);
    unsigned char Byte = 0;
    std::string Why;
    EXPECT_FALSE(EvaluateCValue(Value.Text, Byte, Why));
    EXPECT_NE(Why.find(Value.Why), std::string::npos) << Why;
    for (const char C : Why) EXPECT_TRUE(C >= 0x20 && C < 0x7F) << Why;
  }
  // Through the reader of a whole file, as --show and the preview read it.
  TArrayPictureReader Reader;
  Reader.Feed("//m\nstatic const unsigned char A [] = {\n  0x1B\x1B]2;7\x07, 1};\n");
  const std::vector<TPictureRow> Rows = Reader.Finish();
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_FALSE(Rows[0].Drawn());
  EXPECT_NE(Rows[0].NotDrawn.find("\\x1B]2;7\\x07"), std::string::npos) << Rows[0].NotDrawn;
  for (const char C : Rows[0].NotDrawn) EXPECT_TRUE(C >= 0x20 && C < 0x7F) << Rows[0].NotDrawn;
}
