/*
 * Turns the settings of a file chooser or message box into a request, has the backend show it, and
 * hands back the answer. TOpenDialog gathers its settings from stored properties or setters;
 * Execute copies them into a request and keeps the files confirmed. MessageDlg builds its buttons
 * from a fixed table and returns the backend's result.
 */
#include "Dialogs.h"

#include "Backend.h"
#include "SysUtils.h"

namespace {

// "Text|*.txt|All|*.*" into its pairs; a trailing description without patterns is dropped.
std::vector<std::pair<std::string, std::string>> SplitFilter(const std::string& Filter) {
  std::vector<std::string> Parts;
  std::size_t Start = 0;
  // A trailing '|' leaves Start equal to the size, which <= still lets in, so an empty last part
  // is kept: "Text|" gives "Text" and "". An empty filter gives no parts.
  while (Start <= Filter.size() && !Filter.empty()) {
    const std::size_t Bar = Filter.find('|', Start);
    Parts.push_back(Filter.substr(Start, Bar == std::string::npos ? std::string::npos : Bar - Start));
    if (Bar == std::string::npos) break;
    Start = Bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> Pairs;
  // With the three parts of "Text|*.txt|All", I = 0 makes a pair and I = 2 ends the loop, since 3
  // < 3 fails.
  for (std::size_t I = 0; I + 1 < Parts.size(); I += 2) Pairs.emplace_back(Parts[I], Parts[I + 1]);
  return Pairs;
}

std::string TitleOf(TMsgDlgType Type) {
  switch (Type) {
    case mtWarning: return Translate("Dialogs", "Warning");
    case mtError: return Translate("Dialogs", "Error");
    case mtInformation: return Translate("Dialogs", "Information");
    case mtConfirmation: return Translate("Dialogs", "Confirm");
    case mtCustom: break;
  }
  return "";
}

vcl::backend::TIcon IconOf(TMsgDlgType Type) {
  switch (Type) {
    case mtWarning: return vcl::backend::TIcon::Warning;
    case mtError: return vcl::backend::TIcon::Error;
    case mtInformation: return vcl::backend::TIcon::Information;
    case mtConfirmation: return vcl::backend::TIcon::Question;
    case mtCustom: break;
  }
  return vcl::backend::TIcon::None;
}

}  // namespace

void TOpenDialog::ReadProperty(const TDfmProperty& P, const TReader& Reader) {
  const std::string& N = P.Name;
  if (N == "Title") Title_ = Reader.String(P);
  else if (N == "Filter") Filter_ = Reader.String(P);
  else if (N == "FilterIndex") FilterIndex_ = static_cast<int>(Reader.Integer(P, 0, 1000));
  else if (N == "InitialDir") InitialDir_ = Reader.String(P);
  else if (N == "FileName") FileName_ = Reader.String(P);
  else if (N == "DefaultExt") DefaultExt_ = Reader.String(P);
  else if (N == "Options")
    Options_ = Reader.EnumSet<TOpenOption>(P, {{"ofReadOnly", ofReadOnly},
                                               {"ofHideReadOnly", ofHideReadOnly},
                                               {"ofPathMustExist", ofPathMustExist},
                                               {"ofFileMustExist", ofFileMustExist},
                                               {"ofEnableSizing", ofEnableSizing},
                                               {"ofAllowMultiSelect", ofAllowMultiSelect}});
  else TComponent::ReadProperty(P, Reader);
}

bool TOpenDialog::Execute() {
  vcl::backend::TOpenDialogRequest Request;
  Request.Title = Title_;
  Request.InitialDir = InitialDir_;
  Request.FileName = FileName_;
  Request.DefaultExt = DefaultExt_;
  Request.Filters = SplitFilter(Filter_);
  // FilterIndex_ counts from 1 and the request from 0, so 3 becomes 2; zero or a negative value
  // selects the first filter.
  Request.FilterIndex = FilterIndex_ > 0 ? FilterIndex_ - 1 : 0;
  Request.FileMustExist = Options_.Contains(ofFileMustExist);
  // A file that must exist implies a folder that exists, so ofFileMustExist alone sets both.
  Request.PathMustExist = Options_.Contains(ofPathMustExist) || Request.FileMustExist;
  Request.EnableSizing = Options_.Contains(ofEnableSizing);
  Request.AllowMultiSelect = Options_.Contains(ofAllowMultiSelect);
  Request.DescribeFile = DescribeFile_;
  Request.PreviewFile = PreviewFile_;
  std::vector<std::string> Chosen;
  // Cancelling returns before FileName_ and Files_ change, so they keep an earlier choice. An
  // empty list counts as cancelling, which makes front() below valid.
  if (!vcl::backend::RunOpenDialog(Request, Chosen) || Chosen.empty()) return false;
  if (!Request.AllowMultiSelect) Chosen.resize(1);
  FileName_ = Chosen.front();
  // Comes after FileName_ has copied the first name, because the move gives up the contents of
  // Chosen.
  Files_ = std::move(Chosen);
  return true;
}

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) {
  // If the set holds neither mbYes nor mbOK, no button matches this default and the request keeps
  // its initial one.
  return MessageDlg(Msg, DlgType, Buttons, HelpCtx, Buttons.Contains(mbYes) ? mbYes : mbOK);
}

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int /*HelpCtx*/,
               TMsgDlgBtn DefaultButton) {
  // The table's order is the order of the buttons in the box, since a TSet does not remember how
  // its members were listed.
  static const struct {
    TMsgDlgBtn Button;
    TModalResult Result;
  } kButtons[] = {{mbYes, mrYes},     {mbNo, mrNo},       {mbOK, mrOk},        {mbCancel, mrCancel},
                  {mbAbort, mrAbort}, {mbRetry, mrRetry}, {mbIgnore, mrIgnore}};
  // Written out for the catalogs, which find texts in calls of Translate.
  const auto Caption = [](TMsgDlgBtn Button) {
    switch (Button) {
      case mbYes: return Translate("Dialogs", "&Yes");
      case mbNo: return Translate("Dialogs", "&No");
      case mbOK: return Translate("Dialogs", "OK");
      case mbCancel: return Translate("Dialogs", "Cancel");
      case mbAbort: return Translate("Dialogs", "&Abort");
      case mbRetry: return Translate("Dialogs", "&Retry");
      case mbIgnore: return Translate("Dialogs", "&Ignore");
    }
    return std::string();
  };
  vcl::backend::TMessageBoxRequest Box;
  Box.Title = TitleOf(DlgType);
  Box.Text = Msg;
  Box.Icon = IconOf(DlgType);
  for (const auto& Known : kButtons) {
    if (!Buttons.Contains(Known.Button)) continue;
    // Esc answers Cancel where there is one, else No (a question's safe
    // answer), else a lone button.
    if (Known.Button == mbCancel || (Known.Button == mbNo && !Buttons.Contains(mbCancel)))
      Box.EscapeButton = static_cast<int>(Box.Buttons.size());
    // The size before push_back is the index this button is about to get. With Yes, No and Cancel
    // and mbNo as default, DefaultButton becomes 1 and EscapeButton 2.
    if (Known.Button == DefaultButton) Box.DefaultButton = static_cast<int>(Box.Buttons.size());
    Box.Buttons.push_back({Caption(Known.Button), Known.Result});
  }
  // An empty set still gets one button, so that the box can be answered.
  if (Box.Buttons.empty()) Box.Buttons.push_back({Translate("Dialogs", "OK"), mrOk});
  if (Box.Buttons.size() == 1) Box.EscapeButton = 0;
  return vcl::backend::RunMessageBox(Box);
}
