// The file format's byte rules, on bytes in memory.

#include "ImageTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#ifndef _WIN32
#include <pthread.h>
#endif

namespace {

using namespace std::string_literals;

const std::string kHeader = "//Pelvorin made by Nusk\r\n\r\nstatic const rom unsigned char IMAGE [] = {\r\n";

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
  std::string Output;  // for Converted; for Refused, a word of the problem
  std::size_t Lines;
  std::size_t RefusedLine = 0;
};

// A data line in the table's own layout; "D" is a symbol that the user's C defines.
std::string Lines(int Count, const std::string& Line = "  db D\n") {
  std::string Text;
  for (int I = 0; I < Count; ++I) Text += Line;
  return Text;
}

// Eight data lines "  db D" make this output; Last replaces the ninth line's output.
std::string PlainOutput(const std::string& Last = "   D};\r\n") {
  std::string Out = kHeader;
  for (int I = 0; I < 7; ++I) Out += "   D,\r\n";
  return Out + Last;
}

std::vector<TCase> Cases() {
  const std::string Marker = "//Pelvorin made by Nusk\n";
  std::vector<TCase> C;
  C.push_back({"typical_table", Table(), TTableStatus::Converted, TableOutput(), 9});
  C.push_back({"crlf_input", "; t\r\n" + Lines(8, "  db D\r\n"), TTableStatus::Converted, PlainOutput(), 9});
  C.push_back({"lone_cr_anywhere_dropped", "\r;\rt\n" + Lines(7) + "  \rdb\r \rD\r\n", TTableStatus::Converted,
               PlainOutput(), 9});
  C.push_back({"cr_does_not_count_toward_prefix", "t\n" + Lines(7) + "\r\r\r\r\r\r  db D\n", TTableStatus::Converted,
               PlainOutput(), 9});
  C.push_back({"first_line_never_copied", "IMAGE secret {};\n" + Lines(8), TTableStatus::Converted, PlainOutput(), 9});
  // After the eighth row only what gpasm lays nothing down for may follow:
  // anything else would be lost from the file.
  C.push_back(
      {"more_rows_after_table", "t\n" + Lines(8) + "  db 0x42\n  db 0x3C\n", TTableStatus::Refused, "--all", 10, 10});
  C.push_back({"second_table_after_blank_lines", "t\n" + Lines(8) + "\n \t\n; sprite 2\n" + Lines(8),
               TTableStatus::Refused, "--all", 13, 13});
  C.push_back({"code_after_table", "t\n" + Lines(8) + "\tmovlw 0x3C\n", TTableStatus::Refused, "--all", 10, 10});
  C.push_back({"label_after_table", "t\n" + Lines(8) + "sprite2\n", TTableStatus::Refused, "--all", 10, 10});
  C.push_back(
      {"content_without_line_feed_after_table", "t\n" + Lines(8) + "e", TTableStatus::Refused, "--all", 10, 10});
  C.push_back({"word_like_end_after_table", "t\n" + Lines(8) + "  endm\n", TTableStatus::Refused, "--all", 10, 10});
  C.push_back({"nul_after_table", "t\n"s + Lines(8) + std::string(5000, '\0'), TTableStatus::Refused, "--all", 10, 10});
  C.push_back({"blank_comment_end_after_table", "t\n" + Lines(8) + "\n\t \n  ; done\n  END ; of file\nanything\n",
               TTableStatus::Converted, PlainOutput(), 13});
  C.push_back({"end_in_first_column_after_table", "t\n" + Lines(8) + "end\n  db 1\n", TTableStatus::Converted,
               PlainOutput(), 10});
  C.push_back(
      {"comments_to_file_end_after_table", "t\n" + Lines(8) + "; a\n;b", TTableStatus::Converted, PlainOutput(), 11});
  // Lines without values among the rows stay as C comments; the table is eight rows.
  C.push_back({"label_line_before_rows", "t\nsmile:\n" + Lines(8), TTableStatus::Converted,
               kHeader + "   /* smile: */\r\n" + PlainOutput().substr(kHeader.size()), 10});
  C.push_back(
      {"blank_and_comment_lines_among_rows", "t\n" + Lines(4) + "\n  ; lower half */\n" + Lines(4),
       TTableStatus::Converted,
       kHeader +
           "   D,\r\n   D,\r\n   D,\r\n   D,\r\n\r\n   /* lower half * / */\r\n   D,\r\n   D,\r\n   D,\r\n   D};\r\n",
       11});
  C.push_back({"too_few_rows", "t\n" + Lines(6) + "\n; x\n", TTableStatus::TooFewRows, "6 rows", 9});
  // Its author may mean a table of seven rows: the way there is named.
  C.push_back({"seven_rows_names_all", "t\n" + Lines(7) + "\n", TTableStatus::TooFewRows,
               "7 rows (lines with values), but a table needs eight; give it eight rows, or convert the rows it has "
               "with --all (-a)",
               9});
  C.push_back(
      {"end_before_eighth_row", "t\n" + Lines(3) + "  end\n" + Lines(5), TTableStatus::Refused, "END ends", 5, 5});
  C.push_back({"table_label_used_as_value", "t\nrow0 db 0x1C, row0\n" + Lines(7), TTableStatus::Refused,
               "label of this table", 9, 2});
  C.push_back({"table_label_used_before_it_stands", "t\n  db row1\n" + Lines(6) + "row1 db 1\n", TTableStatus::Refused,
               "label of this table", 9, 2});
  // Data lines of five characters or fewer hold no values: C would get an empty element.
  C.push_back({"five_char_data_line", "t\n" + Lines(7) + "  db \n", TTableStatus::Refused, "no values", 9, 9});
  C.push_back({"short_and_empty_data_lines", "t\n" + Lines(2) + "\nab\n" + Lines(3) + "1234\n", TTableStatus::Refused,
               "neither a label", 9, 9});
  C.push_back(
      {"ninth_line_without_line_feed", "t\n" + Lines(7) + "  db D", TTableStatus::Converted, PlainOutput("   D};"), 9});
  C.push_back({"eof_byte_in_ninth_line", "t\n" + Lines(7) + "  db D\x1Arest\nmore\n", TTableStatus::Converted,
               PlainOutput("   D};"), 9});
  C.push_back({"eof_byte_in_data_line_makes_it_short", "t\n" + Lines(3) + "  db D\x1A" + Lines(5),
               TTableStatus::TooShort, "", 5});
  C.push_back({"eof_byte_in_first_line", "t\x1A" + Lines(8), TTableStatus::TooShort, "", 1});
  C.push_back({"eof_byte_right_after_line_feed", Lines(8) + "\x1A" + "  db D\n", TTableStatus::TooShort, "", 8});
  // A NUL in the first line is ignored with the line; in a data line C cannot hold it.
  C.push_back({"nul_byte_in_first_line", "t\0x\n"s + Lines(8), TTableStatus::Converted, PlainOutput(), 9});
  C.push_back(
      {"nul_byte_in_data_line", "t\n"s + Lines(7) + "  db A\0B\n"s, TTableStatus::Refused, "control byte 0x00", 9, 9});
  const std::string Long(3000, 'L');
  C.push_back({"long_line_kept_whole", "t\n" + Lines(7) + "  db " + Long + "\n", TTableStatus::Converted,
               PlainOutput("   " + Long + "};\r\n"), 9});
  C.push_back({"long_first_line", std::string(5000, 'F') + "\n" + Lines(8), TTableStatus::Converted, PlainOutput(), 9});

  // A refused line is named however many lines follow, but a short file is short first.
  C.push_back({"refused_line_then_long_lines", "t\n  db 60\n" + Lines(6, "  db " + Long + "\n") + "  db D\n",
               TTableStatus::Refused, "without a radix", 9, 2});
  C.push_back({"refused_line_in_short_file", "t\n  db 60\n" + Lines(3), TTableStatus::TooShort, "", 5});
  C.push_back({"refused_ninth_line_without_line_feed", "t\n" + Lines(7) + "  db 60", TTableStatus::Refused,
               "without a radix", 9, 9});

  // The marker and lines that only look like it.
  C.push_back({"marker_alone", Marker, TTableStatus::AlreadyConverted, "", 1});
  C.push_back({"marker_then_anything", Marker + "junk\x1A\0"s, TTableStatus::AlreadyConverted, "", 1});
  C.push_back({"marker_crlf", "//Pelvorin made by Nusk\r\n" + Lines(8), TTableStatus::AlreadyConverted, "", 1});
  C.push_back({"marker_with_inner_cr", "//Pelvorin\r made by Nusk\n", TTableStatus::AlreadyConverted, "", 1});
  C.push_back({"marker_without_line_feed", "//Pelvorin made by Nusk", TTableStatus::TooShort, "", 1});
  // An editor may have saved a converted file with a byte-order mark or blanks after the marker.
  const std::string Bom = "\xEF\xBB\xBF";
  C.push_back({"marker_after_byte_order_mark", Bom + Marker + Lines(8), TTableStatus::AlreadyConverted, "", 1});
  C.push_back(
      {"marker_with_trailing_blank", "//Pelvorin made by Nusk \n" + Lines(8), TTableStatus::AlreadyConverted, "", 1});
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
    EXPECT_EQ(Result.RefusedLine, Case.RefusedLine);
    if (Case.Status == TTableStatus::Converted) {
      EXPECT_EQ(Result.Output, Case.Output);
    } else {
      EXPECT_TRUE(Result.Output.empty());
    }
    if (Case.Status == TTableStatus::Refused || Case.Status == TTableStatus::TooFewRows) {
      EXPECT_NE(Result.Problem.find(Case.Output), std::string::npos) << Result.Problem;
    } else {
      EXPECT_TRUE(Result.Problem.empty());
      EXPECT_TRUE(Result.RefusedText.empty());
    }
  }
}

// One data line as authors write it, as the file's fourth line. A row either
// gives the line's C text (before its ",") or names the problem.
struct TLineCase {
  const char* Name;
  std::string Line;
  std::string Expected;  // the C text, or a word of the problem
  bool Refused = false;
};

std::vector<TLineCase> LineCases() {
  return {
      // The table's own layout: everything after the first five characters stays, blanks too.
      {"layout", "  db 0x3C", "   0x3C"},
      {"layout_upper_case_trailing_blanks", "  DB 0x3C, 0x42  \t", "   0x3C, 0x42  \t"},
      {"layout_extra_blank", "  db  0x3C,0x42", "    0x3C,0x42"},
      {"layout_tab_prefix", "\t  db\t0x3C\t,\t0x42", "   0x3C\t,\t0x42"},
      {"layout_directive_first", "db   0x3C", "   0x3C"},
      {"layout_dot_db", " .db 0x3C", "   0x3C"},
      {"layout_de", "  de 0x3C", "   0x3C"},
      {"layout_c_notations_and_symbols", "  db 0x003C, 'H', ';', 7, ROW_TOP, (1<<5)|0x1C, ~1, -1, !0",
       "   0x003C, 'H', ';', 7, ROW_TOP, (1<<5)|0x1C, ~1, -1, !0"},
      // Everything else is read as an assembler line.
      {"tab_indent", "\tdb 0x3C", "   0x3C"},
      {"one_blank_indent", " db 0x3C", "   0x3C"},
      {"four_blank_indent", "    db 0x3C, 0x42 ", "   0x3C, 0x42"},
      {"label", "smile db 0x3C", "   0x3C"},
      {"label_colon", "smile: DB 0x3C", "   0x3C"},
      {"label_colon_no_blank", "smile:db 0x3C", "   0x3C"},
      {"comment", "  db 0x3C ; top row", "   0x3C /* top row */"},
      {"comment_no_blank", "  db 0x3C;top", "   0x3C /* top */"},
      {"comment_empty", "  db 0x3C ;  ", "   0x3C"},
      {"comment_with_c_comment_marks", "  db 0x3C ; a */ b /* c", "   0x3C /* a * / b / * c */"},
      {"comment_utf8", "  db 0x3C ; Zeile \xC3\xBC", "   0x3C /* Zeile \xC3\xBC */"},
      {"semicolon_character_is_no_comment", "\tdb ';', 1 ; x", "   ';', 1 /* x */"},
      {"assembler_notations", "  db H'3C', h'3c', 3Ch, 0A5h, 0b5H, B'00111100', D'60', .60, O'74', A'A', a'z'",
       "   0x3C, 0x3C, 0x3C, 0xA5, 0xB5, 0x3C, 0x3C, 0x3C, 0x3C, 'A', 'z'"},
      {"decimal_bounds", "  db .0, .255, D'000255'", "   0x00, 0xFF, 0xFF"},
      // Lone values that the quick reading takes, or leaves to the full one, near its edges.
      {"lone_values_at_a_byte_edge", "  db 0x0FF, 377q, B'011111111', D'000255', 0FFh, 7",
       "   0x0FF, 0xFF, 0xFF, 0xFF, 0xFF, 7"},
      {"lone_notations_before_an_operator", "  db 3Ch+1, 'A'|1, A'B'-1, .2*3", "   0x3C+1, 'A'|1, 'B'-1, 0x02*3"},
      {"lone_values_blanks_and_comment", "  db 0x3C,.60 ,A'a'\t, ' ';x", "   0x3C,0x3C ,'a'\t, ' ' /* x */"},
      {"notations_in_expressions", "  db (H'0F' & 3) | B'1' << 4, ROW | .2", "   (0x0F & 3) | 0x01 << 4, ROW | 0x02"},
      {"octal", "  db Q'74', q'74', 74q, 74o, 74O", "   0x3C, 0x3C, 0x3C, 0x3C, 0x3C"},
      {"string", "  db \"Hi, 'you'\\\"\\n\", 0", "   'H', 'i', ',', ' ', '\\'', 'y', 'o', 'u', '\\'', '\"', '\\n', 0"},
      {"string_ends_line_with_backslash", "  db 1, \"a\\\\\"", "   1, 'a', '\\\\'"},
      {"string_hex_escape_then_hex_digit", "  db \"\\x41A\", \"a\\\\b\"", "   'A', 'A', 'a', '\\\\', 'b'"},
      // Strings as gpasm lays them down: octal escapes of up to three digits,
      // any byte as \xNN or raw (UTF-8 gives its bytes), each byte as C reads
      // it alike with a signed or unsigned char and a 16-bit or 32-bit int.
      {"string_octal_escapes", "  db \"\\012\", \"\\1\", \"\\377\", \"\\0\"",
       "   '\\n', 0x01, 0xFF, '\\0'"},
      {"string_octal_escape_takes_three_digits", "  db \"\\101A\\0123\\08\"", "   'A', 'A', '\\n', '3', '\\0', '8'"},
      {"string_hex_escapes_past_ascii", "  db \"\\xb0\\xFF\\x80\\x7f\"", "   0xB0, 0xFF, 0x80, 0x7F"},
      {"string_raw_utf8", "  db \"\xC3\xBC=\xE2\x82\xAC\"", "   0xC3, 0xBC, '=', 0xE2, 0x82, 0xAC"},
      {"escapes_gpasm_and_c_share", "  db '\\0', '\\n', '\\r', '\\x41', '\\'', '\\\\', ''', A'\"'",
       "   '\\0', '\\n', '\\r', '\\x41', '\\'', '\\\\', '\\'', '\"'"},
      // gpasm's value, where C would read the expression otherwise.
      {"and_or_xor_one_level", "  db 0x80 | 0x3C & 0x0F, 1 ^ 3 & 2, 0x80 | 0x3C", "   0x0C, 0x02, 0x80 | 0x3C"},
      {"comparisons_one_level", "  db 0 == 1 < 2, 1 < 2 == 1, !0", "   0x01, 0x01, !0"},
      {"unary_takes_no_operator", "  db -(~1), ~(-1)", "   -(~1), ~(-1)"},
      {"overflows_16_bit_int", "  db (.200 * .200) / .200, 0x80 << 8 >> 8, 0x40 << 4 >> 4",
       "   0xC8, 0x80, 0x40 << 4 >> 4"},
      {"shift_counts_out_of_range", "  db 0x10 << .1 - .2, 1 << .33, 0x80 >> .40, -2 >> .33",
       "   0x00, 0x00, 0x00, 0xFF"},
      {"byte_operators_of_constants", "  db HIGH 0x1234 + 1, LOW 0x1234, UPPER 0x123456, high (-1)",
       "   0x13, 0x34, 0x12, 0xFF"},
      {"large_constant_in_expression", "  db (.65536-.50000) >> 8, 0x1234 >> 8", "   0x3C, 0x12"},
      {"negative_fits_as_written", "  db -1, ~0x5A & 0xFF, -.128", "   -1, ~0x5A & 0xFF, -0x80"},
      // A name: gpasm's grouping made explicit; arithmetic on it unsigned, which wraps alike.
      {"name_regrouped", "  db ROW | 0x80 & 0x0F, ROW & 3 | 4", "   (ROW | 0x80) & 0x0F, (ROW & 3) | 4"},
      {"name_arithmetic_unsigned", "  db ROW + .2, ROW * 2 & 0xFE, -ROW",
       "   (unsigned)ROW + 0x02, ((unsigned)ROW * 2) & 0xFE, -(unsigned)ROW"},
      {"name_divided_stays_signed", "  db ROW / 2 + ROW", "   (ROW / 2) + (unsigned)ROW"},
      {"name_with_constant_part", "  db ROW | (0x80 | 0x3C & 0x0F)", "   ROW | 0x0C"},
      // C would read 0x0E+1 as one malformed number.
      {"exponent_like_hex_before_sign", "  db D'14'+1, 0x1E-1", "   0x0E +1, 0x1E -1"},

      {"bare_decimal_digits", "  db 0x3C, 60", "without a radix", true},
      {"bare_three_digits", "  db 165", "without a radix", true},
      {"bare_leading_zero", "  db 010", "octal", true},
      {"bare_hex_digits", "  db 3C", "without a radix", true},
      {"c_binary_is_hex_to_gpasm", "  db 0b00111100", "no binary number", true},
      {"hex_too_large", "  db 0x13C", "larger than a byte", true},
      {"decimal_too_large", "  db .300", "larger than a byte", true},
      {"prefixed_too_large", "  db H'100'", "larger than a byte", true},
      {"suffix_too_large", "  db 100h", "larger than a byte", true},
      {"octal_suffix_too_large", "  db 400q", "larger than a byte", true},
      {"value_outside_a_byte", "  db 0x1234 >> 4", "does not fit a byte", true},
      {"division_by_zero", "  db 1 / (2 - 2)", "divides by zero", true},
      {"name_arithmetic_shifted_down", "  db (ROW + 1) >> 1", "16-bit int", true},
      {"name_shift_count", "  db 1 << ROW", "count of 0 to 15", true},
      {"name_shifted_too_far", "  db ROW << .16", "count of 0 to 15", true},
      {"byte_operator_of_name", "  db HIGH ROW", "no C meaning", true},
      {"byte_operator_of_negation", "  db LOW -1", "HIGH (-1)", true},
      {"unary_of_unary", "  db ~~7", "no operator right after", true},
      {"comparison_with_name", "  db ROW < 3", "comparison", true},
      {"large_constant_beside_name", "  db ROW & .65536", "16-bit int", true},
      {"title_label", "title db 0x3C", "TITLE", true},
      {"stitle_label", "STITLE db 0x3C", "TITLE", true},
      {"subtitl_label", "subtitl: db 0x3C", "TITLE", true},
      {"directive_as_label", "list db 0x3C", "directive", true},
      {"directive_as_label_with_colon", "db: db 0x3C", "directive", true},
      {"end_as_label_with_colon", "END: db 0x3C", "directive", true},
      {"string_in_expression", "  db \"a\" + 1", "string stands in an expression", true},
      {"empty_string", "  db \"\"", "no byte", true},
      {"string_escape_gpasm_refuses", "  db \"\\e\"", "in a string", true},
      {"octal_escape", "  db '\\101'", "one character", true},
      {"string_octal_escape_past_a_byte", "  db \"\\400\"", "in a string", true},
      {"string_escape_of_eight", "  db \"\\8\"", "in a string", true},
      {"string_backslash_before_quote", "  db \"a\\\\\", 1", "backslash", true},
      {"one_digit_hex_escape", "  db '\\x4'", "one character", true},
      {"too_large_for_32_bits", "  db 0x100000000 >> 32", "32-bit", true},
      {"bad_hex_digit", "  db H'3G'", "base-16", true},
      {"bad_binary_digit", "  db B'102'", "base-2", true},
      {"empty_prefixed", "  db D''", "base-10", true},
      {"unknown_prefix", "  db X'3C'", "notation", true},
      {"octal_suffix_bad_digit", "  db 78q", "not a number", true},
      {"c_hex_with_suffix", "  db 0x3Ch", "not a hexadecimal number", true},
      {"dot_not_decimal", "  db .6a", "not a decimal number", true},
      {"two_characters", "  db 'AB'", "not one character", true},
      {"unclosed_quote", "  db 'A", "no closing quote", true},
      {"word_directive", "  dw 0x3C", "16-bit word", true},
      {"data_directive", "  data 0x3C", "16-bit word", true},
      {"table_directive", "table dt 0x3C", "RETLW", true},
      {"res_directive", "  res 8", "lays down", true},
      {"equ_line", "ROW equ 5", "lays down", true},
      {"no_directive", "  0x3C, 0x42", "where the data directive belongs", true},
      {"indented_label", "  smile db 0x3C", "where the data directive belongs", true},
      {"directive_only", "  db", "no values", true},
      {"directive_and_comment", "  db ; row 4", "no values", true},
      {"directive_glued", "  db0x3C", "where the data directive belongs", true},
      {"empty_value", "  db 1,,2", "missing", true},
      {"trailing_comma", "  db 1, 2,", "a comma", true},
      {"leading_comma", "  db ,1", "before the first value", true},
      {"no_comma", "  db 0x3C 0x42", "without a comma", true},
      {"comma_in_parentheses", "  db (1, 2)", "inside parentheses", true},
      {"unclosed_parenthesis", "  db (1", "not closed", true},
      {"stray_parenthesis", "  db 1)", "closes no", true},
      {"empty_parentheses", "  db ()", "where a value belongs", true},
      {"trailing_operator", "  db 1 +", "an operator", true},
      {"double_minus", "  db 1--1", "one operator in C", true},
      {"c_comment_in_values", "  db 1 /* x */", "where a value belongs", true},
      {"c_line_comment_in_values", "  db 1 // x", "where a value belongs", true},
      {"assignment", "  db X = 1", "with certainty", true},
      {"location_counter", "  db $", "with certainty", true},
      {"non_ascii_value", "  db \xC3\xBC", "with certainty", true},
      {"control_byte", "  db 0x3C\x1B[2J", "control byte 0x1B", true},
      {"control_byte_in_comment", "  db 0x3C ; \x07", "control byte 0x07", true},
  };
}

TEST(ImageTable, DataLinesAsAuthorsWriteThem) {
  for (const TLineCase& Case : LineCases()) {
    SCOPED_TRACE(Case.Name);
    const TTableResult Result = ConvertImageText("; t\n" + Lines(2) + Case.Line + "\n" + Lines(5));
    if (Case.Refused) {
      ASSERT_EQ(Result.Status, TTableStatus::Refused) << Result.Output;
      EXPECT_EQ(Result.RefusedLine, 4u);
      EXPECT_EQ(Result.RefusedText, Case.Line);
      EXPECT_NE(Result.Problem.find(Case.Expected), std::string::npos) << Result.Problem;
      EXPECT_TRUE(Result.Output.empty());
    } else {
      ASSERT_EQ(Result.Status, TTableStatus::Converted) << Result.Problem;
      EXPECT_EQ(Result.Output, kHeader + "   D,\r\n   D,\r\n" + Case.Expected + ",\r\n" +
                                   "   D,\r\n   D,\r\n   D,\r\n   D,\r\n   D};\r\n");
    }
  }
}

// Long lines in the table's own layout are checked in blocks and by their
// period; a fault anywhere, across a block's edge too, is still found.
TEST(ImageTable, LongLayoutLinesAreCheckedToTheirEnd) {
  std::string Values;
  for (int I = 0; Values.size() < 3000; ++I) Values += (I ? ", 0x" : "0x") + std::string(I % 3 ? "3C" : "A5");
  for (const std::string Separator : {", ", ",", ",\t"}) {
    std::string Line = "  db ";
    for (std::size_t At = 0; At < Values.size(); At += 6)
      Line += Values.substr(At, 4) + (At + 6 < Values.size() ? Separator : "");
    SCOPED_TRACE("separator \"" + Separator + "\"");
    const TTableResult Plain = ConvertImageText("; t\n" + Lines(7) + Line + "\n");
    ASSERT_EQ(Plain.Status, TTableStatus::Converted) << Plain.Problem;
    EXPECT_EQ(Plain.Output, PlainOutput("   " + Line.substr(5) + "};\r\n"));
    const std::vector<std::pair<std::string, std::string>> Faults = {{"60", "without a radix"},
                                                                     {"0x3G", "not a hexadecimal number"},
                                                                     {"0x13C", "larger than a byte"},
                                                                     {"0b01", "no binary number"},
                                                                     {"0x3C ; c", ""},
                                                                     {"0x3C 0x42", "without a comma"},
                                                                     {"", "missing"}};
    for (std::size_t At = 5 + 200; At < 5 + 200 + 70; ++At) {
      // The value that starts at or after At is replaced.
      const std::size_t Begin = Line.find("0x", At);
      const std::size_t End = Line.find(',', Begin);
      for (const auto& [Fault, Problem] : Faults) {
        std::string Faulty = Line;
        Faulty.replace(Begin, End - Begin, Fault);
        const TTableResult Result = ConvertImageText("; t\n" + Lines(7) + Faulty + "\n");
        if (Problem.empty()) {
          // A comment, to the line's end, is no fault; the line is no longer copied as read.
          ASSERT_EQ(Result.Status, TTableStatus::Converted);
          EXPECT_NE(Result.Output.find("0x3C /* c" + Separator), std::string::npos);
          continue;
        }
        ASSERT_EQ(Result.Status, TTableStatus::Refused) << Fault << " at " << Begin;
        EXPECT_NE(Result.Problem.find(Problem), std::string::npos) << Result.Problem;
      }
    }
  }
}

// A line longer than what the result keeps is cut; the line count goes on.
TEST(ImageTable, RefusedLongLineIsKeptOnlyInPart) {
  const std::string Line = "  db 60" + std::string(5 * kRefusedTextKept, ' ');
  const TTableResult Result = ConvertImageText("; t\n" + Line + "\n" + Lines(7));
  ASSERT_EQ(Result.Status, TTableStatus::Refused);
  EXPECT_EQ(Result.RefusedLine, 2u);
  EXPECT_EQ(Result.RefusedText, Line.substr(0, kRefusedTextKept));
}

// The reader must give the same result however the bytes are split up,
// since the file is read in chunks and lines cross chunk borders.
// Fed in pieces, and its output taken as it comes or only at the end, a
// table converts as it does whole: what was taken and what Finish gives are
// the whole output together.
TEST(ImageTable, ChunkingDoesNotMatter) {
  for (const TCase& Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    const TTableResult Whole = ConvertImageText(Case.Input);
    for (std::size_t Step : {1u, 2u, 3u, 7u})
      for (const bool Taking : {false, true}) {
        SCOPED_TRACE(Taking ? "output taken as it comes" : "output taken at the end");
        TImageTableReader Reader;
        std::string Taken;
        for (std::size_t At = 0; At < Case.Input.size(); At += Step) {
          const bool More = Reader.Feed(std::string_view(Case.Input).substr(At, Step));
          if (Taking) {
            Taken += Reader.Output();
            Reader.OutputTaken();
          }
          if (!More) break;
        }
        const TTableResult Split = Reader.Finish();
        EXPECT_EQ(Split.Status, Whole.Status) << "step " << Step;
        if (Whole.Status == TTableStatus::Converted) EXPECT_EQ(Taken + Split.Output, Whole.Output) << "step " << Step;
        else EXPECT_TRUE(Split.Output.empty()) << "step " << Step;
        EXPECT_EQ(Split.RefusedLine, Whole.RefusedLine) << "step " << Step;
        EXPECT_EQ(Split.RefusedText, Whole.RefusedText) << "step " << Step;
        EXPECT_EQ(Split.Problem, Whole.Problem) << "step " << Step;
      }
  }
}

// A row's C is given as soon as its line ends; only the end of the last row
// so far (its "," or "};") and the lines without values after it wait, and
// go as what follows decides: comments between rows stay, those after the
// last row go.
TEST(ImageTable, OutputComesAsRowsEnd) {
  TTableStyle All;
  All.All = true;
  TImageTableReader Reader(All);
  std::string Taken;
  const auto Feed = [&](std::string_view Bytes) {
    EXPECT_TRUE(Reader.Feed(Bytes));
    Taken += Reader.Output();
    Reader.OutputTaken();
  };
  Feed("; long\n");
  EXPECT_EQ(Taken, kHeader);
  Feed("  db 0x01\n  db 0x02\n; between\n");
  EXPECT_EQ(Taken, kHeader + "   0x01,\r\n   0x02");
  Feed("  db 3\n; after the last row\n\n");
  EXPECT_EQ(Taken, kHeader + "   0x01,\r\n   0x02,\r\n   /* between */\r\n   3");
  const TTableResult Result = Reader.Finish();
  EXPECT_EQ(Result.Status, TTableStatus::Converted);
  EXPECT_EQ(Result.Output, "};\r\n");

  // Refused after its output began: Finish gives nothing, and what was given is void.
  TImageTableReader Refused(All);
  EXPECT_TRUE(Refused.Feed("t\n  db 0x01\n  db 0x02\n"));
  EXPECT_FALSE(Refused.Output().empty());
  Refused.OutputTaken();
  Refused.Feed("  db 60\n  db 0x04\n");
  EXPECT_TRUE(Refused.Output().empty());
  const TTableResult Void = Refused.Finish();
  EXPECT_EQ(Void.Status, TTableStatus::Refused);
  EXPECT_EQ(Void.RefusedLine, 4u);
  EXPECT_TRUE(Void.Output.empty());
}

// Fed through FeedInPieces with its output drained after each piece, a chunk
// far larger than a piece leaves no more than about a piece's output waiting.
TEST(ImageTable, FeedInPiecesKeepsTheOutputWaitingSmall) {
  TTableStyle All;
  All.All = true;
  std::string Input = "; long\n", Expected = kHeader;
  for (int Row = 0; Row < 20000; ++Row) {
    Input += "  db 0x3C, H'42'\n";
    Expected += std::string(Row ? ",\r\n" : "") + "   0x3C, 0x42";
  }
  Expected += "};\r\n";
  TImageTableReader Reader(All);
  std::string Taken;
  std::size_t Most = 0;
  EXPECT_TRUE(FeedInPieces(Reader, Input, 1024, [&] {
    Most = std::max(Most, Reader.Output().size());
    Taken += Reader.Output();
    Reader.OutputTaken();
  }));
  EXPECT_LE(Most, 2048u);
  EXPECT_EQ(Taken + Reader.Finish().Output, Expected);
}

TEST(ImageTable, ReaderStopsWantingInputAfterNinthLineOrMarker) {
  TImageTableReader Table9;
  EXPECT_TRUE(Table9.Feed(Lines(8)));
  EXPECT_FALSE(Table9.Feed("  db D\nnever read\n"));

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

// With every row asked for, a table has as many rows as its file, up to END;
// lines without values between rows stay as C comments, those after the last
// row go, and a nine-line table comes out as it does without it.
TEST(ImageTable, AllRows) {
  TTableStyle All;
  All.All = true;
  std::string Sixteen = "; 16x16\n";
  std::string SixteenOut = kHeader;
  for (int Row = 0; Row < 16; ++Row) {
    Sixteen += "  db 0x" + std::to_string(10 + Row) + ", 0x00\n";
    SixteenOut += "   0x" + std::to_string(10 + Row) + ", 0x00" + (Row < 15 ? "," : "};") + "\r\n";
  }
  struct TAllCase {
    const char* Name;
    std::string Input;
    TTableStatus Status;
    std::string Output;  // for Converted; else a word of the problem
    std::size_t RefusedLine = 0;
  };
  const std::vector<TAllCase> Cases = {
      {"nine_lines", Table(), TTableStatus::Converted, TableOutput()},
      {"nine_lines_then_blanks_and_end", Table() + "\n; end of sprite\n END\n  db 1\n", TTableStatus::Converted,
       TableOutput()},
      {"sixteen_rows", Sixteen, TTableStatus::Converted, SixteenOut},
      {"two_sprites", "; two\n" + Lines(8) + "\n; second\nsmile2:\n" + Lines(8), TTableStatus::Converted,
       PlainOutput("   D,\r\n\r\n   /* second */\r\n   /* smile2: */\r\n") + PlainOutput().substr(kHeader.size())},
      {"one_row", "t\n  db D", TTableStatus::Converted, kHeader + "   D};"},
      {"no_rows", "t\n; nothing\n\n", TTableStatus::TooFewRows, "0 rows"},
      {"refused_row_far_down", "t\n" + Lines(20) + "  db 60\n" + Lines(3), TTableStatus::Refused, "without a radix",
       22},
  };
  for (const TAllCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    for (std::size_t Step : {Case.Input.size(), std::size_t{1}, std::size_t{5}}) {
      TImageTableReader Reader(All);
      for (std::size_t At = 0; At < Case.Input.size(); At += Step)
        if (!Reader.Feed(std::string_view(Case.Input).substr(At, Step))) break;
      const TTableResult Result = Reader.Finish();
      ASSERT_EQ(Result.Status, Case.Status) << Result.Problem;
      EXPECT_EQ(Result.RefusedLine, Case.RefusedLine);
      if (Case.Status == TTableStatus::Converted) {
        EXPECT_EQ(Result.Output, Case.Output);
      } else {
        EXPECT_NE(Result.Problem.find(Case.Output), std::string::npos) << Result.Problem;
      }
    }
  }
  // Without --all the two sprites are refused at the second one's first row.
  const TTableResult Two = ConvertImageText("; two\n" + Lines(8) + "\n; second\n" + Lines(8));
  EXPECT_EQ(Two.Status, TTableStatus::Refused);
  EXPECT_EQ(Two.RefusedLine, 12u);
}

// Values nested or chained past any table, as an attacker writes them: each
// refused with its line named and the limit said, never read on the stack;
// values at the limit convert.
struct TDeepCase {
  const char* Name;
  std::string Value;
  bool Refused;
};

std::vector<TDeepCase> DeepCases() {
  const auto Repeat = [](const std::string& Text, int Count) {
    std::string Out;
    for (int I = 0; I < Count; ++I) Out += Text;
    return Out;
  };
  return {
      {"parentheses_100000", Repeat("(", 100000) + "1" + Repeat(")", 100000), true},
      {"negations_100000", Repeat("-(", 100000) + "1" + Repeat(")", 100000), true},
      {"chain_200000", "0" + Repeat("+0", 200000), true},
      {"chain_of_names_200000", "ROW" + Repeat("|ROW", 200000), true},
      {"parentheses_at_the_limit", Repeat("(", 255) + "1" + Repeat(")", 255), false},
      {"negations_within_the_limit", Repeat("-(", 120) + "1" + Repeat(")", 120), false},
      {"chain_within_the_limit", "0" + Repeat("+0", 250), false},
      {"names_within_the_limit", "ROW" + Repeat("|(ROW", 120) + Repeat(")", 120), false},
  };
}

void ConvertDeepLines() {
  for (const TDeepCase& Case : DeepCases()) {
    SCOPED_TRACE(Case.Name);
    const TTableResult Result = ConvertImageText("; t\n" + Lines(2) + "  db " + Case.Value + "\n" + Lines(5));
    if (Case.Refused) {
      ASSERT_EQ(Result.Status, TTableStatus::Refused);
      EXPECT_EQ(Result.RefusedLine, 4u);
      EXPECT_NE(Result.Problem.find("deeper than the 256 levels"), std::string::npos) << Result.Problem;
      EXPECT_TRUE(Result.Output.empty());
    } else {
      EXPECT_EQ(Result.Status, TTableStatus::Converted) << Result.Problem;
    }
  }
}

TEST(ImageTable, DeepValuesAreRefusedNotRecursedInto) { ConvertDeepLines(); }

#ifndef _WIN32
// The stack that reading takes is bounded, not merely large enough on the
// main thread: the same lines on a thread of 512 KiB, half of what Windows
// gives a thread.
TEST(ImageTable, DeepValuesReadInASmallStack) {
  // AddressSanitizer's red zones make every frame several times larger.
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t Stack = 8 * 512 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  constexpr size_t Stack = 8 * 512 * 1024;
#else
  constexpr size_t Stack = 512 * 1024;
#endif
#else
  constexpr size_t Stack = 512 * 1024;
#endif
  pthread_attr_t Attributes;
  ASSERT_EQ(pthread_attr_init(&Attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&Attributes, Stack), 0);
  pthread_t Thread;
  ASSERT_EQ(pthread_create(
                &Thread, &Attributes,
                [](void*) -> void* {
                  ConvertDeepLines();
                  return nullptr;
                },
                nullptr),
            0);
  ASSERT_EQ(pthread_join(Thread, nullptr), 0);
  pthread_attr_destroy(&Attributes);
}
#endif

}  // namespace

namespace {

// What a header needs of a table besides its C: the number of elements, one
// for each value C gives (a string one for each character), however the row
// is written; and the first row whose values name symbols, for #line.
TEST(ImageTable, ElementsAndTheFirstRowNamingSymbols) {
  TTableStyle All;
  All.All = true;
  const struct {
    const char* Name;
    std::string Rows;
    std::size_t Elements;
    std::size_t SymbolLine;
  } Cases[] = {
      {"plain layout", "  db 0x3C, 0x42\n  db 0x3C\n", 3, 0},
      {"a string", "  db \"Hi\", 0x3C\n", 3, 0},
      {"a comma as a character", "  db ',', 0x3C\n", 2, 0},
      {"a quote as a character", "  db '\\'', 0x3C\n", 2, 0},
      {"commas in a comment", "  db 0x01 ; a, b, c\n", 1, 0},
      {"parentheses", "  db (1 + 2) * 3, 4\n", 2, 0},
      {"gpasm's notations", "  db H'3C', .60, 3Ch\n", 3, 0},
      {"a symbol on the third line", "  db 0x01\n  db SHADE | 0x01, 2\n", 3, 3},
      {"lines without values between", "  db 1\n; gap\n\nlabel:\n  db 2, 3\n  db SHADE\n", 4, 7},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TTableResult Result = ConvertImageText("; first\n" + Case.Rows, All);
    ASSERT_EQ(Result.Status, TTableStatus::Converted) << Result.Problem;
    EXPECT_EQ(Result.Elements, Case.Elements);
    EXPECT_EQ(Result.SymbolRowLine, Case.SymbolLine);
    EXPECT_EQ(Result.Output.substr(0, Result.RowsAt), kHeader);
    if (Case.SymbolLine) {
      // The row's C starts where the result says.
      EXPECT_EQ(Result.Output.compare(Result.SymbolRowAt, 3, "   "), 0);
      EXPECT_NE(Result.Output.substr(Result.SymbolRowAt).find("SHADE"), std::string::npos);
      EXPECT_EQ(Result.Output.substr(Result.RowsAt, Result.SymbolRowAt - Result.RowsAt).find("SHADE"), std::string::npos);
    }
  }
}

// C89 takes no // comment: the marker line is then a block comment, and a
// file starting with it, after a byte-order mark or before blanks as the
// other, was converted before. In place, without C89, nothing changes.
TEST(ImageTable, BlockCommentMarker) {
  TTableStyle C89;
  C89.C89 = true;
  const TTableResult Made = ConvertImageText(Table(), C89);
  ASSERT_EQ(Made.Status, TTableStatus::Converted);
  EXPECT_EQ(Made.Output, "/*Pelvorin made by Nusk*/" + TableOutput().substr(std::string("//Pelvorin made by Nusk").size()));
  EXPECT_EQ(ConvertImageText(Table()).Output, TableOutput());
  for (const std::string& First : {"/*Pelvorin made by Nusk*/\n"s, "\xEF\xBB\xBF/*Pelvorin made by Nusk*/ \t\r\n"s}) {
    SCOPED_TRACE(First);
    EXPECT_EQ(ConvertImageText(First + "anything\n").Status, TTableStatus::AlreadyConverted);
    // Fed a byte at a time, it may be the marker all along.
    TImageTableReader Reader;
    for (const char Byte : First.substr(0, First.find('\n'))) {
      Reader.Feed(std::string_view(&Byte, 1));
      EXPECT_TRUE(Reader.MayBeConverted());
    }
  }
  for (const std::string& First : {"/*Pelvorin made by Nusk*/ x\n"s, "/*Pelvorin made by Nusk\n"s, "/* Pelvorin made by Nusk */\n"s}) {
    SCOPED_TRACE(First);
    EXPECT_NE(ConvertImageText(Table(First)).Status, TTableStatus::AlreadyConverted);
  }
}

}  // namespace
