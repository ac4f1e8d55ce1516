#include "ImageTable.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kEndOfInput = '\x1A';

// Data lines lose this many leading characters (the assembler's directive).
constexpr std::size_t kDataLinePrefix = 5;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kMarkerText = kMarkerLine.substr(0, kMarkerLine.size() - 1);
// Enough of the first line to tell the marker line, with a mark before it
// and one character after it, from anything else.
constexpr std::size_t kFirstLineKept = kByteOrderMark.size() + kMarkerText.size() + 1;

bool IsBlank(char Byte) { return Byte == ' ' || Byte == '\t'; }

constexpr std::string_view kIndent = "   ";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kDeclaration =
    "static const rom unsigned char IMAGE [] = {";

const char* Find(const char* Begin, std::size_t Size, char Byte) {
  return static_cast<const char*>(std::memchr(Begin, Byte, Size));
}

}  // namespace

bool TImageTableReader::Feed(std::string_view Chunk) {
  // memchr per delimiter keeps megabyte lines at memory speed.
  while (!Ended_ && !Chunk.empty()) {
    const char* LineFeed = Find(Chunk.data(), Chunk.size(), kLF);
    const std::size_t Span =
        LineFeed ? static_cast<std::size_t>(LineFeed - Chunk.data()) : Chunk.size();
    if (const char* Stop = Find(Chunk.data(), Span, kEndOfInput)) {
      AppendText(Chunk.substr(0, static_cast<std::size_t>(Stop - Chunk.data())));
      EndInput();
      break;
    }
    AppendText(Chunk.substr(0, Span));
    if (!LineFeed) break;
    EndLine();
    Chunk.remove_prefix(Span + 1);
  }
  return !Ended_;
}

void TImageTableReader::AppendText(std::string_view Bytes) {
  while (!Bytes.empty()) {
    const char* CR = Find(Bytes.data(), Bytes.size(), kCR);
    const std::size_t Keep =
        CR ? static_cast<std::size_t>(CR - Bytes.data()) : Bytes.size();
    this->Keep(Bytes.data(), Keep);
    Bytes.remove_prefix(CR ? Keep + 1 : Keep);
  }
}

void TImageTableReader::Keep(const char* Bytes, std::size_t Size) {
  if (!Lines_.empty()) {
    Current_.append(Bytes, Size);
    return;
  }
  const std::size_t Room = kFirstLineKept - std::min(kFirstLineKept, Current_.size());
  const std::size_t Taken = std::min(Room, Size);
  Current_.append(Bytes, Taken);
  for (std::size_t I = Taken; I < Size && !FirstLineTailNotBlank_; ++I)
    FirstLineTailNotBlank_ = !IsBlank(Bytes[I]);
}

bool TImageTableReader::FirstLineIsMarker() const {
  if (FirstLineTailNotBlank_) return false;
  std::string_view Text = Lines_.front().Text;
  if (Text.substr(0, kByteOrderMark.size()) == kByteOrderMark) Text.remove_prefix(kByteOrderMark.size());
  if (Text.substr(0, kMarkerText.size()) != kMarkerText) return false;
  Text.remove_prefix(kMarkerText.size());
  return std::all_of(Text.begin(), Text.end(), IsBlank);
}

void TImageTableReader::EndLine() {
  Lines_.push_back({std::exchange(Current_, {}), true});
  if (Lines_.size() == 1 && FirstLineIsMarker()) {
    Marker_ = true;
    Ended_ = true;
  }
  if (Lines_.size() == kTableLines) Ended_ = true;
}

void TImageTableReader::EndInput() {
  // Text after the last line feed is a line of its own; nothing after it is not.
  if (!Current_.empty()) Lines_.push_back({std::exchange(Current_, {}), false});
  Ended_ = true;
}

TTableResult TImageTableReader::Finish() {
  if (!Ended_) EndInput();
  TTableResult Result;
  Result.LinesFound = Lines_.size();
  if (Marker_) {
    Result.Status = TTableStatus::AlreadyConverted;
  } else if (Lines_.size() < kTableLines) {
    Result.Status = TTableStatus::TooShort;
  } else {
    Result.Status = TTableStatus::Converted;
    Result.Output = BuildOutput();
  }
  return Result;
}

std::string TImageTableReader::BuildOutput() const {
  // Only the line feeds emitted here can be in the output (input line feeds
  // end lines, input CRs are dropped), so they are written as CR LF directly.
  std::string Out;
  std::size_t Size = kMarkerLine.size() + 2 * kCrLf.size() + kDeclaration.size() + kCrLf.size();
  for (std::size_t I = 1; I < kTableLines; ++I) Size += Lines_[I].Text.size() + 8;
  Out.reserve(Size);

  Out.append(kMarkerLine.substr(0, kMarkerLine.size() - 1)).append(kCrLf);
  Out.append(kCrLf);
  Out.append(kDeclaration).append(kCrLf);
  for (std::size_t I = 1; I < kTableLines; ++I) {
    const TLine& Line = Lines_[I];
    Out.append(kIndent);
    // A line shorter than the prefix is treated as one of exactly its length.
    if (Line.Text.size() > kDataLinePrefix)
      Out.append(Line.Text, kDataLinePrefix, std::string::npos);
    Out.append(I + 1 < kTableLines ? "," : "};");
    if (Line.EndsWithLineFeed) Out.append(kCrLf);
  }
  return Out;
}

TTableResult ConvertImageText(std::string_view Input) {
  TImageTableReader Reader;
  Reader.Feed(Input);
  return Reader.Finish();
}
