/*
 * Words and throws conversion failures, telling a file left untouched from one already replaced.
 */
#include "ImageConversion.h"
#include "SafeFile.h"

namespace {
std::string Quoted(const std::string& FileName) { return "\"" + FileName + "\""; }
}  // namespace

// Action follows "Cannot", so it is a bare verb such as "convert"; Reason comes without its full
// stop, added here.
void ThrowUnchanged(const std::string& Action, const std::string& FileName,
                    const std::string& Reason) {
  throw EConversionError("Cannot " + Action + " " + Quoted(FileName) + ": " + Reason +
                         ".\nThe file was left untouched.");
}

void ThrowReplacedNotFlushed(const std::string& FileName, const std::string& Reason) {
  throw EConversionError("The content of " + Quoted(FileName) +
                         " was replaced, but it may not be on disk yet: " + Reason + ".");
}
