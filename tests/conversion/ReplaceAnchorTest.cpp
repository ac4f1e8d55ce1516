// The replace works in the folder it opened first: whatever becomes of the
// path meanwhile (a folder swapped for a link, renamed, out of reach, a path
// too long to look up, no /proc), it touches nothing elsewhere; access never
// changes; and a killed run leaves nothing that a later one does not remove.

#include "FaultySys.h"
#include "FileTestSupport.h"
#include "ImageConversion.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Moments in the replace at which another program acts.
enum class TPoint {
  BeforeNaming,  // the new content is written; its hidden name is about to be made
  BeforeSwap,    // the new content is about to be put in place
  AfterSwap,     // it is in place, the old content under the hidden name
};

// Converts File, calling Act at each moment once.
std::string ConvertActing(const std::string& File, const std::function<void(TPoint)>& Act) {
  TFaultySys Sys;
  bool Swapped = false;
  Sys.Before = [&](TCall Call, TTarget Target, int N, const char*) {
    if (Swapped) {
      Swapped = false;
      Act(TPoint::AfterSwap);
    }
    if (Call == TCall::LinkAt && N == 0) Act(TPoint::BeforeNaming);
    if (Call == TCall::ExchangeAt && Target == TTarget::File && N == 0) {
      Act(TPoint::BeforeSwap);
      Swapped = true;
    }
  };
  return ConversionErrorUnder(Sys, File);
}

void Own(const std::string& Path, uid_t Uid, gid_t Gid, mode_t Mode) {
  ASSERT_EQ(::chown(Path.c_str(), Uid, Gid), 0) << Path;
  ASSERT_EQ(::chmod(Path.c_str(), Mode), 0) << Path;
}

// Other users' folders and files around the one converted.
using ReplaceAnchorOtherUsers = TRootOnly;

// The owner of a folder on the path swaps it for a link to a third user's
// folder while root converts a table there, and back right after the swap.
TEST_F(ReplaceAnchorOtherUsers, AFolderSwappedForALinkLeadsNowhereElse) {
  TTempFolder Dir;
  ::chmod(Dir.Path().c_str(), 0755);
  const std::string Attacker = Dir / "attacker", Victim = Dir / "victim";
  ASSERT_EQ(::mkdir(Attacker.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((Attacker + "/dir").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Victim.c_str(), 0755), 0);
  const std::string Table = Attacker + "/dir/t.asm", Theirs = Victim + "/t.asm";
  WriteBytes(Table, SampleTable(), 0644);
  WriteBytes(Theirs, "the victim's own words\n", 0600);
  Own(Attacker, 1000, 1000, 0755);
  Own(Attacker + "/dir", 1000, 1000, 0755);
  Own(Table, 1000, 1000, 0644);
  Own(Victim, 1001, 1001, 0755);
  Own(Theirs, 1001, 1001, 0600);

  const std::string Message = ConvertActing(Table, [&](TPoint Point) {
    if (Point == TPoint::BeforeNaming) {
      ASSERT_EQ(::rename((Attacker + "/dir").c_str(), (Attacker + "/real").c_str()), 0);
      ASSERT_EQ(::symlink(Victim.c_str(), (Attacker + "/dir").c_str()), 0);
    } else if (Point == TPoint::AfterSwap) {
      ASSERT_EQ(::unlink((Attacker + "/dir").c_str()), 0);
      ASSERT_EQ(::rename((Attacker + "/real").c_str(), (Attacker + "/dir").c_str()), 0);
    }
  });
  EXPECT_EQ(ReadBytes(Theirs), "the victim's own words\n") << Message;
  EXPECT_EQ(StatOf(Theirs).st_uid, 1001u);
  EXPECT_EQ(StatOf(Theirs).st_mode & 07777, 0600u);
  EXPECT_EQ(TTempFolder::ListOf(Victim), std::vector<std::string>{"t.asm"});
  // The table's own folder is the one worked in: there it was converted.
  EXPECT_EQ(Message, "(no error)");
  EXPECT_EQ(ReadBytes(Table), SampleOutput());
  EXPECT_EQ(StatOf(Table).st_uid, 1000u);
  EXPECT_EQ(TTempFolder::ListOf(Attacker + "/dir"), std::vector<std::string>{"t.asm"});
}

TEST(ReplaceAnchor, AFolderRenamedAfterTheSwapIsStillTheOneWorkedIn) {
  TTempFolder Dir;
  ASSERT_EQ(::mkdir((Dir / "dir").c_str(), 0755), 0);
  WriteBytes(Dir / "dir/t.asm", SampleTable());
  const std::string Message = ConvertActing(Dir / "dir/t.asm", [&](TPoint Point) {
    if (Point == TPoint::AfterSwap) {
      ASSERT_EQ(::rename((Dir / "dir").c_str(), (Dir / "moved").c_str()), 0);
    }
  });
  EXPECT_EQ(Message, "(no error)");
  EXPECT_EQ(ReadBytes(Dir / "moved/t.asm"), SampleOutput());
  EXPECT_EQ(Dir.List("moved"), std::vector<std::string>{"t.asm"});
}

// A table deeper than PATH_MAX, named relative to the current folder.
TEST(ReplaceAnchor, APathLongerThanTheSystemLimitConverts) {
  TTempFolder Dir;
  std::string Output;
  const int Code = RunInChild(
      [&] {
        int Folder = ::open(Dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
        const std::string Name(200, 'd');
        for (int Depth = 0; Depth < 25; ++Depth) {  // 25 * 201 characters: past 4096
          if (::mkdirat(Folder, Name.c_str(), 0755) != 0) return 80;
          const int Inner = ::openat(Folder, Name.c_str(), O_RDONLY | O_DIRECTORY);
          ::close(Folder);
          Folder = Inner;
        }
        if (Folder < 0 || ::fchdir(Folder) != 0) return 81;
        WriteBytes("t.asm", SampleTable());
        std::printf("%s|", ConversionErrorOf("t.asm").c_str());
        std::printf("%s|", ReadBytes("t.asm") == SampleOutput() ? "converted" : ReadBytes("t.asm").c_str());
        for (const std::string& Listed : TTempFolder::ListOf(".")) std::printf("%s ", Listed.c_str());
        return 0;
      },
      &Output);
  ASSERT_EQ(Code, 0) << Output;
  EXPECT_EQ(Output, "(no error)|converted|t.asm ");
  // GNU rm goes down by descriptors; the folder's own removal could not.
  ASSERT_EQ(std::system(("rm -rf '" + Dir.Path() + "/" + std::string(200, 'd') + "'").c_str()), 0);
}

// The user works in a folder whose parent they may no longer search.
TEST_F(ReplaceAnchorOtherUsers, AParentThatCannotBeSearchedAnyMore) {
  TTempFolder Dir;
  ::chmod(Dir.Path().c_str(), 0755);
  const std::string Parent = Dir / "parent", Folder = Dir / "parent/here";
  ASSERT_EQ(::mkdir(Parent.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(Folder.c_str(), 0777), 0);
  WriteBytes(Folder + "/t.asm", SampleTable(), 0644);
  Own(Folder + "/t.asm", 65534, 65534, 0644);
  std::string Output;
  const int Code = RunInChild(
      [&] {
        if (::chdir(Folder.c_str()) != 0 || ::chmod(Parent.c_str(), 0700) != 0) return 80;
        if (!BecomeNobody()) return 81;
        std::printf("%s", ConversionErrorOf("t.asm").c_str());
        return 0;
      },
      &Output);
  ::chmod(Parent.c_str(), 0755);
  ASSERT_EQ(Code, 0) << Output;
  EXPECT_EQ(Output, "(no error)");
  EXPECT_EQ(ReadBytes(Folder + "/t.asm"), SampleOutput());
  EXPECT_EQ(TTempFolder::ListOf(Folder), std::vector<std::string>{"t.asm"});
}

// /proc hidden in a private mount namespace: for root, and for a user who
// cannot give a nameless file a name without it.
TEST_F(ReplaceAnchorOtherUsers, WithoutProc) {
  TTempFolder Dir;
  ::chmod(Dir.Path().c_str(), 0777);
  WriteBytes(Dir / "root.asm", SampleTable());
  WriteBytes(Dir / "user.asm", SampleTable());
  Own(Dir / "user.asm", 65534, 65534, 0644);
  std::string Output;
  const int Code = RunInChild(
      [&] {
        if (::unshare(CLONE_NEWNS) != 0) return 80;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 81;
        if (::mount("tmpfs", "/proc", "tmpfs", 0, "size=1m") != 0) return 82;
        std::printf("root: %s\n", ConversionErrorOf(Dir / "root.asm").c_str());
        if (!BecomeNobody()) return 83;
        std::printf("user: %s\n", ConversionErrorOf(Dir / "user.asm").c_str());
        return 0;
      },
      &Output);
  if (Code >= 80 && Code <= 82) GTEST_SKIP() << "this machine does not allow a private mount (" << Code << ")";
  ASSERT_EQ(Code, 0) << Output;
  EXPECT_EQ(Output, "root: (no error)\nuser: (no error)\n");
  EXPECT_EQ(ReadBytes(Dir / "root.asm"), SampleOutput());
  EXPECT_EQ(ReadBytes(Dir / "user.asm"), SampleOutput());
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{"root.asm", "user.asm"}));
}

// The owner is not a member of the file's group: the new content could only
// get another group, which would change who may read the table.
TEST_F(ReplaceAnchorOtherUsers, AGroupThatCannotBeKeptIsRefused) {
  TTempFolder Dir;
  ::chmod(Dir.Path().c_str(), 0777);
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable());
  Own(File, 65534, 2000, 0640);
  std::string Output;
  const int Code = RunInChild(
      [&] {
        if (!BecomeNobody()) return 80;
        std::printf("%s", ConversionErrorOf(File).c_str());
        return 0;
      },
      &Output);
  ASSERT_EQ(Code, 0) << Output;
  EXPECT_NE(Output.find("Cannot convert \"" + File + "\": its group (2000) cannot be given to the new content"),
            std::string::npos)
      << Output;
  EXPECT_NE(Output.find("The file was left untouched."), std::string::npos) << Output;
  EXPECT_EQ(ReadBytes(File), SampleTable());
  EXPECT_EQ(StatOf(File).st_gid, 2000u);
  EXPECT_EQ(StatOf(File).st_mode & 07777, 0640u);
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
}

// Runs a conversion of File in a child that Act may stop or kill at a moment.
pid_t ConvertInChild(const std::string& File, const std::function<void(TPoint)>& Act) {
  std::fflush(nullptr);
  const pid_t Child = ::fork();
  if (Child == 0) {
    ConvertActing(File, Act);
    ::_exit(0);
  }
  return Child;
}

TEST(ReplaceAnchor, AKilledRunLeavesNothingThatTheNextRunKeeps) {
  for (const TPoint Point : {TPoint::BeforeSwap, TPoint::AfterSwap}) {
    const bool Swapped = Point == TPoint::AfterSwap;
    SCOPED_TRACE(Swapped ? "killed just after the swap" : "killed just before the swap");
    TTempFolder Dir;
    const std::string File = Dir / "t.asm";
    WriteBytes(File, SampleTable() + "; a tenth line\n");
    const pid_t Child = ConvertInChild(File, [Point](TPoint Now) {
      if (Now == Point) ::raise(SIGKILL);
    });
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL);
    ASSERT_EQ(Dir.List().size(), 2u) << "a hidden copy is what this case is about";
    EXPECT_EQ(ConvertImageFile(File), Swapped ? coAlreadyConverted : coConverted);
    EXPECT_EQ(ReadBytes(File), SampleOutput());
    EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
  }
}

TEST(ReplaceAnchor, WhatARunningInstanceHoldsIsNotRemoved) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable());
  int Go[2], Ready[2];
  ASSERT_EQ(::pipe(Go), 0);
  ASSERT_EQ(::pipe(Ready), 0);
  const pid_t Child = ConvertInChild(File, [&](TPoint Now) {
    if (Now != TPoint::AfterSwap) return;
    char Byte = 0;
    (void)!::write(Ready[1], "r", 1);
    (void)!::read(Go[0], &Byte, 1);
  });
  char Byte = 0;
  ASSERT_EQ(::read(Ready[0], &Byte, 1), 1);
  // The first instance is between its swap and its check: its old content
  // stands under its hidden name, and it holds it.
  ASSERT_EQ(Dir.List().size(), 2u);
  EXPECT_EQ(ConvertImageFile(File), coAlreadyConverted);
  EXPECT_EQ(Dir.List().size(), 2u) << "the running instance's file was taken from it";
  ASSERT_EQ(::write(Go[1], "g", 1), 1);
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  EXPECT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(ReadBytes(File), SampleOutput());
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
  for (int Fd : {Go[0], Go[1], Ready[0], Ready[1]}) ::close(Fd);
}

}  // namespace
