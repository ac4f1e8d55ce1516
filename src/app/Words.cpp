/*
 * Puts values into message texts: a count for each "%n", arguments for "%1" to "%9".
 */
#include "Words.h"

#include <cstddef>
#include <string>

std::string InEnglish(const char* /*Context*/, const char* Text, const char* /*Disambiguation*/, int Count) {
  std::string Out = Text;
  if (Count < 0) return Out;
  const std::string Number = std::to_string(Count);
  for (std::size_t At = Out.find("%n"); At != std::string::npos; At = Out.find("%n", At + Number.size()))
    Out.replace(At, 2, Number);
  return Out;
}

std::string Fill(std::string_view Text, std::initializer_list<std::string_view> Args) {
  std::string Out;
  Out.reserve(Text.size());
  for (std::size_t At = 0; At < Text.size(); ++At) {
    // "%0" gives -1, which wraps to a huge index, and a final "%" gets Args.size(); both fail the
    // range test below, so they are copied as plain text.
    const std::size_t Number = At + 1 < Text.size() ? static_cast<std::size_t>(Text[At + 1] - '1') : Args.size();
    // A value is never read again for markers: a name may hold "%2".
    if (Text[At] == '%' && Number < Args.size()) {
      Out += Args.begin()[Number];
      ++At;
    } else {
      Out += Text[At];
    }
  }
  return Out;
}
