#include "Gui.h"

#include "ImageConversion.h"
#include "Reports.h"
#include "SysUtils.h"
#include "TablePicture.h"

#include <exception>
#include <string>
#include <vector>

TForm1* Form1 = nullptr;

namespace {

// Several tables at once, as one batch as the command line converts them:
// one box lists every file that was not converted; none when all were.
void ConvertSeveral(const std::vector<std::string>& Files) {
  std::vector<std::string> NotConverted;
  ConvertImageFiles(
      Files, TTableStyle(), [&](const std::string& File, TConversionOutcome Outcome, const EConversionError* Failure) {
        std::string Report = ReportOf(File, Outcome, Failure, QuoteForBox, {}, Translate);
        if (!Report.empty()) NotConverted.push_back(std::move(Report));
      });
  if (!NotConverted.empty())
    MessageDlg("\n" + JoinForBox(NotConverted, 15, Translate), mtError, TMsgDlgButtons() << mbOK, 0);
}

}  // namespace

TFilePreview PreviewTable(const std::string& FileName) {
  TChooserPreview Shown = ChooserPreviewOf(FileName, Translate);
  TFilePreview Preview;
  Preview.Width = Shown.Picture.Width();
  Preview.Height = Shown.Picture.Height();
  // Moved, not copied: a font's picture may hold a great many rows.
  Preview.Rows.reserve(Shown.Picture.Rows.size());
  for (TPictureRow& Row : Shown.Picture.Rows) Preview.Rows.push_back({std::move(Row.Bytes), std::move(Row.NotDrawn)});
  // The size stands apart, above the words, in the picture itself; screen
  // readers hear the line that describes the file everywhere else.
  Preview.Outcome = Shown.Outcome;
  Preview.Description = std::move(Shown.Line);
  return Preview;
}

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
  Publish("TForm1", {
                        Field("OpenDialog1", OpenDialog1),
                        Field("Timer1", Timer1),
                        Handler("FormCreate", &TForm1::FormCreate),
                        Handler("Timer1Timer", &TForm1::Timer1Timer),
                    });
}

void TForm1::FormCreate(TObject* /*Sender*/) {
  // The window has no part in the work; at x = 1800 it stands off any screen up to that wide.
  Form1->SetLeft(1800);
  try {
    const std::string Exe = Application->ExeName();
    const std::string Folder = Exe.substr(0, Exe.find_last_of(PathDelim) + 1);
    // Installed, the program lives where the user may not write (/usr/bin,
    // Program Files), and every file offered there would be refused.
    OpenDialog1->SetInitialDir(DirectoryIsWritable(Folder) ? Folder : GetHomePath());
    // What confirming would do, read without touching the file (shown where the chooser has room).
    OpenDialog1->SetDescribeFile([](const std::string& File) { return ChooserPreviewOf(File, Translate).Line; });
    OpenDialog1->SetPreviewFile(PreviewTable);
    const bool Chosen = OpenDialog1->Execute();
    if (Chosen && OpenDialog1->Files().size() > 1) {
      ConvertSeveral(OpenDialog1->Files());
    } else if (Chosen) {
      try {
        try {
          if (ConvertImageFile(OpenDialog1->FileName()) == coAlreadyConverted)
            MessageDlg("\n" + std::string(kAlreadyConverted), mtError, TMsgDlgButtons() << mbOK, 0);
        } catch (const EConversionError& Error) {
          // A table that goes on past its eighth row: its author may want every
          // row; anything but a Yes leaves the file as it is.
          if (!TableGoesOn(Error)) throw;
          TTableStyle Style;
          Style.All = true;
          if (MessageDlg("\n" + FormatForBox(Error) + "\n\n" + Translate("Box", kConvertAllQuestion), mtConfirmation,
                         TMsgDlgButtons() << mbYes << mbNo, 0, mbNo) == mrYes)
            ConvertImageFile(OpenDialog1->FileName(), Style);
        }
      } catch (const EConversionError& Error) {
        // It names the file, the reason and what became of the file.
        MessageDlg("\n" + FormatForBox(Error), mtError, TMsgDlgButtons() << mbOK, 0);
      }
    }
  } catch (...) {
    // Whatever went wrong is reported by the form's creation; without the
    // timer the window, which no one is meant to use, would never close.
    Timer1->SetEnabled(true);
    throw;
  }
  Timer1->SetEnabled(true);
}

void TForm1::Timer1Timer(TObject* /*Sender*/) { Close(); }
