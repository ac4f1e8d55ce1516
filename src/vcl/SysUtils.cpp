#include "SysUtils.h"

#include "Backend.h"

std::string GetHomePath() { return vcl::backend::HomeFolder(); }

bool DirectoryIsWritable(const std::string& Folder) { return vcl::backend::FolderIsWritable(Folder); }
