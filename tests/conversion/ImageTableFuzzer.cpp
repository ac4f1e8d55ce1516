// libFuzzer target for the byte rules: whatever the input, the conversion
// must not crash, and anything it writes must be a well-formed converted file.

#include "ImageTable.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {
void Check(bool Condition) {
  if (!Condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  const TTableResult Result = ConvertImageText(Input);
  Check(Result.LinesFound <= kTableLines);
  if (Result.Status != TTableStatus::Converted) {
    Check(Result.Output.empty());
    return 0;
  }
  const std::string& Out = Result.Output;
  Check(Out.rfind("//Pelvorin made by Nusk\r\n", 0) == 0);
  for (std::size_t I = 0; I < Out.size(); ++I) {
    if (Out[I] == '\r') Check(I + 1 < Out.size() && Out[I + 1] == '\n');
    if (Out[I] == '\n') Check(I > 0 && Out[I - 1] == '\r');
  }
  Check(ConvertImageText(Out).Status == TTableStatus::AlreadyConverted);
  return 0;
}
