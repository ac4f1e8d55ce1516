#pragma once

#include "Classes.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"

class TForm1 : public TForm {
public:  // published: the stored settings refer to these by name
  TOpenDialog* OpenDialog1 = nullptr;
  TTimer* Timer1 = nullptr;
  void FormCreate(TObject* Sender);
  void Timer1Timer(TObject* Sender);

  explicit TForm1(TComponent* Owner);
};

extern TForm1* Form1;

// The chooser's preview of a table file: its picture and what converting it
// would do, read as ReadTablePicture reads (nothing written or locked, at
// most kPreviewBytes). Throws nothing but std::bad_alloc's kin.
TFilePreview PreviewTable(const std::string& FileName);
