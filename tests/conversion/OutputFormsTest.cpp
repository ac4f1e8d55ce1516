// What -o writes: a header with a guard and each array's length, or a header
// of extern declarations and a source of definitions; #line for rows that
// name symbols.

#include "FileTestSupport.h"
#include "ImageConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

const std::string kSprite = "; sprite\n  db 0x3C\n  db 0x42\n  db 0xA5\n  db 0x81\n  db 0xA5\n  db 0x99\n  db 0x42\n  db 0x3C\n";
const std::string kSpriteRows =
    "   0x3C,\r\n   0x42,\r\n   0xA5,\r\n   0x81,\r\n   0xA5,\r\n   0x99,\r\n   0x42,\r\n   0x3C};\r\n";
// Its fifth line names a symbol.
const std::string kShaded = "; shaded\n  db 1, 2\n  db 3\n; gap\n  db SHADE | 1\n  db 4\n";

TTableStyle Style(const std::string& Qualifier = "", bool C89 = false) {
  TTableStyle Made;
  Made.Qualifier = Qualifier;
  Made.All = true;
  Made.C89 = C89;
  return Made;
}

TEST(OutputForms, HeaderAlone) {
  TTempFolder Dir;
  WriteBytes(Dir / "sprite.asm", kSprite);
  EXPECT_EQ(ConvertTablesTo({{Dir / "sprite.asm", "SPRITE"}}, Dir / "sprite.h", {}, Style("__code")), coConverted);
  EXPECT_EQ(ReadBytes(Dir / "sprite.h"), "//Pelvorin made by Nusk\r\n#ifndef ASM2ROM_SPRITE_H\r\n#define ASM2ROM_SPRITE_H\r\n\r\n"
                                         "static const __code unsigned char SPRITE [] = {\r\n" +
                                             kSpriteRows + "#define SPRITE_LENGTH 8\r\n\r\n#endif\r\n");
  EXPECT_EQ(ReadBytes(Dir / "sprite.asm"), kSprite);
}

TEST(OutputForms, HeaderAndSource) {
  TTempFolder Dir;
  WriteBytes(Dir / "sprite.asm", kSprite);
  ASSERT_EQ(::mkdir((Dir / "include").c_str(), 0755), 0);
  ConvertTablesTo({{Dir / "sprite.asm", "SPRITE"}}, Dir / "include/sprite-1.h", Dir / "sprite.c", Style("", true));
  EXPECT_EQ(ReadBytes(Dir / "include/sprite-1.h"),
            "/*Pelvorin made by Nusk*/\r\n#ifndef ASM2ROM_SPRITE_1_H\r\n#define ASM2ROM_SPRITE_1_H\r\n\r\n"
            "#define SPRITE_LENGTH 8\r\nextern const unsigned char SPRITE [SPRITE_LENGTH];\r\n\r\n#endif\r\n");
  EXPECT_EQ(ReadBytes(Dir / "sprite.c"), "/*Pelvorin made by Nusk*/\r\n#include \"include/sprite-1.h\"\r\n\r\n"
                                         "const unsigned char SPRITE [] = {\r\n" +
                                             kSpriteRows);
}

// Several tables, each with its own name; the row naming a symbol is
// numbered as in its table, and the lines after it as in the output again.
TEST(OutputForms, SeveralTablesAndLineDirectives) {
  TTempFolder Dir;
  WriteBytes(Dir / "sprite.asm", kSprite);
  WriteBytes(Dir / "sha\"ded.asm", kShaded);
  const std::string Shaded = Dir / "sha\"ded.asm";
  ConvertTablesTo({{Dir / "sprite.asm", "SPRITE"}, {Shaded, "SHADED"}}, Dir / "all.h", {}, Style());
  const std::string Quoted = "\"" + Dir.Path() + "/sha\\\"ded.asm\"";
  EXPECT_EQ(ReadBytes(Dir / "all.h"),
            "//Pelvorin made by Nusk\r\n#ifndef ASM2ROM_ALL_H\r\n#define ASM2ROM_ALL_H\r\n\r\n"
            "static const unsigned char SPRITE [] = {\r\n" +
                kSpriteRows +
                "#define SPRITE_LENGTH 8\r\n\r\n"
                // lines 16 to 23
                "static const unsigned char SHADED [] = {\r\n   1, 2,\r\n   3,\r\n   /* gap */\r\n#line 5 " +
                Quoted + "\r\n   SHADE | 1,\r\n   4};\r\n#line 24 \"" + Dir.Path() +
                "/all.h\"\r\n#define SHADED_LENGTH 5\r\n\r\n#endif\r\n");

  // Read from standard input the row has no file to name.
  WriteBytes(Dir / "one.asm", kShaded);
  std::FILE* Was = std::freopen((Dir / "one.asm").c_str(), "rb", stdin);
  ASSERT_NE(Was, nullptr);
  ConvertTablesTo({{"-", "SHADED"}}, Dir / "one.h", {}, Style());
  EXPECT_EQ(ReadBytes(Dir / "one.h").find("#line"), std::string::npos);
}

// A table whose C is written as it is read (megabytes of it, its symbol row
// far in): the same header, its #line before that row and after the array.
TEST(OutputForms, LongTableWrittenAsItIsRead) {
  constexpr std::size_t kRows = 200000, kSymbolRow = 150000;
  std::string Table = "; long\n", Rows;
  for (std::size_t Row = 1; Row <= kRows; ++Row) {
    const bool Symbol = Row == kSymbolRow;
    Table += Symbol ? "  db SHADE | 1\n" : "  db 0x3C\n";
    if (Symbol) Rows += "#line " + std::to_string(Row + 1) + " \"LONG_FILE\"\r\n";
    Rows += std::string(Symbol ? "   SHADE | 1" : "   0x3C") + (Row < kRows ? ",\r\n" : "};\r\n");
  }
  TTempFolder Dir;
  WriteBytes(Dir / "sprite.asm", kSprite);
  WriteBytes(Dir / "long.asm", Table);
  const std::string Long = Dir / "long.asm";
  std::size_t At = Rows.find("LONG_FILE");
  Rows.replace(At, std::string("LONG_FILE").size(), Long);
  ConvertTablesTo({{Dir / "sprite.asm", "SPRITE"}, {Long, "LONG"}}, Dir / "all.h", {}, Style());
  std::string Expected = "//Pelvorin made by Nusk\r\n#ifndef ASM2ROM_ALL_H\r\n#define ASM2ROM_ALL_H\r\n\r\n"
                         "static const unsigned char SPRITE [] = {\r\n" +
                         kSpriteRows + "#define SPRITE_LENGTH 8\r\n\r\nstatic const unsigned char LONG [] = {\r\n" + Rows;
  const std::size_t Lines = static_cast<std::size_t>(std::count(Expected.begin(), Expected.end(), '\n'));
  Expected += "#line " + std::to_string(Lines + 2) + " \"" + Dir.Path() + "/all.h\"\r\n#define LONG_LENGTH " +
              std::to_string(kRows) + "\r\n\r\n#endif\r\n";
  // The row comes after the first piece the reader gives (a mebibyte).
  ASSERT_GT(Expected.find("#line " + std::to_string(kSymbolRow + 1)), std::size_t{1} << 20);
  // Compared by where they first differ: a diff of megabytes is no help.
  const std::string Got = ReadBytes(Dir / "all.h");
  const std::size_t Same =
      static_cast<std::size_t>(std::mismatch(Got.begin(), Got.end(), Expected.begin(), Expected.end()).first - Got.begin());
  EXPECT_EQ(Got.substr(Same, 80), Expected.substr(Same, 80)) << "from byte " << Same;
  EXPECT_EQ(Got.size(), Expected.size());
}

// A table refused, in any place, leaves both outputs as they were; a table
// converted before goes out as it is only alone in a header.
TEST(OutputForms, RefusalsLeaveTheOutputs) {
  TTempFolder Dir;
  WriteBytes(Dir / "sprite.asm", kSprite);
  WriteBytes(Dir / "bad.asm", "; bad\n  db 60\n");
  WriteBytes(Dir / "all.h", "old header");
  WriteBytes(Dir / "all.c", "old source");
  for (const auto& Tables : {std::vector<TTableInput>{{Dir / "sprite.asm", "A"}, {Dir / "bad.asm", "B"}},
                             std::vector<TTableInput>{{Dir / "bad.asm", "B"}, {Dir / "sprite.asm", "A"}}}) {
    for (const std::string Source : {"", "all.c"}) {
      SCOPED_TRACE(Tables.front().Name + " first, source " + Source);
      try {
        ConvertTablesTo(Tables, Dir / "all.h", Source.empty() ? Source : Dir / Source, Style());
        ADD_FAILURE() << "converted";
      } catch (const EConversionError& Error) {
        EXPECT_EQ(Error.FileName(), Dir / "bad.asm");
        EXPECT_EQ(Error.Problem(), TConversionProblem::NotATable);
      }
      EXPECT_EQ(ReadBytes(Dir / "all.h"), "old header");
      EXPECT_EQ(ReadBytes(Dir / "all.c"), "old source");
    }
  }
  ConvertTablesTo({{Dir / "sprite.asm", "A"}}, Dir / "sprite.h", {}, Style());
  EXPECT_EQ(ConvertTablesTo({{Dir / "sprite.h", "A"}}, Dir / "copy.h", {}, Style()), coAlreadyConverted);
  EXPECT_EQ(ReadBytes(Dir / "copy.h"), ReadBytes(Dir / "sprite.h"));
  try {
    ConvertTablesTo({{Dir / "sprite.asm", "A"}, {Dir / "sprite.h", "B"}}, Dir / "all.h", {}, Style());
    ADD_FAILURE() << "converted";
  } catch (const EConversionError& Error) {
    EXPECT_EQ(Error.FileName(), Dir / "sprite.h");
  }
  EXPECT_EQ(ReadBytes(Dir / "all.h"), "old header");
  // The header written over any of the tables is refused.
  try {
    ConvertTablesTo({{Dir / "sprite.asm", "A"}, {Dir / "bad.asm", "B"}}, Dir / "bad.asm", {}, Style());
    ADD_FAILURE() << "converted";
  } catch (const EConversionError& Error) {
    EXPECT_EQ(Error.Problem(), TConversionProblem::SameAsInput);
  }
  EXPECT_EQ(ReadBytes(Dir / "bad.asm"), "; bad\n  db 60\n");
}

}  // namespace

namespace {

// The source's #include names its header as std::filesystem's lexical relative
// path from the source's folder does: the rule the program had, held against
// the routine that now works it out by hand (names both relative, or both
// absolute; a relative name is taken from the current folder).
TEST(OutputForms, IncludeNamesAsStdFilesystemGivesThem) {
  namespace fs = std::filesystem;
  TTempFolder Dir;
  const fs::path Was = fs::current_path();
  fs::current_path(Dir.Path());
  WriteBytes("sprite.asm", kSprite);
  for (const char* Folder : {"include", "src", "x", "x/y", "x/z"}) fs::create_directories(Folder);
  const std::string Root = Dir.Path();
  const struct {
    std::string Header, Source;
  } Cases[] = {
      {"include/a.h", "a.c"},      {"a.h", "src/a.c"},       {"x/y/a.h", "x/z/a.c"},
      {"./a.h", "src/../a.c"},     {"x/../include/a.h", "x/y/a.c"},
      {Root + "/include/a.h", Root + "/src/a.c"}, {Root + "/a.h", Root + "/x/y/a.c"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Header + " with " + Case.Source);
    ConvertTablesTo({{"sprite.asm", "SPRITE"}}, Case.Header, Case.Source, Style());
    const std::string Expected =
        fs::absolute(Case.Header).lexically_normal().lexically_relative(
            fs::absolute(Case.Source).lexically_normal().parent_path()).generic_string();
    const std::string Text = ReadBytes(Case.Source);
    EXPECT_NE(Text.find("#include \"" + Expected + "\"\r\n"), std::string::npos) << Text.substr(0, 80);
  }
  fs::current_path(Was);
}

}  // namespace
