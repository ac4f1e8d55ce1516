#pragma once

#include "FolderParts.h"

#include <string_view>

struct UCollator;

namespace vcl::backend::listing {

// The locale's collation as QCollator has it (numeric, case-insensitive; in
// the C locale case-folded code points), but
// with keys written into our own arena: a key object per row would cost more
// than the row. The locale is QLocale().collation() when it is made, as QCollator's.
class TCollation {
public:
  TCollation();
  ~TCollation();
  TCollation(const TCollation&) = delete;
  TCollation& operator=(const TCollation&) = delete;

  // Appends Name's zero-terminated key to Arena.
  void AppendKey(std::string_view Name, TPod<char>& Arena);

private:
  UCollator* Collator_ = nullptr;
};

}  // namespace vcl::backend::listing
