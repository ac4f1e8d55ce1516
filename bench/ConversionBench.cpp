// Throughput of the byte rules, and the cost of a whole file conversion with
// and without a huge tail after the ninth line (which must never be read),
// beside the floor that any durable replace of the file costs.

#include "ImageConversion.h"
#include "ImageTable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

std::string TypicalTable() {
  std::string Text = "; sprite 8x8\r\n";
  for (int Row = 0; Row < 8; ++Row) {
    Text += "  db ";
    for (int Col = 0; Col < 16; ++Col) Text += (Col ? ", 0x" : "0x") + std::to_string(10 + Row * Col % 89);
    Text += "\r\n";
  }
  return Text;
}

// Nine lines of a megabyte each: a first line, then data lines of values
// written as Row writes the K-th one.
template <class TRow>
std::string MegabyteLines(const std::string& Directive, TRow Row, const std::string& Comment = "") {
  std::string Text = "; sprite sheet\r\n";
  for (int Line = 1; Line < 9; ++Line) {
    Text += Directive;
    for (int K = 0; Text.size() < static_cast<std::size_t>(Line) << 20; ++K) Text += (K ? ", " : "") + Row(K + Line);
    Text += Comment + "\r\n";
  }
  return Text;
}

const char* const kValues[] = {"0x3C", "0x42", "0xA5", "0x81", "0x99", "0x7E", "0x00", "0xFF"};
const char* const kAssemblerValues[] = {"H'3C'", "0A5h", ".60", "B'00111100'", "3Ch", "D'129'", "O'74'", "0x42"};

void ConvertText(benchmark::State& State, const std::string& Input) {
  if (ConvertImageText(Input).Status != TTableStatus::Converted) State.SkipWithError("not converted");
  for (auto _ : State) {
    TTableResult Result = ConvertImageText(Input);
    benchmark::DoNotOptimize(Result.Output.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Input.size()));
}

void BM_TypicalTable(benchmark::State& State) { ConvertText(State, TypicalTable()); }

// A million short rows converted with --all: the cost of each row and value
// read, beside that of its bytes.
std::string MillionRows(const std::string& Row) {
  std::string Text = "; font\n";
  Text.reserve(Text.size() + 1000000 * (Row.size() + 1));
  for (int I = 0; I < 1000000; ++I) Text.append(Row).append("\n");
  return Text;
}
void ConvertAll(benchmark::State& State, const std::string& Input) {
  TTableStyle Style;
  Style.All = true;
  if (ConvertImageText(Input, Style).Status != TTableStatus::Converted) State.SkipWithError("not converted");
  for (auto _ : State) {
    TTableResult Result = ConvertImageText(Input, Style);
    benchmark::DoNotOptimize(Result.Output.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Input.size()));
}
// Each row an expression in the assembler's reading, written as C.
void BM_MillionShortRows_Rewritten(benchmark::State& State) {
  ConvertAll(State, MillionRows("  db (0x3C|0x42)^0x01"));
}
// Each row in the table's own layout, copied as read.
void BM_MillionShortRows_Layout(benchmark::State& State) { ConvertAll(State, MillionRows("  db 0x3C, 0x42")); }
// The table's own layout ("  db 0x3C, 0x42, ..."), copied as read.
void BM_NineMegabyteLines(benchmark::State& State) {
  ConvertText(State, MegabyteLines("  db ", [](int K) { return std::string(kValues[K % 8]); }));
}
// Lines in the assembler's notations, with a comment: every value rewritten.
void BM_NineMegabyteLines_Rewritten(benchmark::State& State) {
  ConvertText(State, MegabyteLines(
                         "\tdb ", [](int K) { return std::string(kAssemblerValues[K % 8]); }, " ; row"));
}

std::string ScratchFolder() {
  std::string Template = "/tmp/asm2rom-bench-XXXXXX";
  if (!::mkdtemp(Template.data())) throw std::runtime_error("mkdtemp");
  return Template;
}

// Writes the table, then extends the file to TotalSize (a sparse tail of zeros).
void MakeFile(const std::string& Path, const std::string& Table, off_t TotalSize) {
  const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (Fd < 0 || ::write(Fd, Table.data(), Table.size()) != static_cast<ssize_t>(Table.size()) ||
      (TotalSize > 0 && ::ftruncate(Fd, TotalSize) != 0) || ::close(Fd) != 0)
    throw std::runtime_error("cannot make " + Path);
}

void ConvertFile(benchmark::State& State, off_t TotalSize) {
  const std::string Folder = ScratchFolder();
  const std::string Path = Folder + "/t.asm";
  const std::string Table = TypicalTable();
  for (auto _ : State) {
    State.PauseTiming();
    MakeFile(Path, Table, TotalSize);
    State.ResumeTiming();
    if (TotalSize == 0) {
      if (ConvertImageFile(Path) != coConverted) State.SkipWithError("not converted");
      continue;
    }
    // The zeros after the table go on past it: refused at their first bytes,
    // the rest of the file never read.
    try {
      ConvertImageFile(Path);
      State.SkipWithError("not refused");
    } catch (const EConversionError&) {
    }
  }
  ::unlink(Path.c_str());
  ::rmdir(Folder.c_str());
}

// The floor of any durable replace: the same output bytes written to a new
// file beside the target, flushed, renamed over it, and the folder flushed.
void BM_DurableReplaceFloor(benchmark::State& State) {
  const std::string Folder = ScratchFolder();
  const std::string Path = Folder + "/t.asm";
  const std::string Temp = Folder + "/.t.asm.tmp";
  const std::string Output = ConvertImageText(TypicalTable()).Output;
  for (auto _ : State) {
    State.PauseTiming();
    MakeFile(Path, TypicalTable(), 0);
    State.ResumeTiming();
    const int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const int Dir = Fd < 0 ? -1 : ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Dir < 0 || ::write(Fd, Output.data(), Output.size()) != static_cast<ssize_t>(Output.size()) ||
        ::fsync(Fd) != 0 || ::close(Fd) != 0 || ::rename(Temp.c_str(), Path.c_str()) != 0 || ::fsync(Dir) != 0 ||
        ::close(Dir) != 0)
      State.SkipWithError("durable replace failed");
  }
  ::unlink(Path.c_str());
  ::rmdir(Folder.c_str());
}

void BM_ConvertFile_NineLines(benchmark::State& State) { ConvertFile(State, 0); }
void BM_ConvertFile_OneGiBFile(benchmark::State& State) { ConvertFile(State, off_t{1} << 30); }

// A script's run over many files: the program started once with all of them,
// against the same conversions in-process. The difference is the program's
// own start and its handling of the command line.
constexpr int kManyFiles = 1000;

std::vector<std::string> MakeManyFiles(const std::string& Folder, int Count = kManyFiles) {
  std::vector<std::string> Paths;
  for (int I = 0; I < Count; ++I) {
    Paths.push_back(Folder + "/t" + std::to_string(I) + ".asm");
    MakeFile(Paths.back(), TypicalTable(), 0);
  }
  return Paths;
}

void RemoveFolder(const std::string& Folder, const std::vector<std::string>& Paths) {
  for (const std::string& Path : Paths) ::unlink(Path.c_str());
  ::rmdir(Folder.c_str());
}

void BM_ManyFiles_InProcess(benchmark::State& State) {
  const std::string Folder = ScratchFolder();
  std::vector<std::string> Paths;
  for (auto _ : State) {
    State.PauseTiming();
    Paths = MakeManyFiles(Folder);
    State.ResumeTiming();
    for (const std::string& Path : Paths)
      if (ConvertImageFile(Path) != coConverted) State.SkipWithError("not converted");
  }
  RemoveFolder(Folder, Paths);
}

#ifdef ASM2ROM_EXE
// Starts Exe with the files; false when it did not end well.
bool RunProgram(const char* Exe, std::vector<std::string>& Paths, bool OptionsEnd) {
  std::vector<char*> Argv{const_cast<char*>(Exe)};
  static char End[] = "--";
  if (OptionsEnd) Argv.push_back(End);
  for (std::string& Path : Paths) Argv.push_back(Path.data());
  Argv.push_back(nullptr);
  pid_t Child = 0;
  int Status = 0;
  return ::posix_spawn(&Child, Exe, nullptr, nullptr, Argv.data(), environ) == 0 &&
         ::waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// The program started once with N files (N from the argument): against N
// times the floor, what batching gains; with one file, against the floor
// program started the same way, what the program's own start costs.
void BM_ManyFiles_Program(benchmark::State& State) {
  const std::string Folder = ScratchFolder();
  std::vector<std::string> Paths;
  for (auto _ : State) {
    State.PauseTiming();
    Paths = MakeManyFiles(Folder, static_cast<int>(State.range(0)));
    State.ResumeTiming();
    if (!RunProgram(ASM2ROM_EXE, Paths, true)) State.SkipWithError("the program failed");
  }
  RemoveFolder(Folder, Paths);
}

void BM_FloorProgram_OneFile(benchmark::State& State) {
  const std::string Folder = ScratchFolder();
  std::vector<std::string> Paths;
  for (auto _ : State) {
    State.PauseTiming();
    Paths = MakeManyFiles(Folder, 1);
    State.ResumeTiming();
    if (!RunProgram(FLOOR_EXE, Paths, false)) State.SkipWithError("the floor program failed");
  }
  RemoveFolder(Folder, Paths);
}
BENCHMARK(BM_FloorProgram_OneFile)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_ManyFiles_Program)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_ManyFiles_Program)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#endif
BENCHMARK(BM_ManyFiles_InProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK(BM_TypicalTable);
BENCHMARK(BM_NineMegabyteLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MillionShortRows_Rewritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MillionShortRows_Layout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NineMegabyteLines_Rewritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableReplaceFloor)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ConvertFile_NineLines)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ConvertFile_OneGiBFile)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
