#include "ImageTable.h"

#include "DataLine.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kEndOfInput = '\x1A';

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kMarkerText = kMarkerLine.substr(0, kMarkerLine.size() - 1);
// Enough of the first line to tell the marker line, with a mark before it
// and one character after it, from anything else.
constexpr std::size_t kFirstLineKept = kByteOrderMark.size() + kMarkerText.size() + 1;

bool IsBlank(char Byte) { return Byte == ' ' || Byte == '\t'; }

constexpr std::string_view kCrLf = "\r\n";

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
    if (LineFeed && TakePlainLine(Chunk.substr(0, Span))) {
      Chunk.remove_prefix(Span + 1);
      continue;
    }
    if (const char* Stop = Find(Chunk.data(), Span, kEndOfInput)) {
      AppendText(Chunk.substr(0, static_cast<std::size_t>(Stop - Chunk.data())));
      EndInput();
      break;
    }
    if (LineFeed && TakeWholeLine(Chunk.substr(0, Span))) {
      Chunk.remove_prefix(Span + 1);
      continue;
    }
    AppendText(Chunk.substr(0, Span));
    if (!LineFeed) break;
    EndLine(true);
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
  LineStarted_ = LineStarted_ || Size > 0;
  if (LinesEnded_ > 0) {
    // Past a refused line only the line count matters.
    if (!RefusedLine_) Current_.append(Bytes, Size);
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
  std::string_view Text = Current_;
  if (Text.substr(0, kByteOrderMark.size()) == kByteOrderMark) Text.remove_prefix(kByteOrderMark.size());
  if (Text.substr(0, kMarkerText.size()) != kMarkerText) return false;
  Text.remove_prefix(kMarkerText.size());
  return std::all_of(Text.begin(), Text.end(), IsBlank);
}

bool TImageTableReader::MayBeConverted() const {
  if (LinesEnded_ > 0 || Ended_) return Marker_;
  if (FirstLineTailNotBlank_) return false;
  std::string_view Text = Current_;
  if (Text.size() < kByteOrderMark.size() && kByteOrderMark.substr(0, Text.size()) == Text) return true;
  if (Text.substr(0, kByteOrderMark.size()) == kByteOrderMark) Text.remove_prefix(kByteOrderMark.size());
  const std::size_t Compared = std::min(Text.size(), kMarkerText.size());
  if (Text.substr(0, Compared) != kMarkerText.substr(0, Compared)) return false;
  Text.remove_prefix(Compared);
  return std::all_of(Text.begin(), Text.end(), IsBlank);
}

void TImageTableReader::EndLine(bool LineFeed) {
  if (LinesEnded_ == 0) {
    Marker_ = LineFeed && FirstLineIsMarker();
    if (Marker_) Ended_ = true;
  } else if (!RefusedLine_) {
    TakeDataLine(Current_, LineFeed, &Current_);
  }
  CountLine();
}

void TImageTableReader::CountLine() {
  ++LinesEnded_;
  Current_.clear();
  LineStarted_ = false;
  if (LinesEnded_ == kTableLines) Ended_ = true;
}

bool TImageTableReader::TakePlainLine(std::string_view Line) {
  // A line in the table's own layout holds neither 0x1A nor a CR but the one
  // before its line feed, which spares looking for them.
  if (LinesEnded_ == 0 || LineStarted_ || RefusedLine_) return false;
  if (!Line.empty() && Line.back() == kCR) Line.remove_suffix(1);
  if (!IsPlainLayoutLine(Line)) return false;
  DataLines_.push_back({std::string(Line), true, true});
  CountLine();
  return true;
}

bool TImageTableReader::TakeWholeLine(std::string_view Line) {
  // A data line that lies whole in the chunk is converted from there, not
  // copied first: long lines cost one pass less.
  if (LinesEnded_ == 0 || LineStarted_ || RefusedLine_) return false;
  if (!Line.empty() && Line.back() == kCR) Line.remove_suffix(1);
  if (Find(Line.data(), Line.size(), kCR)) return false;
  TakeDataLine(Line, true, nullptr);
  CountLine();
  return true;
}

// Owner, when given, holds Text and may give it up.
void TImageTableReader::TakeDataLine(std::string_view Text, bool LineFeed, std::string* Owner) {
  TDataLine Line;
  Line.LineFeed = LineFeed;
  if (IsPlainLayoutLine(Text)) {
    Line.AsRead = true;
    Line.Text = Owner ? std::move(*Owner) : std::string(Text);
  } else if (std::string Problem = ConvertDataLine(Text, Line.Text); !Problem.empty()) {
    RefusedLine_ = LinesEnded_ + 1;
    RefusedText_ = Text.substr(0, kRefusedTextKept);
    Problem_ = std::move(Problem);
    std::vector<TDataLine>().swap(DataLines_);
    return;
  }
  DataLines_.push_back(std::move(Line));
}

std::string TImageTableReader::BuildOutput() const {
  // Only the line feeds emitted here can be in the output (input line feeds
  // end lines, input CRs are dropped), so they are written as CR LF directly.
  constexpr std::string_view kIndent = "   ";
  const std::string Declaration = DeclarationOf(Style_);
  std::size_t Size = kMarkerText.size() + Declaration.size() + 3 * kCrLf.size();
  for (const TDataLine& Line : DataLines_)
    Size += (Line.AsRead ? kIndent.size() + Line.Text.size() - kLayoutPrefix : Line.Text.size()) + 2 + kCrLf.size();
  std::string Out;
  Out.reserve(Size);
  Out.append(kMarkerText).append(kCrLf).append(kCrLf).append(Declaration).append(kCrLf);
  for (std::size_t I = 0; I < DataLines_.size(); ++I) {
    const TDataLine& Line = DataLines_[I];
    if (Line.AsRead) {
      Out.append(kIndent).append(Line.Text, kLayoutPrefix);
    } else {
      Out.append(Line.Text);
    }
    Out.append(I + 1 < DataLines_.size() ? "," : "};");
    if (Line.LineFeed) Out.append(kCrLf);
  }
  return Out;
}

void TImageTableReader::EndInput() {
  // Text after the last line feed is a line of its own; nothing after it is not.
  if (LineStarted_) EndLine(false);
  Ended_ = true;
}

TTableResult TImageTableReader::Finish() {
  if (!Ended_) EndInput();
  TTableResult Result;
  Result.LinesFound = LinesEnded_;
  if (Marker_) {
    Result.Status = TTableStatus::AlreadyConverted;
  } else if (LinesEnded_ < kTableLines) {
    Result.Status = TTableStatus::TooShort;
  } else if (RefusedLine_) {
    Result.Status = TTableStatus::Refused;
    Result.RefusedLine = RefusedLine_;
    Result.RefusedText = std::move(RefusedText_);
    Result.Problem = std::move(Problem_);
  } else {
    Result.Status = TTableStatus::Converted;
    Result.Output = BuildOutput();
  }
  return Result;
}

TTableResult ConvertImageText(std::string_view Input, const TTableStyle& Style) {
  TImageTableReader Reader(Style);
  Reader.Feed(Input);
  return Reader.Finish();
}
