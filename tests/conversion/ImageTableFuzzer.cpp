// libFuzzer target for the byte rules and the evaluator, for eight rows and
// for every row (--all): whatever the input, the conversion must not crash
// or hang, must give the same result however the bytes arrive and whatever
// follows the byte where it stops reading, and anything it writes must be a
// well-formed converted file whose comments close on their own lines.

#include "ArrayPicture.h"
#include "ImageTable.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {
void Check(bool Condition) {
  if (!Condition) std::abort();
}

bool Same(const TTableResult& A, const TTableResult& B) {
  return A.Status == B.Status && A.LinesFound == B.LinesFound && A.Output == B.Output &&
         A.RefusedLine == B.RefusedLine && A.RefusedText == B.RefusedText && A.Problem == B.Problem;
}

// A data line's C: "   ", then text in which every /* closes before the line's end.
void CheckDataLine(std::string_view Line) {
  Check(Line.substr(0, 3) == "   ");
  bool InComment = false;
  for (std::size_t I = 0; I + 1 < Line.size(); ++I) {
    const std::string_view Pair = Line.substr(I, 2);
    if (!InComment && Pair == "*/") Check(false);
    if (Pair == (InComment ? "*/" : "/*")) {
      InComment = !InComment;
      ++I;
    }
  }
  Check(!InComment);
}

// One style's result for Input, checked.
void CheckStyle(std::string_view Input, const TTableStyle& Style, std::size_t Step) {
  const TTableResult Result = ConvertImageText(Input, Style);

  // Fed a few bytes at a time, the reader gives the same result; where it
  // stops wanting input, nothing after the bytes it took changes the result.
  TImageTableReader Reader(Style);
  std::size_t Fed = 0;
  while (Fed < Input.size() && Reader.Feed(Input.substr(Fed, Step))) Fed += Step;
  Check(Same(Reader.Finish(), Result));
  if (Fed < Input.size()) Check(Same(ConvertImageText(Input.substr(0, Fed + Step), Style), Result));

  if (Result.Status == TTableStatus::Refused) {
    Check(Result.RefusedLine >= 2 && Result.RefusedLine <= Result.LinesFound && !Result.Problem.empty());
    Check(Result.RefusedText.size() <= kRefusedTextKept && Result.Output.empty());
    return;
  }
  Check(Result.RefusedLine == 0);
  if (Result.Status != TTableStatus::Converted) {
    Check(Result.Output.empty());
    return;
  }
  Check(Result.Problem.empty());
  const std::string& Out = Result.Output;
  constexpr std::string_view kHeader = "//Pelvorin made by Nusk\r\n\r\nstatic const rom unsigned char IMAGE [] = {\r\n";
  Check(Out.rfind(kHeader, 0) == 0);
  for (std::size_t I = 0; I < Out.size(); ++I) {
    if (Out[I] == '\r') Check(I + 1 < Out.size() && Out[I + 1] == '\n');
    if (Out[I] == '\n') Check(I > 0 && Out[I - 1] == '\r');
  }
  // Rows end in "," and the last in "};"; between them a line without values
  // is a C comment or empty.
  std::string_view Lines = std::string_view(Out).substr(kHeader.size());
  std::size_t Rows = 0;
  bool Closed = false;
  while (!Lines.empty()) {
    Check(!Closed);
    const std::size_t End = Lines.find("\r\n");
    const std::string_view Text = Lines.substr(0, End);
    Lines.remove_prefix(End == std::string_view::npos ? Lines.size() : End + 2);
    if (Text.empty()) continue;
    if (Text.size() >= 2 && Text.substr(Text.size() - 2) == "};") {
      Closed = true;
    } else if (Text.back() != ',') {
      Check(Text.rfind("   /* ", 0) == 0 && Text.substr(Text.size() - 3) == " */");
      CheckDataLine(Text);
      continue;
    }
    ++Rows;
    CheckDataLine(Text.substr(0, Text.size() - (Closed ? 2 : 1)));
  }
  Check(Closed && Rows == Result.RowsFound && (Style.All || Rows == kTableRows));
  Check(ConvertImageText(Out, Style).Status == TTableStatus::AlreadyConverted);
  // Read back as C, each row line is a row of the table's picture, one byte a value at least.
  TArrayPictureReader Picture;
  Picture.Feed(Out);
  const std::vector<TPictureRow> Drawn = Picture.Finish();
  Check(Drawn.size() == Rows);
  for (const TPictureRow& Row : Drawn) Check(!Row.Bytes.empty());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  const std::size_t Step = Size ? 1 + Data[0] % 7 : 1;
  TTableStyle Style;
  CheckStyle(Input, Style, Step);
  Style.All = true;
  CheckStyle(Input, Style, Step);
  return 0;
}
