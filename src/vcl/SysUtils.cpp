#include "SysUtils.h"

#include "Backend.h"

#include <cstddef>
#include <string>

std::string GetHomePath() { return vcl::backend::HomeFolder(); }

std::string Translate(const char* Context, const char* Text, const char* Disambiguation, int Count) {
  std::string Out = vcl::backend::TranslateText(Context, Text, Disambiguation, Count);
  if (Count < 0) return Out;
  // Where the backend has no catalog, the text as written still says how many.
  const std::string Number = std::to_string(Count);
  for (std::size_t At = Out.find("%n"); At != std::string::npos; At = Out.find("%n", At + Number.size()))
    Out.replace(At, 2, Number);
  return Out;
}

bool DirectoryIsWritable(const std::string& Folder) { return vcl::backend::FolderIsWritable(Folder); }
