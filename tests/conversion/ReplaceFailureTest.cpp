// Every system call of the read and the replace made to fail in turn, and
// the failures that need a real system: another user, a full disk.

#include "FileTestSupport.h"
#include "ImageConversion.h"
#include "FaultySys.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <map>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Converts table files while system calls fail, stop short or race with an edit, then checks the
// error reported and what is left in the folder. Most tests put a TFaultySys in the conversion's
// way, giving it one call to fail or a hook to run, and then compare the file's bytes and the
// folder's listing. The tests on other users and on a full disk rely on real permissions and a
// real tmpfs. Work that needs another user or a private mount runs in a child process, so the test
// process keeps its own.
struct TFault {
  TCall Call;
  // The same call may be made on the folder, the table or the new file; this picks which of them
  // fails.
  TTarget Target;
  int Error;
  TConversionStep Step;  // the step the failure must name
  // Also decides which bytes are expected: the old table for Untouched, the converted output
  // otherwise.
  TFileState After;
};

TEST(ReplaceFailure, EachSystemCallFailingInTurn) {
  // The steps that every platform has are in ReplaceContractTest; these are Linux's own.
  using S = TConversionStep;
  // Only the last row fails after the new content is in place: the folder's flush fails, so the
  // file already holds the output and the state is ReplacedNotDurable.
  const std::vector<TFault> Faults = {
      {TCall::OpenAt, TTarget::Folder, EMFILE, S::Open, TFileState::Untouched},
      {TCall::FstatAt, TTarget::File, EIO, S::FindFolder, TFileState::Untouched},
      {TCall::AccessAt, TTarget::File, EACCES, S::Convert, TFileState::Untouched},
      {TCall::GetXattr, TTarget::File, EIO, S::CopyAttributes, TFileState::Untouched},
      {TCall::ListXattr, TTarget::File, EIO, S::CopyAttributes, TFileState::Untouched},
      {TCall::Write, TTarget::New, EIO, S::Write, TFileState::Untouched},
      {TCall::Fchmod, TTarget::New, EPERM, S::SetMode, TFileState::Untouched},
      {TCall::LinkAt, TTarget::New, EACCES, S::CreateTemporary, TFileState::Untouched},
      {TCall::Fsync, TTarget::Folder, EIO, S::FlushFolder, TFileState::ReplacedNotDurable},
  };
  for (const TFault& Fault : Faults) {
    SCOPED_TRACE(std::string(NameOf(Fault.Call)) + " on " + NameOf(Fault.Target) + ": " +
                 std::generic_category().message(Fault.Error));
    TTempFolder Dir;
    const std::string File = Dir / "t.asm";
    WriteBytes(File, SampleTable(), 0640);
    TFaultySys Sys(Fault.Call, Fault.Target, Fault.Error);
    const std::optional<EConversionError> Failure = ConversionFailureUnder(Sys, File);
    // Tells a fault that was never reached from a conversion that wrongly ignored one.
    ASSERT_GE(Sys.Count(Fault.Call, Fault.Target), 1) << "the call was never made";
    ASSERT_TRUE(Failure);
    EXPECT_EQ(Failure->Step(), Fault.Step) << Failure->what();
    EXPECT_EQ(Failure->FileName(), File);
    // Error codes compare equal only if the category matches as well as the number, so the
    // conversion has to report errno values in the generic category.
    EXPECT_EQ(Failure->Code(), std::error_code(Fault.Error, std::generic_category())) << Failure->what();
    EXPECT_EQ(Failure->State(), Fault.After);
    EXPECT_EQ(ReadBytes(File), Fault.After == TFileState::Untouched ? SampleTable() : SampleOutput());
    // The whole listing is compared, so a temporary file left behind fails the test too.
    EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
  }
}

TEST(ReplaceFailure, ShortWritesAndInterruptionsStillWriteEverything) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable());
  TFaultySys Sys;
  int Calls = 0;
  // Odd calls write at most 7 bytes and even calls fail with EINTR, having written nothing.
  // Writing 14 bytes thus takes three calls: 7 bytes, an interruption, 7 bytes. The writer must
  // advance by the count returned and repeat an interrupted call from the same place.
  Sys.WriteOverride = [&Calls](int Fd, const void* Buffer, size_t Size) -> ssize_t {
    if (++Calls % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::write(Fd, Buffer, std::min<size_t>(Size, 7));
  };
  {
    TScopedLinuxSys Use(Sys);
    EXPECT_EQ(ConvertImageFile(File), coConverted);
  }
  // More than 20 calls means at least 11 real writes, so the output did go out in pieces.
  EXPECT_GT(Calls, 20);
  EXPECT_EQ(ReadBytes(File), SampleOutput());
}

// A file system may give a file's bytes in pieces of any size; the check
// after the swap reads them in others, and must still find them the same.
TEST(ReplaceFailure, ShortReadsOfTheTableStillConvert) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable());
  TFaultySys Sys;
  bool Swapped = false;
  // Once set at the swap, the flag stays set: earlier reads give at most 7 bytes, later ones
  // whatever size was asked for.
  Sys.Before = [&Swapped](TCall Call, TTarget, int, const char*) { Swapped = Swapped || Call == TCall::ExchangeAt; };
  Sys.ReadOverride = [&Swapped](int Fd, void* Buffer, size_t Size) {
    return ::read(Fd, Buffer, Swapped ? Size : std::min<size_t>(Size, 7));
  };
  EXPECT_EQ(ConversionErrorUnder(Sys, File), "(no error)");
  EXPECT_EQ(ReadBytes(File), SampleOutput());
}

TEST(ReplaceFailure, WriteThatMakesNoProgressIsAnError) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable());
  TFaultySys Sys;
  // A count of 0 sets no errno, so the conversion itself must turn it into the "No space left"
  // error; simply trying again would loop for ever.
  Sys.WriteOverride = [](int, const void*, size_t) -> ssize_t { return 0; };
  const std::string Message = ConversionErrorUnder(Sys, File);
  EXPECT_NE(Message.find("No space left on device"), std::string::npos) << Message;
  EXPECT_EQ(ReadBytes(File), SampleTable());
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
}

TEST(ReplaceFailure, FileChangedWhileConvertingIsNotOverwritten) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable());
  const std::string Edited = SampleTable() + "; added by an editor\r\n";
  TFaultySys Sys;
  Sys.Before = [&](TCall Call, TTarget Target, int, const char*) {
    // Flushing the new file comes after its content is written but before it takes the table's
    // place, so the edit lands in the gap that the conversion must check.
    if (Call == TCall::Fsync && Target == TTarget::New) WriteBytes(File, Edited);
  };
  const std::string Message = ConversionErrorUnder(Sys, File);
  EXPECT_NE(Message.find("changed by another program"), std::string::npos) << Message;
  EXPECT_EQ(ReadBytes(File), Edited);
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
}

// A table followed by 64 MiB of something else is refused at the first bytes
// after its rows: neither read to its end nor touched.
TEST(ReplaceFailure, LargeFileIsNotReadPastWhatFollowsTheTable) {
  TTempFolder Dir;
  const std::string File = Dir / "big.asm";
  // The filler has no line end, so a reader that waited for a complete line would take in all 64
  // MiB.
  const std::string Content = SampleTable() + std::string(64u << 20, 'x');
  WriteBytes(File, Content);
  TFaultySys Sys;
  std::optional<EConversionError> Failure;
  {
    TScopedLinuxSys Use(Sys);
    try {
      ConvertImageFile(File);
    } catch (const EConversionError& Error) {
      Failure = Error;
    }
  }
  ASSERT_TRUE(Failure);
  EXPECT_EQ(Failure->Details().Problem, TConversionProblem::NotATable);
  EXPECT_EQ(Failure->Details().Count, 10u);
  // The bound is 32,768 bytes, against a file of more than 67 million.
  EXPECT_LE(Sys.BytesRead, 2 * (16u << 10));
  // A plain comparison keeps a failure from printing both 64 MiB strings.
  EXPECT_TRUE(ReadBytes(File) == Content);
}

using ReplaceOtherUsers = TRootOnly;
using ReplaceFileSystems = TRootOnly;

// Runs a conversion as an unprivileged user; returns its exit code and message.
int ConvertAsNobody(const std::string& File, std::string& Message) {
  // A refused conversion still exits with 0 and its error arrives as text; 90 means the change of
  // user failed, so callers check the code before the message.
  return RunInChild(
      [&File] {
        if (!BecomeNobody()) return 90;
        std::fputs(ConversionErrorOf(File).c_str(), stdout);
        return 0;
      },
      &Message);
}

// Mode 0755 lets the other user reach and read the table but add no name beside it, which the
// replace needs.
TEST_F(ReplaceOtherUsers, FolderTheUserMayNotWrite) {
  TTempFolder Dir;
  ::chmod(Dir.Path().c_str(), 0755);
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable(), 0666);  // the file may be written, its folder not
  std::string Message;
  ASSERT_EQ(ConvertAsNobody(File, Message), 0) << Message;
  EXPECT_NE(Message.find("Cannot create a temporary file beside \"" + File + "\": Permission denied"),
            std::string::npos)
      << Message;
  EXPECT_EQ(ReadBytes(File), SampleTable());
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
}

TEST_F(ReplaceOtherUsers, FileTheUserMayNotWriteInAFolderTheyMay) {
  // Renaming over it would work, but would rewrite a file that is not theirs.
  TTempFolder Dir;
  ::chmod(Dir.Path().c_str(), 0777);
  const std::string File = Dir / "t.asm";
  // Others may read this file but not write it, so the refusal comes from the check for writing,
  // not from reading the table.
  WriteBytes(File, SampleTable(), 0644);
  std::string Message;
  ASSERT_EQ(ConvertAsNobody(File, Message), 0) << Message;
  EXPECT_NE(Message.find("it may not be written (Permission denied)"), std::string::npos) << Message;
  EXPECT_EQ(ReadBytes(File), SampleTable());
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
}

// The test runs as root, whose new files would belong to root unless the conversion carried the
// owner over.
TEST_F(ReplaceOtherUsers, OwnerIsKept) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable(), 0640);
  ASSERT_EQ(::chown(File.c_str(), 65534, 65534), 0);
  EXPECT_EQ(ConvertImageFile(File), coConverted);
  struct stat Info {};
  ASSERT_EQ(::stat(File.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_uid, 65534u);
  EXPECT_EQ(Info.st_gid, 65534u);
  // The mask drops the file type bits: 0100640 becomes 0640.
  EXPECT_EQ(Info.st_mode & 07777, 0640u);
}

TEST_F(ReplaceFileSystems, RealDiskFullInASmallFileSystem) {
  TTempFolder Dir;
  const std::string Mount = Dir / "small";
  ASSERT_EQ(::mkdir(Mount.c_str(), 0755), 0);
  // Nine lines of 200 KiB fill most of a 2 MiB file system; the new content does not fit beside them.
  std::string Table = "first\n";
  // The table comes to 6 + 8 × 204,806 = 1,638,454 bytes of the 2,097,152 available, leaving less
  // than 460,000 for the new content.
  for (int I = 0; I < 8; ++I) Table += "  db " + std::string(200 << 10, static_cast<char>('a' + I)) + "\n";
  std::string Message;
  const int Code = RunInChild(
      [&] {
        if (::unshare(CLONE_NEWNS) != 0) return 80;
        // Must come before the tmpfs mount: where mounts are shared, it would otherwise spread to
        // the parent's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 81;
        if (::mount("tmpfs", Mount.c_str(), "tmpfs", 0, "size=2m") != 0) return 82;
        const std::string File = Mount + "/t.asm";
        WriteBytes(File, Table);
        std::string Text = ConversionErrorOf(File);
        // Checked in the child, because the mount exists only in its namespace and the parent
        // would see an empty folder.
        const bool Unchanged = ReadBytes(File) == Table;
        const bool Alone = TTempFolder::ListOf(Mount) == std::vector<std::string>{"t.asm"};
        std::printf("%s\n%s%s", Text.c_str(), Unchanged ? "" : "CHANGED ", Alone ? "" : "LEFTOVERS");
        return 0;
      },
      &Message);
  // Has to precede the assertion below, which would report a machine without mount rights as a
  // failure.
  if (Code >= 80 && Code <= 82) GTEST_SKIP() << "this machine does not allow a private mount (" << Code << ")";
  ASSERT_EQ(Code, 0) << Message;
  EXPECT_NE(Message.find("Cannot write the new content of"), std::string::npos) << Message;
  EXPECT_NE(Message.find("No space left on device"), std::string::npos) << Message;
  EXPECT_EQ(Message.find("CHANGED"), std::string::npos) << Message;
  EXPECT_EQ(Message.find("LEFTOVERS"), std::string::npos) << Message;
}

}  // namespace
