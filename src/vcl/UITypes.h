#pragma once

// What a modal box or dialog answers: the button the user pressed. The
// numbers are those of the Windows API's IDOK ... IDNO, so that its message
// box answers in them directly.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };
