// The library another user renames over the desktop part's temporary copy.
// Loaded in its place, it leaves a mark (SHIM_INTRUDED names the file) and
// the run goes on, as an attacker's code would.
#include <cstdio>
#include <cstdlib>

namespace {
struct TMark {
  TMark() {
    if (const char* Path = std::getenv("SHIM_INTRUDED"))
      if (std::FILE* Mark = std::fopen(Path, "w")) std::fclose(Mark);
  }
} Mark;
}  // namespace
