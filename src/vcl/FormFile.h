#pragma once

// The text form of a form's stored settings:
//
//   object Form1: TForm1
//     Left = 330
//     Caption = 'Form1'
//     Font.Style = []
//     object OpenDialog1: TOpenDialog
//       Options = [ofHideReadOnly, ofFileMustExist]
//     end
//   end

#include <string>
#include <string_view>
#include <vector>

struct TDfmValue {
  enum class TKind { Integer, String, Identifier, Set };
  TKind Kind = TKind::Integer;
  long long Integer = 0;
  std::string Text;                // the string or the identifier
  std::vector<std::string> Items;  // the set's members
};

class TDfmProperty {
public:
  std::string Name;  // may be dotted: Font.Height
  TDfmValue Value;
  int Line = 0;
};

struct TDfmObject {
  std::string Name;
  std::string ClassName;
  std::vector<TDfmProperty> Properties;
  std::vector<TDfmObject> Children;
  int Line = 0;
};

// Parses stored settings; throws Exception naming Source, the line and what is wrong.
TDfmObject ParseFormFile(std::string_view Text, const std::string& Source);
