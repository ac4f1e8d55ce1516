// libFuzzer target for the byte rules: whatever the input, the conversion
// must not crash or hang, must not read past the ninth line, must give the
// same result however the bytes arrive, and anything it writes must be a
// well-formed converted file whose comments close on their own lines.

#include "ImageTable.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {
void Check(bool Condition) {
  if (!Condition) std::abort();
}

bool Same(const TTableResult& A, const TTableResult& B) {
  return A.Status == B.Status && A.LinesFound == B.LinesFound && A.Output == B.Output &&
         A.RefusedLine == B.RefusedLine && A.RefusedText == B.RefusedText && A.Problem == B.Problem;
}

// Where the reader may stop: after the first line feed when the first line
// is the marker, after the ninth, or at 0x1A; else at the input's end.
std::size_t LastByteWanted(std::string_view Input, bool Marker) {
  std::size_t Lines = 0;
  for (std::size_t I = 0; I < Input.size(); ++I) {
    if (Input[I] == '\x1A') return I + 1;
    if (Input[I] == '\n' && (++Lines == kTableLines || Marker)) return I + 1;
  }
  return Input.size();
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  const TTableResult Result = ConvertImageText(Input);
  Check(Result.LinesFound <= kTableLines);

  // Fed a few bytes at a time, the reader gives the same result and wants no
  // byte after the one where it may stop.
  const std::size_t Step = Size ? 1 + Data[0] % 7 : 1;
  const std::size_t Wanted = LastByteWanted(Input, Result.Status == TTableStatus::AlreadyConverted);
  TImageTableReader Reader;
  std::size_t Fed = 0;
  while (Fed < Size && Reader.Feed(Input.substr(Fed, Step))) Fed += Step;
  if (Fed < Size) Check(Fed < Wanted && Wanted <= Fed + Step);
  Check(Same(Reader.Finish(), Result));
  // Nothing past that byte changes the result.
  Check(Same(ConvertImageText(Input.substr(0, Wanted)), Result));

  if (Result.Status == TTableStatus::Refused) {
    Check(Result.RefusedLine >= 2 && Result.RefusedLine <= kTableLines && !Result.Problem.empty());
    Check(Result.RefusedText.size() <= kRefusedTextKept && Result.Output.empty());
    return 0;
  }
  Check(Result.RefusedLine == 0 && Result.Problem.empty());
  if (Result.Status != TTableStatus::Converted) {
    Check(Result.Output.empty());
    return 0;
  }
  const std::string& Out = Result.Output;
  constexpr std::string_view kHeader =
      "//Pelvorin made by Nusk\r\n\r\nstatic const rom unsigned char IMAGE [] = {\r\n";
  Check(Out.rfind(kHeader, 0) == 0);
  for (std::size_t I = 0; I < Out.size(); ++I) {
    if (Out[I] == '\r') Check(I + 1 < Out.size() && Out[I + 1] == '\n');
    if (Out[I] == '\n') Check(I > 0 && Out[I - 1] == '\r');
  }
  std::string_view Lines = std::string_view(Out).substr(kHeader.size());
  for (std::size_t Line = 2; Line <= kTableLines; ++Line) {
    const std::size_t End = Lines.find("\r\n");
    const std::string_view Text = Lines.substr(0, End);
    const std::string_view Separator = Line < kTableLines ? "," : "};";
    Check(Text.size() >= Separator.size() && Text.substr(Text.size() - Separator.size()) == Separator);
    CheckDataLine(Text.substr(0, Text.size() - Separator.size()));
    Lines.remove_prefix(End == std::string_view::npos ? Lines.size() : End + 2);
  }
  Check(Lines.empty());
  Check(ConvertImageText(Out).Status == TTableStatus::AlreadyConverted);
  return 0;
}
