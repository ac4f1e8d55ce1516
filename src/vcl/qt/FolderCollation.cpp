#include "FolderCollation.h"

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QString>

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdint>

namespace vcl::backend::listing {

TCollation::TCollation() {
  // QCollator takes the locale LC_COLLATE names, which need not be LANG's
  // (LC_COLLATE=C beside LANG=en_US.UTF-8 is common).
  const QLocale Collation = QLocale().collation();
  // QCollator opens no ICU collator in the C locale: it compares case-folded
  // code points, with no numeric order. That order is kept, and ICU's
  // collation code and data are then never touched.
  if (Collation.language() == QLocale::C) return;
  UErrorCode Status = U_ZERO_ERROR;
  const QByteArray Locale = Collation.name().toLatin1();
  Collator_ = ucol_open(Locale.constData(), &Status);
  if (U_FAILURE(Status)) {
    Status = U_ZERO_ERROR;
    Collator_ = ucol_open("", &Status);
  }
  if (!Collator_) return;
  ucol_setAttribute(Collator_, UCOL_NORMALIZATION_MODE, UCOL_ON, &Status);
  ucol_setAttribute(Collator_, UCOL_STRENGTH, UCOL_SECONDARY, &Status);
  ucol_setAttribute(Collator_, UCOL_NUMERIC_COLLATION, UCOL_ON, &Status);
}

TCollation::~TCollation() {
  if (Collator_) ucol_close(Collator_);
}

void TCollation::AppendKey(std::string_view Name, TPod<char>& Arena) {
  const QString Text = QFile::decodeName(QByteArray(Name.data(), static_cast<qsizetype>(Name.size())));
  const auto* Chars = reinterpret_cast<const UChar*>(Text.utf16());
  const size_t Start = Arena.size();
  if (!Collator_) {
    // QCollator compares UTF-16 code units there (a surrogate before U+E000),
    // so each unit is written as one byte below 0x80, else as three, in an
    // order-keeping form with no zero byte (a name holds no NUL).
    for (const QChar Char : Text.toCaseFolded()) {
      const char16_t Unit = Char.unicode();
      if (Unit < 0x80) {
        Arena.push_back(static_cast<char>(Unit));
      } else {
        Arena.push_back(static_cast<char>(0x80 + (Unit >> 10)));
        Arena.push_back(static_cast<char>(1 + ((Unit >> 5) & 0x1F)));
        Arena.push_back(static_cast<char>(1 + (Unit & 0x1F)));
      }
    }
    Arena.push_back('\0');
    return;
  }
  Arena.resize(Start + 64);
  int32_t Needed = ucol_getSortKey(Collator_, Chars, static_cast<int32_t>(Text.size()),
                                   reinterpret_cast<uint8_t*>(Arena.data() + Start), 64);
  if (Needed > 64) {
    Arena.resize(Start + static_cast<size_t>(Needed));
    Needed = ucol_getSortKey(Collator_, Chars, static_cast<int32_t>(Text.size()),
                             reinterpret_cast<uint8_t*>(Arena.data() + Start), Needed);
  }
  Arena.resize(Start + static_cast<size_t>(std::max(Needed, 1)));
  Arena.back() = '\0';
}

}  // namespace vcl::backend::listing
