/*
 * Compares two readings of a file by device, identity, size and modification time, and words two
 * failures: one for when the original is still in place, the other for when new content has taken
 * its name and only its durability is in doubt.
 */
#include "ImageConversion.h"
#include "SafeFile.h"

// What every platform's SafeFile shares: the identity check and the messages.

namespace {
std::string Quoted(const std::string& FileName) { return "\"" + FileName + "\""; }
}  // namespace

bool SameFile(const TFileSnapshot& A, const TFileSnapshot& B) {
  return A.Device == B.Device && A.Identity == B.Identity && A.Size == B.Size && A.ModifiedNs == B.ModifiedNs;
}

void ThrowUnchanged(const std::string& Action, const std::string& FileName,
                    const std::string& Reason) {
  throw EConversionError("Cannot " + Action + " " + Quoted(FileName) + ": " + Reason +
                         ".\nThe file was left untouched.");
}

void ThrowReplacedNotFlushed(const std::string& FileName, const std::string& Reason) {
  throw EConversionError("The content of " + Quoted(FileName) +
                         " was replaced, but it may not be on disk yet: " + Reason + ".");
}
