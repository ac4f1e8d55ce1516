#include "Reports.h"

#include "ImageConversion.h"

#include <algorithm>
#include <cstdint>

namespace {

// The length of the UTF-8 sequence at Text[At], or 0 when none is valid there.
std::size_t Utf8Length(std::string_view Text, std::size_t At, std::uint32_t& Code) {
  const auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
  const unsigned char Lead = Byte(At);
  if (Lead < 0x80) {
    Code = Lead;
    return 1;
  }
  std::size_t Length = Lead >= 0xF0 && Lead <= 0xF4 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC2 && Lead < 0xE0 ? 2 : 0;
  if (Lead >= 0xF5) Length = 0;
  if (Length == 0 || At + Length > Text.size()) return 0;
  Code = Lead & (0x7Fu >> Length);
  for (std::size_t I = 1; I < Length; ++I) {
    if ((Byte(At + I) & 0xC0) != 0x80) return 0;
    Code = (Code << 6) | (Byte(At + I) & 0x3Fu);
  }
  // Overlong forms, surrogates and code points past Unicode's end.
  const std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (Code < Least[Length] || (Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF) return 0;
  return Length;
}

bool IsControl(std::uint32_t Code) { return Code < 0x20 || (Code >= 0x7F && Code < 0xA0); }

// Characters that reorder text around them: a name could show as another.
bool IsDirectionControl(std::uint32_t Code) {
  return (Code >= 0x202A && Code <= 0x202E) || (Code >= 0x2066 && Code <= 0x2069) || Code == 0x200E || Code == 0x200F ||
         Code == 0x061C;
}

void AppendUtf8(std::string& Out, std::uint32_t Code) {
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

bool NeedsQuoting(std::string_view Name) {
  if (Name.empty()) return true;
  if (Name.front() == ' ' || Name.back() == ' ' || Name.front() == '\t' || Name.back() == '\t') return true;
  for (std::size_t At = 0; At < Name.size();) {
    std::uint32_t Code = 0;
    const std::size_t Length = Utf8Length(Name, At, Code);
    if (Length == 0 || IsControl(Code) || IsDirectionControl(Code)) return true;
    At += Length;
  }
  return false;
}

std::string Octal(unsigned char Byte) {
  std::string Text = "\\";
  Text += static_cast<char>('0' + (Byte >> 6));
  Text += static_cast<char>('0' + ((Byte >> 3) & 7));
  Text += static_cast<char>('0' + (Byte & 7));
  return Text;
}

std::string Escape(unsigned char Byte) {
  switch (Byte) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: return Octal(Byte);
  }
}

// A box names files whole, but a name of thousands of characters would push
// its button off the screen.
constexpr std::size_t kLongestNameInBox = 240;

}  // namespace

std::string QuoteForTerminal(const std::string& Name) {
  if (!NeedsQuoting(Name)) return Name;
  // Printable runs go in single quotes; every other byte as $'\ooo', so that
  // the whole can be pasted back into a shell and names the same file.
  std::string Out;
  bool InQuotes = false;
  const auto Open = [&] {
    if (!InQuotes) Out += '\'';
    InQuotes = true;
  };
  const auto Close = [&] {
    if (InQuotes) Out += '\'';
    InQuotes = false;
  };
  for (std::size_t At = 0; At < Name.size();) {
    std::uint32_t Code = 0;
    const std::size_t Length = Utf8Length(Name, At, Code);
    if (Length == 0 || IsControl(Code) || IsDirectionControl(Code)) {
      Close();
      Out += "$'";
      const std::size_t Count = Length == 0 ? 1 : Length;
      for (std::size_t I = 0; I < Count; ++I) Out += Escape(static_cast<unsigned char>(Name[At + I]));
      Out += '\'';
      At += Count;
    } else if (Name[At] == '\'') {
      Close();
      Out += "\\'";
      ++At;
    } else {
      Open();
      Out.append(Name, At, Length);
      At += Length;
    }
  }
  Close();
  return Out.empty() ? "''" : Out;
}

std::string QuoteForBox(const std::string& Name) {
  std::string Shown;
  std::size_t Characters = 0;
  for (std::size_t At = 0; At < Name.size();) {
    std::uint32_t Code = 0;
    const std::size_t Length = Utf8Length(Name, At, Code);
    if (Length == 0) {
      AppendUtf8(Shown, 0xFFFD);
      ++At;
    } else {
      // Control characters as the symbols made for showing them (U+2400 on).
      if (Code < 0x20) AppendUtf8(Shown, 0x2400 + Code);
      else if (Code == 0x7F) AppendUtf8(Shown, 0x2421);
      else if (IsControl(Code) || IsDirectionControl(Code)) AppendUtf8(Shown, 0xFFFD);
      else Shown.append(Name, At, Length);
      At += Length;
    }
    ++Characters;
  }
  if (Characters > kLongestNameInBox) {
    // Cut on character boundaries: keep the start and the end, where names differ.
    const auto CutAfter = [&Shown](std::size_t Count) {
      std::size_t At = 0;
      for (std::size_t Seen = 0; At < Shown.size() && Seen < Count; ++Seen) do
          ++At;
        while (At < Shown.size() && (static_cast<unsigned char>(Shown[At]) & 0xC0) == 0x80);
      return At;
    };
    const std::size_t Half = kLongestNameInBox / 2;
    Shown = Shown.substr(0, CutAfter(Half)) + "\u2026" + Shown.substr(CutAfter(Characters - Half));
  }
  return "\"" + Shown + "\"";
}

std::string FormatForBox(const EConversionError& Error) { return DescribeFailure(Error.Details(), QuoteForBox); }

std::string FormatReport(const EConversionError& Error, std::string (*Quote)(const std::string&)) {
  // The box's words: a report follows a place or stands in a list, so it starts in lower case.
  std::string Text = DescribeFailure(Error.Details(), Quote);
  if (!Text.empty() && Text[0] >= 'A' && Text[0] <= 'Z') Text[0] = static_cast<char>(Text[0] - 'A' + 'a');
  // A reason quotes text from the file (a refused line): one report stays one line.
  for (char& C : Text)
    if (C == '\n' || C == '\r') C = ' ';
  return Text;
}

std::string ReportOf(const std::string& File, TConversionOutcome Outcome, const EConversionError* Failure,
                     std::string (*Quote)(const std::string&), const std::string& Output, TTranslate Translate) {
  if (Failure) return FormatReport(*Failure, Quote);
  if (Outcome != coAlreadyConverted) return {};
  if (Output.empty()) return Fill(Translate("Box", "%1: %2 It was left as it is."), {Quote(File), kAlreadyConverted});
  return Fill(Translate("Box", "%1: %2 It was written to %3 as it is."),
              {Quote(File), kAlreadyConverted, Quote(Output)});
}

std::string TerminalLine(const std::string& File, std::size_t Line, TSeverity Severity, const std::string& Words) {
  // A standard stream has no file an editor could open: the program's name
  // leads, as it leads every line that is no file's.
  if (File.empty() || File == kStandardStream) return "asm2rom: " + Words;
  std::string Place = QuoteForTerminal(File);
  if (Line > 0) Place += ":" + std::to_string(Line);
  const char* Label = Severity == TSeverity::Error ? "error" : Severity == TSeverity::Warning ? "warning" : "note";
  return Place + ": " + Label + ": " + Words;
}

std::string TerminalReportOf(const std::string& File, TConversionOutcome Outcome, const EConversionError* Failure,
                             const std::string& Output) {
  const std::string Words = ReportOf(File, Outcome, Failure, QuoteForTerminal, Output);
  if (Words.empty()) return Words;
  if (!Failure) return TerminalLine(File, 0, TSeverity::Warning, Words);
  const EConversionError::TDetails& D = Failure->Details();
  // Standard output, and the scratch file that holds it back, have no name an editor could open.
  if (D.Step == TConversionStep::WriteStream || D.Step == TConversionStep::Hold)
    return TerminalLine({}, 0, TSeverity::Error, Words);
  const std::size_t Line = D.Problem == TConversionProblem::NotATable ? static_cast<std::size_t>(D.Count) : 0;
  return TerminalLine(D.FileName, Line, TSeverity::Error, Words);
}

std::string JoinForBox(const std::vector<std::string>& Reports, std::size_t Shown, TTranslate Translate) {
  std::string Text;
  for (std::size_t I = 0; I < Reports.size() && I < Shown; ++I) Text += (I ? "\n" : "") + Reports[I];
  if (Reports.size() > Shown) {
    const std::size_t More = Reports.size() - Shown;
    Text += "\n" + (More == 1 ? Translate("Box", "\u2026 and 1 more file.")
                              : Fill(Translate("Box", "\u2026 and %1 more files."), {std::to_string(More)}));
  }
  return Text;
}

std::string SizeAndOutcome(std::size_t Width, std::size_t Height, const std::string& Outcome, TTranslate Translate) {
  return Fill(Translate("Preview", "%1 by %2 pixels, %3"), {std::to_string(Width), std::to_string(Height), Outcome});
}

std::string DrawLineForTerminal(const TPictureRow& Top, const TPictureRow* Bottom, bool Blocks) {
  std::string Line;
  if (!Blocks) {
    for (std::size_t X = 0; X < Top.Width(); ++X) Line += !Top.Drawn() ? '?' : Top.Lit(X) ? '#' : '.';
    return Line += '\n';
  }
  static const TPictureRow kNone;
  const TPictureRow& Under = Bottom ? *Bottom : kNone;
  for (std::size_t X = 0; X < std::max(Top.Width(), Under.Width()); ++X) {
    const bool Unknown = (!Top.Drawn() && X < Top.Width()) || (!Under.Drawn() && X < Under.Width());
    const bool Upper = Top.Lit(X), Lower = Under.Lit(X);
    Line += Unknown ? "?" : Upper && Lower ? "\u2588" : Upper ? "\u2580" : Lower ? "\u2584" : " ";
  }
  while (!Line.empty() && Line.back() == ' ') Line.pop_back();
  return Line += '\n';
}

std::string DrawForTerminal(const TTablePicture& Picture, bool Blocks) {
  std::string Text;
  const std::vector<TPictureRow>& Rows = Picture.Rows;
  for (std::size_t Y = 0; Y < Rows.size(); Y += Blocks ? 2 : 1)
    Text += DrawLineForTerminal(Rows[Y], Blocks && Y + 1 < Rows.size() ? &Rows[Y + 1] : nullptr, Blocks);
  return Text;
}

TChooserPreview ChooserPreviewOf(const std::string& FileName, TTranslate Translate) {
  const std::string ReadLimit =
      Fill(Translate("Preview", "the %1 MiB a preview reads"), {std::to_string(kPreviewBytes >> 20)});
  TChooserPreview Preview{ReadTablePicture(FileName), {}, {}};
  TTablePicture& Picture = Preview.Picture;
  if (Picture.Outcome == TPictureOutcome::Refused && Picture.Failure && TableGoesOn(*Picture.Failure)) {
    TTableStyle Every;
    Every.All = true;
    TTablePicture Whole = ReadTablePicture(FileName, Every);
    // The box's own question, in the box's words.
    const std::string Question = Translate("Box", kConvertAllQuestion);
    if (Whole.Outcome == TPictureOutcome::Converts) {
      Picture = std::move(Whole);
      Preview.Outcome = Fill(Translate("Preview", "goes on past its eighth row: asks \"%1\""), {Question});
    } else if (Whole.Outcome == TPictureOutcome::Unsettled) {
      // Its rows go on past what a preview reads, so none are drawn; yet
      // confirming it asks all the same (the refusal would send the user to
      // --all for a question the chooser itself puts).
      Picture = std::move(Whole);
      Preview.Outcome =
          Fill(Translate("Preview", "goes on past its eighth row and %1: asks \"%2\""), {ReadLimit, Question});
    }
  }
  if (Preview.Outcome.empty()) {
    switch (Picture.Outcome) {
      case TPictureOutcome::Converts: Preview.Outcome = Translate("Preview", "converts"); break;
      case TPictureOutcome::AlreadyConverted: Preview.Outcome = Translate("Preview", "already converted"); break;
      case TPictureOutcome::Unsettled:
        Preview.Outcome = Fill(Translate("Preview", "longer than %1; converting it tells"), {ReadLimit});
        break;
      case TPictureOutcome::Refused:
        if (Picture.Failure) {
          const EConversionError::TDetails& D = Picture.Failure->Details();
          Preview.Outcome = "Cannot " + PhraseOf(D.Step, "it") + ": " + ReasonOf(D);
        }
        break;
    }
  }
  const bool Drawn =
      Picture.Outcome == TPictureOutcome::Converts || Picture.Outcome == TPictureOutcome::AlreadyConverted;
  Preview.Line =
      Drawn ? SizeAndOutcome(Picture.Width(), Picture.Height(), Preview.Outcome, Translate) : Preview.Outcome;
  return Preview;
}
