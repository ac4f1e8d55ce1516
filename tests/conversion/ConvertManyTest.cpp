// Many files in one run: converted in batches, reported in order, each on disk
// before its report, a failure kept to its own file, a kill leaving each file
// old or new.

#include "FaultySys.h"
#include "FileTestSupport.h"
#include "ImageConversion.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One report kept as values. The failure reaches the callback as a pointer, so its problem and
// step are copied out during the call; both stay empty when the file did not fail.
struct TReport {
  std::string File;
  TConversionOutcome Outcome;
  std::optional<TConversionProblem> Problem;
  std::optional<TConversionStep> Step;
};

// Converts the files with the default style and returns the reports in the order the callback got
// them, which lets the tests check that order by index.
std::vector<TReport> ConvertAll(const std::vector<std::string>& Files) {
  std::vector<TReport> Reports;
  ConvertImageFiles(Files, {},
                    [&](const std::string& File, TConversionOutcome Outcome, const EConversionError* Failure) {
                      TReport R{File, Outcome, {}, {}};
                      if (Failure) {
                        R.Problem = Failure->Problem();
                        R.Step = Failure->Step();
                      }
                      Reports.push_back(R);
                    });
  return Reports;
}

TEST(ConvertMany, FailuresStayWithTheirFilesAndReportsKeepTheOrder) {
  TTempFolder Dir;
  std::vector<std::string> Files, Names;
  for (int I = 0; I < 150; ++I) {  // more than one batch
    // Adding 1000 gives each number four digits, so the names t1000.asm to t1149.asm sort as they
    // were made and Names can be compared with the folder's listing.
    const std::string Name = "t" + std::to_string(1000 + I) + ".asm";
    Names.push_back(Name);
    Files.push_back(Dir / Name);
    WriteBytes(Files.back(), SampleTable());
  }
  WriteBytes(Files[3], SampleTable(), 0444);
  WriteBytes(Files[70], "too short\n");
  WriteBytes(Files[71], SampleOutput());
  ::unlink(Files[100].c_str());
  // Files keeps the removed name, as it must be reported; Names drops it, as the conversion must
  // not create it.
  Names.erase(Names.begin() + 100);
  // The disk fills up for the fortieth file's new content.
  TFaultySys Sys(TCall::Write, TTarget::New, ENOSPC, 40);
  std::vector<TReport> Reports;
  {
    // The faulty calls are in use for this block only, so the checks below read the files without
    // them.
    TScopedLinuxSys Use(Sys);
    Reports = ConvertAll(Files);
  }
  ASSERT_EQ(Reports.size(), Files.size());
  int Failed = 0;
  for (std::size_t I = 0; I < Files.size(); ++I) {
    SCOPED_TRACE(Files[I]);
    EXPECT_EQ(Reports[I].File, Files[I]);
    if (Reports[I].Problem) ++Failed;
  }
  EXPECT_EQ(Reports[3].Problem, TConversionProblem::ReadOnly);
  EXPECT_EQ(Reports[70].Problem, TConversionProblem::TooShort);
  EXPECT_EQ(Reports[71].Outcome, coAlreadyConverted);
  EXPECT_EQ(Reports[100].Step, TConversionStep::Open);
  // The file that meets the full disk is found by its failed step, not by a fixed index: a file
  // refused earlier, such as number 3, has no new content to write.
  std::size_t Full = 0;
  while (Full < Reports.size() && Reports[Full].Step != TConversionStep::Write) ++Full;
  ASSERT_LT(Full, Reports.size()) << "no file met the full disk";
  EXPECT_EQ(Reports[Full].Problem, TConversionProblem::System);
  // Read-only, too short, missing and full disk make four; number 71, already converted, is not a
  // failure.
  EXPECT_EQ(Failed, 4);
  for (std::size_t I = 0; I < Files.size(); ++I) {
    SCOPED_TRACE(Files[I]);
    if (I == 100 || I == 70 || I == 71) continue;
    // The read-only file and the one that met the full disk must still hold their old table. The
    // three skipped above are gone or never held it.
    EXPECT_EQ(ReadBytes(Files[I]), I == 3 || I == Full ? SampleTable() : SampleOutput());
  }
  EXPECT_EQ(Dir.List(), Names);
}

// One file named twice, and through a link, in one batch: the batch holds its
// lock, and the later names must not wait for it.
TEST(ConvertMany, TheSameFileTwiceInOneBatch) {
  TTempFolder Dir;
  WriteBytes(Dir / "t.asm", SampleTable());
  ASSERT_EQ(::symlink("t.asm", (Dir / "link.asm").c_str()), 0);
  const std::vector<TReport> Reports = ConvertAll({Dir / "t.asm", Dir / "t.asm", Dir / "link.asm"});
  ASSERT_EQ(Reports.size(), 3u);
  EXPECT_EQ(Reports[0].Outcome, coConverted);
  EXPECT_FALSE(Reports[0].Problem);
  // The repeated name and the link both come after the conversion and must find its result, not an
  // error.
  for (int I : {1, 2}) {
    EXPECT_FALSE(Reports[static_cast<std::size_t>(I)].Problem) << I;
    EXPECT_EQ(Reports[static_cast<std::size_t>(I)].Outcome, coAlreadyConverted) << I;
  }
  EXPECT_EQ(ReadBytes(Dir / "t.asm"), SampleOutput());
}

TEST(ConvertMany, AKillInTheMiddleLeavesEachFileOldOrNew) {
  TTempFolder Dir;
  std::vector<std::string> Files;
  for (int I = 0; I < 100; ++I) {
    Files.push_back(Dir / ("t" + std::to_string(I) + ".asm"));
    WriteBytes(Files.back(), SampleTable());
  }
  // Empties the stdio buffers, as the child would otherwise inherit pending output and could print
  // it again.
  std::fflush(nullptr);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    TFaultySys Sys;
    Sys.Before = [](TCall Call, TTarget, int N, const char*) {
      // The hook runs before the call, and N counts from 0: exchanges 0 to 29 are done when the
      // kill comes ahead of number 30, which gives the 30 new files expected below.
      if (Call == TCall::ExchangeAt && N == 30) ::raise(SIGKILL);
    };
    TScopedLinuxSys Use(Sys);
    ConvertAll(Files);
    ::_exit(0);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  // A child that never reached that exchange would leave through _exit, and the test stops here.
  ASSERT_TRUE(WIFSIGNALED(Status));
  int New = 0;
  for (const std::string& File : Files) {
    const std::string Bytes = ReadBytes(File);
    ASSERT_TRUE(Bytes == SampleTable() || Bytes == SampleOutput()) << File;
    New += Bytes == SampleOutput();
  }
  EXPECT_EQ(New, 30);
  // The next run converts the rest and removes what the killed one left.
  const std::vector<TReport> Reports = ConvertAll(Files);
  for (const TReport& R : Reports) EXPECT_FALSE(R.Problem) << R.File;
  for (const std::string& File : Files) EXPECT_EQ(ReadBytes(File), SampleOutput()) << File;
  EXPECT_EQ(Dir.List().size(), Files.size());
}

// Each folder is flushed once for the batch; a file is reported with its own
// folder's failure, not another's.
TEST(ConvertMany, EachFolderKeepsItsOwnFlushFailure) {
  // Lets files be flushed but fails each flush of a folder, the first with EIO and later ones with
  // ENOSPC, so that the code in a report tells which folder's failure it carries.
  class TFolderFlushFails : public TFaultySys {
  public:
    int Fsync(int Fd) override {
      struct stat Info {};
      if (::fstat(Fd, &Info) != 0 || !S_ISDIR(Info.st_mode)) return TFaultySys::Fsync(Fd);
      // Set after fstat, which could change errno itself.
      errno = Folders++ == 0 ? EIO : ENOSPC;
      return -1;
    }
    int Folders = 0;
  } Sys;
  TTempFolder Dir;
  ASSERT_EQ(::mkdir((Dir / "a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((Dir / "b").c_str(), 0755), 0);
  // The folders alternate, so the third file has to get the EIO of folder a again and not the
  // ENOSPC that came last.
  const std::vector<std::string> Files = {Dir / "a/1.asm", Dir / "b/1.asm", Dir / "a/2.asm"};
  for (const std::string& File : Files) WriteBytes(File, SampleTable());
  std::vector<std::optional<EConversionError>> Failures;
  {
    TScopedLinuxSys Use(Sys);
    ConvertImageFiles(Files, {}, [&](const std::string&, TConversionOutcome, const EConversionError* Failure) {
      // The error is copied, since the checks run after the callback has returned.
      Failures.push_back(Failure ? std::optional<EConversionError>(*Failure) : std::nullopt);
    });
  }
  // Three files in two folders make two flushes, not three.
  EXPECT_EQ(Sys.Folders, 2);
  const int Codes[] = {EIO, ENOSPC, EIO};
  ASSERT_EQ(Failures.size(), 3u);
  for (std::size_t I = 0; I < 3; ++I) {
    SCOPED_TRACE(Files[I]);
    ASSERT_TRUE(Failures[I].has_value());
    EXPECT_EQ(Failures[I]->Step(), TConversionStep::FlushFolder);
    // The new content is in place by then, as the bytes read below show; only its being on disk is
    // in doubt.
    EXPECT_EQ(Failures[I]->State(), TFileState::ReplacedNotDurable);
    EXPECT_EQ(Failures[I]->FileName(), Files[I]);
    EXPECT_EQ(Failures[I]->Code().value(), Codes[I]);
    EXPECT_EQ(ReadBytes(Files[I]), SampleOutput());
  }
}

}  // namespace
