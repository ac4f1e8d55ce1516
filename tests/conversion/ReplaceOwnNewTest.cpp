// Every new file is the run's own until it is in place: where the system
// cannot make it nameless (FAT, exFAT, no /proc) it has a name beside the
// table from the start, and neither another table's run, nor another run on
// the same output, nor names planted in the folder may take its place.

#include "FaultySys.h"
#include "FileTestSupport.h"
#include "ImageConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The system calls of a file system that cannot make nameless files, and
// (unless Swaps) cannot swap two names in one step either.
class TNamedOnlySys : public TFaultySys {
public:
  explicit TNamedOnlySys(bool Swaps) : Swaps_(Swaps) {}
  int OpenAt(int Folder, const char* Name, int Flags, mode_t Mode) override {
    if ((Flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return TFaultySys::OpenAt(Folder, Name, Flags, Mode);
  }
  int ExchangeAt(int Folder, const char* From, const char* To) override {
    if (!Swaps_) {
      errno = EINVAL;
      return -1;
    }
    return TFaultySys::ExchangeAt(Folder, From, To);
  }

private:
  bool Swaps_;
};

// A second table, and what it becomes: another content than SampleOutput().
std::string OtherTable() {
  std::string Text = "; other\r\n";
  for (int K = 0; K < 8; ++K) Text += "  db 0x2" + std::to_string(K) + "\r\n";
  return Text;
}
std::string OtherOutput() {
  std::string Out = "//Pelvorin made by Nusk\r\n\r\nstatic const rom unsigned char IMAGE [] = {\r\n";
  for (int K = 0; K < 8; ++K) Out += "   0x2" + std::to_string(K) + (K < 7 ? "," : "};") + "\r\n";
  return Out;
}

// Two names whose first 210 bytes are the same.
const std::string kShared(210, 'p');
const std::string kNameA = kShared + "-a.asm", kNameB = kShared + "-b.asm";

std::string Converted(const std::string& File, const std::string& Output = {}) {
  try {
    if (Output.empty()) ConvertImageFile(File);
    else ConvertImageFileTo(File, Output);
    return "(no error)";
  } catch (const EConversionError& Error) {
    return Error.what();
  }
}

// A run in a child, held at the moment Hold picks until Release().
class THeldRun {
public:
  THeldRun(const std::function<bool(TCall, TTarget, int)>& Hold, const std::function<std::string()>& Run) {
    if (::pipe(Ready_) != 0 || ::pipe(Go_) != 0 || ::pipe(Result_) != 0) return;
    std::fflush(nullptr);
    Child_ = ::fork();
    if (Child_ != 0) return;
    TNamedOnlySys Sys(true);
    Sys.Before = [&](TCall Call, TTarget Target, int N, const char*) {
      if (!Hold(Call, Target, N)) return;
      char Byte = 0;
      (void)!::write(Ready_[1], "r", 1);
      (void)!::read(Go_[0], &Byte, 1);
    };
    std::string Message;
    {
      TScopedLinuxSys Use(Sys);
      Message = Run();
    }
    (void)!::write(Result_[1], Message.data(), Message.size());
    ::_exit(0);
  }
  ~THeldRun() {
    for (int Fd : {Ready_[0], Ready_[1], Go_[0], Go_[1], Result_[0], Result_[1]}) ::close(Fd);
  }
  // Whether the child reached the moment.
  bool Held() {
    char Byte = 0;
    return Child_ > 0 && ::read(Ready_[0], &Byte, 1) == 1;
  }
  // Lets it go on, and gives its message once it has ended.
  std::string Release() {
    (void)!::write(Go_[1], "g", 1);
    ::close(Result_[1]);
    Result_[1] = -1;
    std::string Message;
    char Buffer[4096];
    for (ssize_t Got; (Got = ::read(Result_[0], Buffer, sizeof Buffer)) > 0;)
      Message.append(Buffer, static_cast<std::size_t>(Got));
    ::waitpid(Child_, nullptr, 0);
    return Message;
  }

private:
  int Ready_[2] = {-1, -1}, Go_[2] = {-1, -1}, Result_[2] = {-1, -1};
  pid_t Child_ = -1;
};

TEST(ReplaceOwnNew, TablesSharingTheirFirst200BytesInOneRunKeepTheirOwnContent) {
  for (const bool Swaps : {true, false}) {
    SCOPED_TRACE(Swaps ? "no nameless files" : "no nameless files and no swap (FAT)");
    TTempFolder Dir;
    WriteBytes(Dir / kNameA, SampleTable());
    WriteBytes(Dir / kNameB, OtherTable());
    TNamedOnlySys Sys(Swaps);
    std::vector<std::string> Reports;
    {
      TScopedLinuxSys Use(Sys);
      ConvertImageFiles({Dir / kNameA, Dir / kNameB}, {},
                        [&](const std::string&, TConversionOutcome, const EConversionError* Failure) {
                          Reports.push_back(Failure ? Failure->what() : "(no error)");
                        });
    }
    EXPECT_EQ(Reports, (std::vector<std::string>{"(no error)", "(no error)"}));
    EXPECT_EQ(ReadBytes(Dir / kNameA), SampleOutput());
    EXPECT_EQ(ReadBytes(Dir / kNameB), OtherOutput());
    EXPECT_EQ(Dir.List(), (std::vector<std::string>{kNameA, kNameB}));
  }
}

// Run A is held with its new content named beside its table; run B converts
// a table whose name shares A's first 200 bytes, and sweeps what it takes for
// a killed run's leftovers.
TEST(ReplaceOwnNew, AnotherRunCannotTakeANewFileBeforeItIsInPlace) {
  TTempFolder Dir;
  WriteBytes(Dir / kNameA, SampleTable());
  WriteBytes(Dir / kNameB, OtherTable());
  THeldRun A([](TCall Call, TTarget Target, int N) { return Call == TCall::Fsync && Target == TTarget::New && N == 0; },
             [&] { return Converted(Dir / kNameA); });
  ASSERT_TRUE(A.Held());
  TNamedOnlySys Sys(true);
  std::string MessageB;
  {
    TScopedLinuxSys Use(Sys);
    MessageB = Converted(Dir / kNameB);
  }
  const std::string MessageA = A.Release();
  EXPECT_EQ(MessageA, "(no error)");
  EXPECT_EQ(MessageB, "(no error)");
  EXPECT_EQ(ReadBytes(Dir / kNameA), SampleOutput());
  EXPECT_EQ(ReadBytes(Dir / kNameB), OtherOutput());
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{kNameA, kNameB}));
}

// Two runs make the same new output: the one that succeeds holds its own
// content there, and the other says what became of the output truly.
TEST(ReplaceOwnNew, TwoRunsCreatingOneOutput) {
  TTempFolder Dir;
  WriteBytes(Dir / "a.asm", SampleTable());
  WriteBytes(Dir / "b.asm", OtherTable());
  const std::string Out = Dir / "out.h";
  THeldRun A([](TCall Call, TTarget Target, int N) { return Call == TCall::Fsync && Target == TTarget::New && N == 0; },
             [&] { return Converted(Dir / "a.asm", Out); });
  ASSERT_TRUE(A.Held());
  // B is held in turn just before it puts its output in place, while A ends.
  std::string MessageA;
  TNamedOnlySys Sys(true);
  Sys.Before = [&](TCall Call, TTarget Target, int N, const char*) {
    if (Call == TCall::Close && Target == TTarget::New && N == 0) MessageA = A.Release();
  };
  std::string MessageB;
  {
    TScopedLinuxSys Use(Sys);
    MessageB = Converted(Dir / "b.asm", Out);
  }
  const std::string Has = ReadBytes(Out);
  // A's new file was held from its making: B could not sweep it away.
  EXPECT_EQ(MessageA, "(no error)");
  const std::string OwnA = AsHeader(SampleOutput(), "ASM2ROM_OUT_H", 16),
                    OwnB = AsHeader(OtherOutput(), "ASM2ROM_OUT_H", 8);
  EXPECT_EQ(MessageA == "(no error)", Has == OwnA) << MessageA;
  EXPECT_EQ(MessageB == "(no error)", Has == OwnB) << MessageB;
  EXPECT_TRUE(Has == OwnA || Has == OwnB);
  for (const auto& [Message, Own] : {std::pair{MessageA, OwnA}, std::pair{MessageB, OwnB}}) {
    if (Message.find("left untouched") != std::string::npos) {
      EXPECT_NE(Has, Own) << Message;
    }
  }
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{"a.asm", "b.asm", "out.h"}));
}

// Someone who may write the folder fills every numbered hidden name of a
// table with a link that leads nowhere: the table still converts, and their
// links stay.
TEST(ReplaceOwnNew, PlantedNamesCannotStopAConversion) {
  for (const bool Nameless : {true, false}) {
    SCOPED_TRACE(Nameless ? "nameless new file" : "named new file");
    TTempFolder Dir;
    WriteBytes(Dir / "t.asm", SampleTable());
    std::vector<std::string> Planted;
    for (int N = 1; N <= 16; ++N) {
      Planted.push_back(".t.asm.asm2rom-" + std::to_string(N));
      ASSERT_EQ(::symlink("/nowhere", (Dir / Planted.back()).c_str()), 0);
    }
    TFaultySys Real;
    TNamedOnlySys Named(true);
    TScopedLinuxSys Use(Nameless ? static_cast<TLinuxSys&>(Real) : Named);
    EXPECT_EQ(Converted(Dir / "t.asm"), "(no error)");
    EXPECT_EQ(ReadBytes(Dir / "t.asm"), SampleOutput());
    Planted.push_back("t.asm");
    std::sort(Planted.begin(), Planted.end());
    EXPECT_EQ(Dir.List(), Planted);
  }
}

}  // namespace
