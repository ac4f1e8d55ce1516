// The file format's byte rules, on bytes in memory.

#include "ImageTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

const std::string kHeader =
    "//Pelvorin made by Nusk\r\n\r\nstatic const rom unsigned char IMAGE [] = {\r\n";

// Nine lines: a first line, then data lines "db   Dk" with Dk = "0x0k, 0x1k".
std::string Table(const std::string& First = "; table\n") {
  std::string Text = First;
  for (int K = 2; K <= 9; ++K) Text += "  db 0x0" + std::to_string(K) + ", 0x1" + std::to_string(K) + "\n";
  return Text;
}

// The output for Table(): each data line's text from its sixth character on.
std::string TableOutput() {
  std::string Out = kHeader;
  for (int K = 2; K <= 9; ++K)
    Out += "   0x0" + std::to_string(K) + ", 0x1" + std::to_string(K) + (K < 9 ? "," : "};") + "\r\n";
  return Out;
}

struct TCase {
  const char* Name;
  std::string Input;
  TTableStatus Status;
  std::string Output;  // only for Converted
  std::size_t Lines;
};

std::string Lines(int Count, const std::string& Line = "xxxxxD\n") {
  std::string Text;
  for (int I = 0; I < Count; ++I) Text += Line;
  return Text;
}

// Eight data lines "xxxxxD" make this output; Last replaces the ninth line's output.
std::string PlainOutput(const std::string& Last = "   D};\r\n") {
  std::string Out = kHeader;
  for (int I = 0; I < 7; ++I) Out += "   D,\r\n";
  return Out + Last;
}

std::vector<TCase> Cases() {
  const std::string Marker = "//Pelvorin made by Nusk\n";
  std::vector<TCase> C;
  C.push_back({"typical_table", Table(), TTableStatus::Converted, TableOutput(), 9});
  C.push_back({"crlf_input", "; t\r\n" + Lines(8, "xxxxxD\r\n"), TTableStatus::Converted, PlainOutput(), 9});
  C.push_back({"lone_cr_anywhere_dropped", "\r;\rt\n" + Lines(7) + "xx\rxxx\rD\r\n",
               TTableStatus::Converted, PlainOutput(), 9});
  C.push_back({"cr_does_not_count_toward_prefix", "t\n" + Lines(7) + "\r\r\r\r\r\rxxxxxD\n",
               TTableStatus::Converted, PlainOutput(), 9});
  C.push_back({"first_line_never_copied", "IMAGE secret {};\n" + Lines(8), TTableStatus::Converted, PlainOutput(), 9});
  C.push_back({"lines_after_ninth_gone", "t\n" + Lines(8) + "tenth line\neleventh\n",
               TTableStatus::Converted, PlainOutput(), 9});
  C.push_back({"five_char_data_line", "t\n" + Lines(7) + "12345\n", TTableStatus::Converted,
               PlainOutput("   };\r\n"), 9});
  C.push_back({"short_and_empty_data_lines", "t\n\nab\n" + Lines(4) + "1234\n" + "xxxxxD\n",
               TTableStatus::Converted,
               kHeader + "   ,\r\n   ,\r\n" + "   D,\r\n   D,\r\n   D,\r\n   D,\r\n   ,\r\n   D};\r\n", 9});
  C.push_back({"ninth_line_without_line_feed", "t\n" + Lines(7) + "xxxxxD", TTableStatus::Converted,
               PlainOutput("   D};"), 9});
  C.push_back({"eof_byte_in_ninth_line", "t\n" + Lines(7) + "xxxxxD\x1Arest\nmore\n",
               TTableStatus::Converted, PlainOutput("   D};"), 9});
  C.push_back({"eof_byte_in_data_line_makes_it_short", "t\n" + Lines(3) + "xxxxxD\x1A" + Lines(5),
               TTableStatus::TooShort, "", 5});
  C.push_back({"eof_byte_in_first_line", "t\x1A" + Lines(8), TTableStatus::TooShort, "", 1});
  C.push_back({"eof_byte_right_after_line_feed", Lines(8) + "\x1A" + "xxxxxD\n", TTableStatus::TooShort, "", 8});
  C.push_back({"nul_bytes_kept", "t\0x\n"s + Lines(7) + "xx\0xxA\0B\n"s, TTableStatus::Converted,
               PlainOutput("   A\0B};\r\n"s), 9});
  const std::string Long(3000, 'L');
  C.push_back({"long_line_kept_whole", "t\n" + Lines(7) + "xxxxx" + Long + "\n", TTableStatus::Converted,
               PlainOutput("   " + Long + "};\r\n"), 9});
  C.push_back({"long_first_line", std::string(5000, 'F') + "\n" + Lines(8), TTableStatus::Converted, PlainOutput(), 9});

  // The marker and lines that only look like it.
  C.push_back({"marker_alone", Marker, TTableStatus::AlreadyConverted, "", 1});
  C.push_back({"marker_then_anything", Marker + "junk\x1A\0"s, TTableStatus::AlreadyConverted, "", 1});
  C.push_back({"marker_crlf", "//Pelvorin made by Nusk\r\n" + Lines(8), TTableStatus::AlreadyConverted, "", 1});
  C.push_back({"marker_with_inner_cr", "//Pelvorin\r made by Nusk\n", TTableStatus::AlreadyConverted, "", 1});
  C.push_back({"marker_without_line_feed", "//Pelvorin made by Nusk", TTableStatus::TooShort, "", 1});
  // An editor may have saved a converted file with a byte-order mark or blanks after the marker.
  const std::string Bom = "\xEF\xBB\xBF";
  C.push_back({"marker_after_byte_order_mark", Bom + Marker + Lines(8), TTableStatus::AlreadyConverted, "", 1});
  C.push_back({"marker_with_trailing_blank", "//Pelvorin made by Nusk \n" + Lines(8), TTableStatus::AlreadyConverted, "", 1});
  C.push_back({"marker_with_mark_blanks_tabs_crlf", Bom + "//Pelvorin made by Nusk \t \t\r\n" + Lines(8),
               TTableStatus::AlreadyConverted, "", 1});
  C.push_back({"marker_with_long_blank_tail", "//Pelvorin made by Nusk" + std::string(5000, ' ') + "\n",
               TTableStatus::AlreadyConverted, "", 1});
  C.push_back({"marker_before_eof_byte", "//Pelvorin made by Nusk\x1A\n" + Lines(8), TTableStatus::TooShort, "", 1});
  const std::vector<std::pair<const char*, std::string>> NearMisses = {
      {"near_marker_case", "//pelvorin made by Nusk\n"},
      {"near_marker_blank_then_text", "//Pelvorin made by Nusk x\n"},
      {"near_marker_text_after_long_blank_tail", "//Pelvorin made by Nusk" + std::string(5000, ' ') + "x\n"},
      {"near_marker_two_byte_order_marks", Bom + Bom + Marker},
      {"near_marker_blank_before_mark", " " + Bom + Marker},
      {"near_marker_vertical_tab", "//Pelvorin made by Nusk\v\n"},
      {"near_marker_one_less", "//Pelvorin made by Nus\n"},
      {"near_marker_one_more", "//Pelvorin made by Nuskk\n"},
      {"near_marker_leading_blank", " //Pelvorin made by Nusk\n"},
      {"near_marker_nul", "//Pelvorin made by Nusk\0\n"s},
  };
  for (const auto& [Name, First] : NearMisses)
    C.push_back({Name, First + Lines(8), TTableStatus::Converted, PlainOutput(), 9});

  // Short files: 0 to 8 lines.
  for (int Count = 0; Count <= 8; ++Count)
    C.push_back({"short", Lines(Count), TTableStatus::TooShort, "", static_cast<std::size_t>(Count)});
  return C;
}

TEST(ImageTable, ByteRules) {
  for (const TCase& Case : Cases()) {
    SCOPED_TRACE(std::string(Case.Name) + " (" + std::to_string(Case.Lines) + " lines)");
    const TTableResult Result = ConvertImageText(Case.Input);
    EXPECT_EQ(Result.Status, Case.Status);
    EXPECT_EQ(Result.LinesFound, Case.Lines);
    if (Case.Status == TTableStatus::Converted) {
      EXPECT_EQ(Result.Output, Case.Output);
    } else {
      EXPECT_TRUE(Result.Output.empty());
    }
  }
}

// The reader must give the same result however the bytes are split up,
// since the file is read in chunks and lines cross chunk borders.
TEST(ImageTable, ChunkingDoesNotMatter) {
  for (const TCase& Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    const TTableResult Whole = ConvertImageText(Case.Input);
    for (std::size_t Step : {1u, 2u, 3u, 7u}) {
      TImageTableReader Reader;
      for (std::size_t At = 0; At < Case.Input.size(); At += Step)
        if (!Reader.Feed(std::string_view(Case.Input).substr(At, Step))) break;
      const TTableResult Split = Reader.Finish();
      EXPECT_EQ(Split.Status, Whole.Status) << "step " << Step;
      EXPECT_EQ(Split.Output, Whole.Output) << "step " << Step;
    }
  }
}

TEST(ImageTable, ReaderStopsWantingInputAfterNinthLineOrMarker) {
  TImageTableReader Table9;
  EXPECT_TRUE(Table9.Feed(Lines(8)));
  EXPECT_FALSE(Table9.Feed("xxxxxD\nnever read\n"));

  TImageTableReader Marked;
  EXPECT_FALSE(Marked.Feed("//Pelvorin made by Nusk\n"));
}

TEST(ImageTable, OutputHasOnlyCrLfLineEnds) {
  for (const TCase& Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    const std::string Out = ConvertImageText(Case.Input).Output;
    for (std::size_t I = 0; I < Out.size(); ++I) {
      const bool PairedCR = Out[I] == '\r' && I + 1 < Out.size() && Out[I + 1] == '\n';
      const bool PairedLF = Out[I] == '\n' && I > 0 && Out[I - 1] == '\r';
      EXPECT_TRUE(Out[I] != '\r' || PairedCR) << "lone CR at " << I;
      EXPECT_TRUE(Out[I] != '\n' || PairedLF) << "lone LF at " << I;
    }
  }
}

TEST(ImageTable, SecondConversionOfAnOutputIsRefused) {
  for (const TCase& Case : Cases()) {
    if (Case.Status != TTableStatus::Converted) continue;
    SCOPED_TRACE(Case.Name);
    const TTableResult Again = ConvertImageText(ConvertImageText(Case.Input).Output);
    EXPECT_EQ(Again.Status, TTableStatus::AlreadyConverted);
  }
}

}  // namespace
