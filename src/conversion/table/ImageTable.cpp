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
constexpr std::string_view kBlockMarkerText = kBlockMarkerLine.substr(0, kBlockMarkerLine.size() - 1);
// Enough of the first line to tell either marker line, with a mark before it
// and one character after it, from anything else.
constexpr std::size_t kFirstLineKept = kByteOrderMark.size() + kBlockMarkerText.size() + 1;
static_assert(kBlockMarkerText.size() >= kMarkerText.size());

// Text, once a byte-order mark is gone, is Marker with at most blanks after it.
bool IsMarker(std::string_view Text, std::string_view Marker) {
  if (Text.substr(0, Marker.size()) != Marker) return false;
  Text.remove_prefix(Marker.size());
  return std::all_of(Text.begin(), Text.end(), [](char Byte) { return Byte == ' ' || Byte == '\t'; });
}

// Text, the start of a first line, may still become Marker with blanks after it.
bool MayBeMarker(std::string_view Text, std::string_view Marker) {
  const std::size_t Compared = std::min(Text.size(), Marker.size());
  return Text.substr(0, Compared) == Marker.substr(0, Compared) && IsMarker(Text.substr(Compared), {});
}

// The elements of a row's C: its commas outside parentheses, character
// constants and comments, and one.
std::size_t ElementsOf(std::string_view C) {
  std::size_t Commas = 0, Depth = 0;
  for (std::size_t I = 0; I < C.size(); ++I) {
    const char Byte = C[I];
    if (Byte == '\'') {
      for (++I; I < C.size() && C[I] != '\''; ++I)
        if (C[I] == '\\') ++I;
    } else if (Byte == '/' && I + 1 < C.size() && C[I + 1] == '*') {
      const std::size_t End = C.find("*/", I + 2);
      I = End == std::string_view::npos ? C.size() : End + 1;
    } else if (Byte == '(') {
      ++Depth;
    } else if (Byte == ')') {
      Depth -= Depth > 0 ? 1 : 0;
    } else if (Byte == ',' && Depth == 0) {
      ++Commas;
    }
  }
  return Commas + 1;
}

bool IsBlank(char Byte) { return Byte == ' ' || Byte == '\t'; }

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kIndent = "   ";

const char* Find(const char* Begin, std::size_t Size, char Byte) {
  return static_cast<const char*>(std::memchr(Begin, Byte, Size));
}

}  // namespace

bool TImageTableReader::Feed(std::string_view Chunk) {
  // memchr per delimiter keeps megabyte lines at memory speed.
  while (!Ended_ && !Chunk.empty()) {
    const char* LineFeed = Find(Chunk.data(), Chunk.size(), kLF);
    const std::size_t Span = LineFeed ? static_cast<std::size_t>(LineFeed - Chunk.data()) : Chunk.size();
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
    const std::size_t Keep = CR ? static_cast<std::size_t>(CR - Bytes.data()) : Bytes.size();
    this->Keep(Bytes.data(), Keep);
    Bytes.remove_prefix(CR ? Keep + 1 : Keep);
  }
}

void TImageTableReader::Keep(const char* Bytes, std::size_t Size) {
  LineStarted_ = LineStarted_ || Size > 0;
  if (LinesEnded_ > 0) {
    if (AfterTable()) {
      WatchLineAfterTable(Bytes, Size);
    } else if (!RefusedLine_) {
      // Past a refused line only the line count matters.
      Current_.append(Bytes, Size);
    }
    return;
  }
  const std::size_t Room = kFirstLineKept - std::min(kFirstLineKept, Current_.size());
  const std::size_t Taken = std::min(Room, Size);
  Current_.append(Bytes, Taken);
  for (std::size_t I = Taken; I < Size && !FirstLineTailNotBlank_; ++I) FirstLineTailNotBlank_ = !IsBlank(Bytes[I]);
}

void TImageTableReader::WatchLineAfterTable(const char* Bytes, std::size_t Size) {
  // Only enough of the line to show it is kept, and only enough after its
  // leading blanks to tell a comment or END from anything else.
  constexpr std::size_t kLeadKept = 4;
  Current_.append(Bytes, std::min(Size, kRefusedTextKept - std::min(kRefusedTextKept, Current_.size())));
  for (std::size_t I = 0; I < Size && AfterTableLead_.size() < kLeadKept; ++I)
    if (!AfterTableLead_.empty() || !IsBlank(Bytes[I])) AfterTableLead_ += Bytes[I];
  const std::string_view Lead = AfterTableLead_;
  // A comment, or what may yet be END, waits for its line's end.
  if (Lead.empty() || Lead[0] == ';') return;
  if (Lead.size() < kLeadKept) {
    bool EndSoFar = true;
    for (std::size_t I = 0; I < Lead.size(); ++I) EndSoFar = EndSoFar && static_cast<char>(Lead[I] | 0x20) == "end"[I];
    if (EndSoFar) return;
  }
  // Settled as soon as what the refusal shows of the line is in.
  if (Current_.size() == kRefusedTextKept && KindAfterTable(Lead) == TLineKind::Row) TakeLineAfterTable(Lead);
}

void TImageTableReader::TakeLineAfterTable(std::string_view Text) {
  switch (KindAfterTable(Text)) {
    case TLineKind::End: Ended_ = true; break;
    case TLineKind::Row:
      Refuse(LinesEnded_ + 1, Current_.empty() ? Text : std::string_view(Current_), std::string(kTableGoesOn));
      Ended_ = true;
      break;
    default: break;
  }
}

void TImageTableReader::Refuse(std::size_t Line, std::string_view Text, std::string Problem) {
  RefusedLine_ = Line;
  RefusedText_ = Text.substr(0, kRefusedTextKept);
  Problem_ = std::move(Problem);
  std::string().swap(Out_);
  std::string().swap(Pending_);
}

bool TImageTableReader::FirstLineIsMarker() const {
  if (FirstLineTailNotBlank_) return false;
  std::string_view Text = Current_;
  if (Text.substr(0, kByteOrderMark.size()) == kByteOrderMark) Text.remove_prefix(kByteOrderMark.size());
  return IsMarker(Text, kMarkerText) || IsMarker(Text, kBlockMarkerText);
}

bool TImageTableReader::MayBeConverted() const {
  if (LinesEnded_ > 0 || Ended_) return Marker_;
  if (FirstLineTailNotBlank_) return false;
  std::string_view Text = Current_;
  if (Text.size() < kByteOrderMark.size() && kByteOrderMark.substr(0, Text.size()) == Text) return true;
  if (Text.substr(0, kByteOrderMark.size()) == kByteOrderMark) Text.remove_prefix(kByteOrderMark.size());
  return MayBeMarker(Text, kMarkerText) || MayBeMarker(Text, kBlockMarkerText);
}

void TImageTableReader::EndLine(bool LineFeed) {
  if (LinesEnded_ == 0) {
    Marker_ = LineFeed && FirstLineIsMarker();
    if (Marker_) Ended_ = true;
    else StartOutput();
  } else if (AfterTable()) {
    if (!Ended_) TakeLineAfterTable(AfterTableLead_);
  } else if (!RefusedLine_) {
    TakeDataLine(Current_, LineFeed);
  }
  CountLine();
}

void TImageTableReader::CountLine() {
  ++LinesEnded_;
  Current_.clear();
  AfterTableLead_.clear();
  LineStarted_ = false;
  // A refused table is only counted, up to what tells a short file.
  if (RefusedLine_ && (Style_.All || LinesEnded_ >= kTableLines)) Ended_ = true;
}

bool TImageTableReader::TakePlainLine(std::string_view Line) {
  // A line in the table's own layout holds neither 0x1A nor a CR but the one
  // before its line feed, which spares looking for them.
  if (LinesEnded_ == 0 || LineStarted_ || RefusedLine_ || AfterTable()) return false;
  if (!Line.empty() && Line.back() == kCR) Line.remove_suffix(1);
  if (!IsPlainLayoutLine(Line)) return false;
  StartRow();
  Elements_ += ElementsOf(Line.substr(kLayoutPrefix));
  Out_.append(kIndent).append(Line.substr(kLayoutPrefix));
  RowLineFeed_ = true;
  ++Rows_;
  CountLine();
  return true;
}

bool TImageTableReader::TakeWholeLine(std::string_view Line) {
  // A data line that lies whole in the chunk is converted from there, not
  // copied first: long lines cost one pass less.
  if (LinesEnded_ == 0 || LineStarted_ || RefusedLine_) return false;
  if (!Line.empty() && Line.back() == kCR) Line.remove_suffix(1);
  if (Find(Line.data(), Line.size(), kCR)) return false;
  if (AfterTable()) {
    Current_.assign(Line.substr(0, kRefusedTextKept));
    TakeLineAfterTable(Line);
  } else {
    TakeDataLine(Line, true, false);  // TakePlainLine looked at it
  }
  CountLine();
  return true;
}

// MayBePlain false: IsPlainLayoutLine has said no already.
void TImageTableReader::TakeDataLine(std::string_view Text, bool LineFeed, bool MayBePlain) {
  TLineNames Names;
  std::string Problem;
  TLineKind Kind = TLineKind::Row;
  // A line in the table's own layout is copied once, straight into the output.
  const bool AsRead = MayBePlain && IsPlainLayoutLine(Text);
  Line_.clear();
  if (!AsRead) Kind = ConvertOtherLine(Text, Line_, Problem, &Names);
  const std::size_t Number = LinesEnded_ + 1;
  if (Kind == TLineKind::Refused) {
    Refuse(Number, Text, std::move(Problem));
    return;
  }
  if (Kind == TLineKind::End) {
    // gpasm reads nothing after END.
    EndsEarly_ = !Style_.All && Rows_ < kTableRows;
    if (EndsEarly_)
      Refuse(Number, Text,
             "END ends the table after " + std::to_string(Rows_) +
                 " of its eight rows; give it eight rows, or convert the rows it has with --all (-a)");
    Ended_ = true;
    return;
  }
  CheckNames(Names, Text);
  if (RefusedLine_) return;
  if (Kind != TLineKind::Row) {
    Pending_.append(Line_);
    if (LineFeed) Pending_.append(kCrLf);
    return;
  }
  StartRow();
  if (!Names.Used.empty() && !SymbolRowLine_) {
    SymbolRowLine_ = Number;
    SymbolRowAt_ = Given_ + Out_.size();
  }
  const std::string_view Values = AsRead ? Text.substr(kLayoutPrefix) : std::string_view(Line_);
  Elements_ += ElementsOf(Values);
  if (AsRead) Out_.append(kIndent);
  Out_.append(Values);
  RowLineFeed_ = LineFeed;
  ++Rows_;
}

void TImageTableReader::CheckNames(const TLineNames& Names, std::string_view Text) {
  const std::size_t Number = LinesEnded_ + 1;
  const auto LabelUsed = [this, Number, Text](const std::string& Label, std::size_t Where) {
    Refuse(Where, Where == Number ? Text : std::string_view(),
           Shown(Label, Label.size()) +
               " is a label of this table: to the assembler its address, which the C array does not have; "
               "write the value");
  };
  for (const std::string& Name : Names.Used) {
    if (Labels_.count(Name)) return LabelUsed(Name, Number);
    FirstUse_.emplace(Name, Number);
  }
  if (Names.Label.empty()) return;
  if (const auto Used = FirstUse_.find(Names.Label); Used != FirstUse_.end())
    return LabelUsed(Names.Label, Used->second);
  Labels_.emplace(Names.Label, Number);
}

void TImageTableReader::StartOutput() {
  // Only the line feeds emitted here can be in the output (input line feeds
  // end lines, input CRs are dropped), so they are written as CR LF directly.
  const std::string_view Marker = Style_.C89 ? kBlockMarkerText : kMarkerText;
  Out_.append(Marker).append(kCrLf).append(kCrLf).append(DeclarationOf(Style_)).append(kCrLf);
  RowsAt_ = Out_.size();
}

void TImageTableReader::StartRow() {
  // The row before is not the last: its "," and line end, then the lines
  // without values between the two.
  if (Rows_ > 0) {
    Out_ += ',';
    if (RowLineFeed_) Out_.append(kCrLf);
  }
  Out_.append(Pending_);
  Pending_.clear();
}

void TImageTableReader::EndInput() {
  // Text after the last line feed is a line of its own; nothing after it is not.
  if (LineStarted_) EndLine(false);
  Ended_ = true;
}

TTableResult TImageTableReader::Finish() {
  if (!Ended_) EndInput();
  TTableResult Result;
  // A line after the table refused before its end counts too.
  Result.LinesFound = LinesEnded_ + (LineStarted_ ? 1 : 0);
  Result.RowsFound = Rows_;
  if (Marker_) {
    Result.Status = TTableStatus::AlreadyConverted;
  } else if (!Style_.All && LinesEnded_ < kTableLines && !EndsEarly_) {
    Result.Status = TTableStatus::TooShort;
  } else if (RefusedLine_) {
    Result.Status = TTableStatus::Refused;
    Result.RefusedLine = RefusedLine_;
    Result.RefusedText = std::move(RefusedText_);
    Result.Problem = std::move(Problem_);
  } else if (Rows_ == 0 || (!Style_.All && Rows_ < kTableRows)) {
    Result.Status = TTableStatus::TooFewRows;
    Result.Problem = "it holds " + std::to_string(Rows_) + (Rows_ == 1 ? " row" : " rows") +
                     " (lines with values), but a table needs " + (Style_.All ? "at least one" : "eight");
    if (!Style_.All && Rows_ > 0) Result.Problem += "; give it eight rows, or convert the rows it has with --all (-a)";
  } else {
    Result.Status = TTableStatus::Converted;
    // The last row ends the declaration; lines without values after it are not the table's.
    Out_.append("};");
    if (RowLineFeed_) Out_.append(kCrLf);
    Result.Output = std::move(Out_);
    Result.RowsAt = RowsAt_;
    Result.Elements = Elements_;
    Result.SymbolRowAt = SymbolRowAt_;
    Result.SymbolRowLine = SymbolRowLine_;
  }
  Out_.clear();
  Pending_.clear();
  return Result;
}

TTableResult ConvertImageText(std::string_view Input, const TTableStyle& Style) {
  TImageTableReader Reader(Style);
  Reader.Feed(Input);
  return Reader.Finish();
}
