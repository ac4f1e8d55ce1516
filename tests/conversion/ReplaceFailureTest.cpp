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
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

enum class TAfter { Unchanged, Replaced };

struct TFault {
  TCall Call;
  int Nth;  // which call of that kind, in the order the conversion makes them
  int Error;
  const char* Action;  // the start of the message that must name it
  TAfter After;
};

TEST(ReplaceFailure, EachSystemCallFailingInTurn) {
  // The steps that every platform has are in ReplaceContractTest; these are Linux's own.
  const std::vector<TFault> Faults = {
      {TCall::Open, 2, EMFILE, "Cannot open", TAfter::Unchanged},
      {TCall::Access, 1, EACCES, "Cannot convert", TAfter::Unchanged},
      {TCall::GetXattr, 1, EIO, "Cannot copy the access rights and attributes of", TAfter::Unchanged},
      {TCall::ListXattr, 1, EIO, "Cannot copy the access rights and attributes of", TAfter::Unchanged},
      {TCall::Write, 1, EIO, "Cannot write the new content of", TAfter::Unchanged},
      {TCall::Fchmod, 1, EPERM, "Cannot set the permissions of the new content of", TAfter::Unchanged},
      {TCall::LinkOpen, 1, EACCES, "Cannot create a temporary file beside", TAfter::Unchanged},
      {TCall::Open, 6, EACCES, "The content of", TAfter::Replaced},
      {TCall::Fsync, 2, EIO, "The content of", TAfter::Replaced},
      {TCall::Close, 5, EIO, "The content of", TAfter::Replaced},
  };
  for (const TFault& Fault : Faults) {
    const std::string Reason = std::generic_category().message(Fault.Error);
    SCOPED_TRACE(std::string(NameOf(Fault.Call)) + " #" + std::to_string(Fault.Nth) + ": " + Reason);
    TTempFolder Dir;
    const std::string File = Dir / "t.asm";
    WriteBytes(File, SampleTable(), 0640);
    TFaultySys Sys(Fault.Call, Fault.Nth, Fault.Error);
    const std::string Message = ConversionErrorUnder(Sys, File);
    ASSERT_GE(Sys.Counts[Fault.Call], Fault.Nth) << "the call was never made";
    EXPECT_EQ(Message.rfind(Fault.Action, 0), 0u) << Message;
    EXPECT_NE(Message.find("\"" + File + "\""), std::string::npos) << Message;
    EXPECT_NE(Message.find(Reason), std::string::npos) << Message;
    switch (Fault.After) {
      case TAfter::Unchanged:
        EXPECT_NE(Message.find("The file was left untouched."), std::string::npos) << Message;
        EXPECT_EQ(ReadBytes(File), SampleTable());
        EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
        break;
      case TAfter::Replaced:
        EXPECT_NE(Message.find("was replaced, but it may not be on disk yet"), std::string::npos) << Message;
        EXPECT_EQ(ReadBytes(File), SampleOutput());
        EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
        break;
    }
  }
}

TEST(ReplaceFailure, ShortWritesAndInterruptionsStillWriteEverything) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable());
  TFaultySys Sys(TCall::Write, 0, 0);
  int Calls = 0;
  Sys.WriteOverride = [&Calls](int Fd, const void* Buffer, size_t Size) -> ssize_t {
    if (++Calls % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::write(Fd, Buffer, std::min<size_t>(Size, 7));
  };
  {
    TScopedPosixSys Use(Sys);
    EXPECT_EQ(ConvertImageFile(File), coConverted);
  }
  EXPECT_GT(Calls, 20);
  EXPECT_EQ(ReadBytes(File), SampleOutput());
}

TEST(ReplaceFailure, WriteThatMakesNoProgressIsAnError) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable());
  TFaultySys Sys(TCall::Write, 0, 0);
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
  TFaultySys Sys(TCall::Write, 0, 0);
  Sys.Before = [&](TCall Call, int, const char*) {
    if (Call == TCall::Fsync) WriteBytes(File, Edited);
  };
  const std::string Message = ConversionErrorUnder(Sys, File);
  EXPECT_NE(Message.find("changed by another program"), std::string::npos) << Message;
  EXPECT_EQ(ReadBytes(File), Edited);
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
}

TEST(ReplaceFailure, LargeFileIsNotReadPastTheNinthLine) {
  TTempFolder Dir;
  const std::string File = Dir / "big.asm";
  WriteBytes(File, SampleTable() + std::string(64u << 20, 'x'));
  TFaultySys Sys(TCall::Write, 0, 0);
  {
    TScopedPosixSys Use(Sys);
    EXPECT_EQ(ConvertImageFile(File), coConverted);
  }
  // The first read holds the whole table; the check before the commit reads it once more.
  EXPECT_LE(Sys.BytesRead, 2 * (16u << 10));
  EXPECT_EQ(ReadBytes(File), SampleOutput());
}

// Cases that need root to set up; a developer who is not root skips them,
// CI (root) always runs them.
class AsRoot : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to change users or mount a file system";
  }
};

bool DropToNobody() {
  const uid_t Nobody = 65534;
  return ::setgroups(0, nullptr) == 0 && ::setresgid(Nobody, Nobody, Nobody) == 0 &&
         ::setresuid(Nobody, Nobody, Nobody) == 0;
}

// Runs a conversion as an unprivileged user; returns its exit code and message.
int ConvertAsNobody(const std::string& File, std::string& Message) {
  return RunInChild(
      [&File] {
        if (!DropToNobody()) return 90;
        std::fputs(ConversionErrorOf(File).c_str(), stdout);
        return 0;
      },
      &Message);
}

TEST_F(AsRoot, FolderTheUserMayNotWrite) {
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

TEST_F(AsRoot, FileTheUserMayNotWriteInAFolderTheyMay) {
  // Renaming over it would work, but would rewrite a file that is not theirs.
  TTempFolder Dir;
  ::chmod(Dir.Path().c_str(), 0777);
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable(), 0644);
  std::string Message;
  ASSERT_EQ(ConvertAsNobody(File, Message), 0) << Message;
  EXPECT_NE(Message.find("it may not be written (Permission denied)"), std::string::npos) << Message;
  EXPECT_EQ(ReadBytes(File), SampleTable());
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
}

TEST_F(AsRoot, OwnerIsKept) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable(), 0640);
  ASSERT_EQ(::chown(File.c_str(), 65534, 65534), 0);
  EXPECT_EQ(ConvertImageFile(File), coConverted);
  struct stat Info {};
  ASSERT_EQ(::stat(File.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_uid, 65534u);
  EXPECT_EQ(Info.st_gid, 65534u);
  EXPECT_EQ(Info.st_mode & 07777, 0640u);
}

TEST_F(AsRoot, RealDiskFullInASmallFileSystem) {
  TTempFolder Dir;
  const std::string Mount = Dir / "small";
  ASSERT_EQ(::mkdir(Mount.c_str(), 0755), 0);
  // Nine lines of 200 KiB fill most of a 2 MiB file system; the new content does not fit beside them.
  std::string Table = "first\n";
  for (int I = 0; I < 8; ++I) Table += "  db " + std::string(200 << 10, static_cast<char>('a' + I)) + "\n";
  std::string Message;
  const int Code = RunInChild(
      [&] {
        if (::unshare(CLONE_NEWNS) != 0) return 80;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 81;
        if (::mount("tmpfs", Mount.c_str(), "tmpfs", 0, "size=2m") != 0) return 82;
        const std::string File = Mount + "/t.asm";
        WriteBytes(File, Table);
        std::string Text = ConversionErrorOf(File);
        const bool Unchanged = ReadBytes(File) == Table;
        const bool Alone = TTempFolder::ListOf(Mount) == std::vector<std::string>{"t.asm"};
        std::printf("%s\n%s%s", Text.c_str(), Unchanged ? "" : "CHANGED ", Alone ? "" : "LEFTOVERS");
        return 0;
      },
      &Message);
  if (Code >= 80 && Code <= 82) GTEST_SKIP() << "this machine does not allow a private mount (" << Code << ")";
  ASSERT_EQ(Code, 0) << Message;
  EXPECT_NE(Message.find("Cannot write the new content of"), std::string::npos) << Message;
  EXPECT_NE(Message.find("No space left on device"), std::string::npos) << Message;
  EXPECT_EQ(Message.find("CHANGED"), std::string::npos) << Message;
  EXPECT_EQ(Message.find("LEFTOVERS"), std::string::npos) << Message;
}

}  // namespace
