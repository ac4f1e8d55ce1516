// The safe replace at its edges, as users' systems really are: other
// programs at work on the same file, access lists and attributes, shared
// folders, odd file systems, kills and limits.

#include "FaultySys.h"
#include "FileTestSupport.h"
#include "ImageConversion.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Runs through the shell, so callers quote their paths themselves. The redirection lands after the
// last command of a list, and a command that cannot be started counts as false just like one that
// fails.
bool Shell(const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()) == 0; }

// The same bytes with every 'F' made an 'E': as long, and still a table.
std::string Edited(std::string Bytes) {
  // The tests need at least one 'F' in the sample table. Without it an edit that was undone would
  // look the same as one that was kept.
  for (char& Byte : Bytes)
    if (Byte == 'F') Byte = 'E';
  return Bytes;
}

// Overwrites the file's bytes in place with others of the same length and
// puts its modification time back, as an edit on a file system with coarse
// times looks to anyone who compares size and time.
void EditKeepingSizeAndTime(const std::string& File) {
  // Taken before the write, since writing moves the modification time. The change time cannot be
  // put back by futimens, so afterwards the edit shows only there and in the bytes.
  const struct stat Before = StatOf(File);
  const std::string Bytes = Edited(ReadBytes(File));
  // Without O_TRUNC the file keeps its inode and is never seen shorter than it was.
  const int Fd = ::open(File.c_str(), O_WRONLY);
  ASSERT_GE(Fd, 0);
  ASSERT_EQ(::pwrite(Fd, Bytes.data(), Bytes.size(), 0), static_cast<ssize_t>(Bytes.size()));
  const timespec Times[2] = {Before.st_atim, Before.st_mtim};
  ASSERT_EQ(::futimens(Fd, Times), 0);
  ::close(Fd);
}

// ---- Other programs at work on the same file ----

TEST(ReplaceRace, ManyConversionsOfOneFileAtOnceConvertItOnce) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable());
  // One link is relative and one absolute, so three names lead to the same inode. With 40 runs, 14
  // use the plain name and 13 each of the links.
  ASSERT_EQ(::symlink("t.asm", (Dir / "a.asm").c_str()), 0);
  ASSERT_EQ(::symlink((Dir / "t.asm").c_str(), (Dir / "b.asm").c_str()), 0);
  const std::string Names[] = {File, Dir / "a.asm", Dir / "b.asm"};

  // Gate holds the children back: a read on it returns only when every write end is closed. That
  // is why each child closes its own copy first, and the parent closes its copy only after the
  // last fork.
  int Gate[2], Results[2];
  ASSERT_EQ(::pipe(Gate), 0);
  ASSERT_EQ(::pipe(Results), 0);
  constexpr int kRuns = 40;
  std::vector<pid_t> Children;
  // Empties the stdio buffers before forking, so that no child holds a copy of pending output that
  // it could print again.
  std::fflush(nullptr);
  for (int I = 0; I < kRuns; ++I) {
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      ::close(Gate[1]);
      char Byte;
      (void)!::read(Gate[0], &Byte, 1);  // returns once the gate closes: all start together
      std::string Line;
      try {
        // Any outcome but coConverted is reported as "already"; only an exception gives another
        // text.
        Line = ConvertImageFile(Names[I % 3]) == coConverted ? "converted" : "already";
      } catch (const std::exception& Error) {
        Line = Error.what();
      }
      // At most 201 bytes go out in one write. That is below the size up to which pipe writes are
      // atomic, so the lines of children writing at once cannot mix.
      Line = Line.substr(0, 200) + "\n";
      (void)!::write(Results[1], Line.data(), Line.size());
      ::_exit(0);
    }
    Children.push_back(Child);
  }
  ::close(Gate[0]);
  ::close(Gate[1]);
  ::close(Results[1]);
  // The results are read to the end before the children are waited for. The end comes only when
  // the last child has exited and the parent has closed its own write end; waiting first could
  // hang if children were blocked on a full pipe.
  std::string All;
  char Buffer[4096];
  for (ssize_t Got; (Got = ::read(Results[0], Buffer, sizeof Buffer)) > 0;)
    All.append(Buffer, static_cast<std::size_t>(Got));
  ::close(Results[0]);
  for (const pid_t Child : Children) ::waitpid(Child, nullptr, 0);

  // A child may convert, find the work done, or lose the race and say so. Anything else is a
  // failure, and exactly one child may claim the conversion.
  int Converted = 0, Other = 0;
  for (std::size_t At = 0, End; (End = All.find('\n', At)) != std::string::npos; At = End + 1) {
    const std::string Line = All.substr(At, End - At);
    if (Line == "converted") ++Converted;
    else if (Line != "already" && Line.find("changed by another program") == std::string::npos)
      ADD_FAILURE() << Line, ++Other;
  }
  EXPECT_EQ(Converted, 1) << All;
  EXPECT_EQ(Other, 0);
  EXPECT_EQ(ReadBytes(File), SampleOutput());
  // Both links must still have their names, and none of the 40 runs may leave a temporary name
  // behind.
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{"a.asm", "b.asm", "t.asm"}));
}

// Another program acts between two steps of the replace; its change must survive.
TEST(ReplaceRace, ChangesMadeWhileConvertingAreNeverUndone) {
  struct TChange {
    const char* Name;
    TCall At;  // the change is made just before the first call of this kind
    TTarget On;
    std::function<void(const TTempFolder&)> Make;
    std::function<void(const TTempFolder&)> Check;  // what must hold afterwards
  };
  // The two moments cover both ends of the work: Fsync on the new file comes when its content has
  // been written, and ExchangeAt is the last step before the new file takes the name. A check made
  // only once, early on, would pass neither.
  const std::vector<TChange> Changes = {
      {"edit keeping size and time, while writing", TCall::Fsync, TTarget::New,
       [](const TTempFolder& D) { EditKeepingSizeAndTime(D / "t.asm"); },
       [](const TTempFolder& D) {
         EXPECT_EQ(ReadBytes(D / "t.asm"), Edited(SampleTable()));
         EXPECT_EQ(D.List(), std::vector<std::string>{"t.asm"});
       }},
      {"edit keeping size and time, just before the swap", TCall::ExchangeAt, TTarget::File,
       [](const TTempFolder& D) { EditKeepingSizeAndTime(D / "t.asm"); },
       [](const TTempFolder& D) {
         EXPECT_EQ(ReadBytes(D / "t.asm"), Edited(SampleTable()));
         EXPECT_EQ(D.List(), std::vector<std::string>{"t.asm"});
       }},
      {"hard link added", TCall::Fsync, TTarget::New,
       [](const TTempFolder& D) { ASSERT_EQ(::link((D / "t.asm").c_str(), (D / "other.asm").c_str()), 0); },
       [](const TTempFolder& D) {
         // A replace would give t.asm a new inode while other.asm kept the old one, which would
         // split the two names into separate files.
         EXPECT_EQ(StatOf(D / "t.asm").st_ino, StatOf(D / "other.asm").st_ino);
         EXPECT_EQ(ReadBytes(D / "t.asm"), SampleTable());
         EXPECT_EQ(D.List(), (std::vector<std::string>{"other.asm", "t.asm"}));
       }},
      {"write bits removed", TCall::ExchangeAt, TTarget::File,
       [](const TTempFolder& D) { ASSERT_EQ(::chmod((D / "t.asm").c_str(), 0444), 0); },
       [](const TTempFolder& D) {
         // The bytes do not change in this case, so the conversion has to notice the new mode by
         // itself.
         EXPECT_EQ(StatOf(D / "t.asm").st_mode & 07777, 0444u);
         EXPECT_EQ(ReadBytes(D / "t.asm"), SampleTable());
         EXPECT_EQ(D.List(), std::vector<std::string>{"t.asm"});
       }},
  };
  for (const TChange& Change : Changes) {
    SCOPED_TRACE(Change.Name);
    TTempFolder Dir;
    WriteBytes(Dir / "t.asm", SampleTable());
    TFaultySys Sys;
    // The hook sees all calls made through Sys; the test on N lets the change happen once. Change
    // and Dir are captured by reference and outlive the conversion below.
    Sys.Before = [&](TCall Call, TTarget Target, int N, const char*) {
      if (Call == Change.At && Target == Change.On && N == 0) Change.Make(Dir);
    };
    const std::string Message = ConversionErrorUnder(Sys, Dir / "t.asm");
    EXPECT_NE(Message.find("changed by another program"), std::string::npos) << Message;
    EXPECT_NE(Message.find("The file was left untouched."), std::string::npos) << Message;
    Change.Check(Dir);
  }
}

// Without a swap in one step, the same checks are made just before the rename.
TEST(ReplaceRace, WhereTheSystemCannotSwapTheRenameIsCheckedFirst) {
  for (const bool EditFirst : {false, true}) {
    SCOPED_TRACE(EditFirst ? "edited before the rename" : "left alone");
    TTempFolder Dir;
    const std::string File = Dir / "t.asm";
    WriteBytes(File, SampleTable(), 0640);
    // EINVAL is what Linux answers when a file system does not support exchanging two names, so
    // the conversion has to fall back to a plain rename.
    TFaultySys Sys(TCall::ExchangeAt, TTarget::File, EINVAL);
    Sys.Before = [&](TCall Call, TTarget, int, const char*) {
      // The edit lands at the refused swap, after the new content was prepared and before the
      // rename that would take the swap's place.
      if (Call == TCall::ExchangeAt && EditFirst) EditKeepingSizeAndTime(File);
    };
    const std::string Message = ConversionErrorUnder(Sys, File);
    if (EditFirst) {
      EXPECT_NE(Message.find("changed by another program"), std::string::npos) << Message;
      EXPECT_EQ(ReadBytes(File), Edited(SampleTable()));
    } else {
      EXPECT_EQ(Message, "(no error)");
      EXPECT_EQ(ReadBytes(File), SampleOutput());
      EXPECT_EQ(StatOf(File).st_mode & 07777, 0640u);
    }
    // With an edit the rename must not even be tried: a plain rename drops the old file, so there
    // would be nothing left to put back.
    EXPECT_EQ(Sys.Count(TCall::RenameAt), EditFirst ? 0 : 1);
    EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
  }
}

// ---- Metadata ----

std::string Attribute(const std::string& File, const char* Name) {
  char Value[4096];
  // A missing attribute, a file system without attributes and a value longer than 4096 bytes all
  // give "(none)".
  const ssize_t Size = ::getxattr(File.c_str(), Name, Value, sizeof Value);
  return Size < 0 ? "(none)" : std::string(Value, static_cast<std::size_t>(Size));
}

TEST(ReplaceMetadata, AccessListAndUserAttributesAreKept) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable(), 0640);
  ASSERT_TRUE(Shell("setfacl -m u:65534:r--,g:100:rw- '" + File + "'")) << "setfacl (package acl) is needed";
  // The length 7 leaves out the terminating zero, so the value read back compares equal to
  // "scanner".
  ASSERT_EQ(::setxattr(File.c_str(), "user.origin", "scanner", 7, 0), 0);
  const std::string Acl = Attribute(File, "system.posix_acl_access");
  // Read after setfacl, because on a file with an access list the group bits of the mode show the
  // list's mask. The entry g:100:rw- widens the mask to rw-, so the file made as 0640 now shows
  // 0660.
  const mode_t Mode = StatOf(File).st_mode & 07777;
  // Without this check a list that was never set would compare equal to one that was lost, and the
  // test would pass for nothing.
  ASSERT_NE(Acl, "(none)");

  EXPECT_EQ(ConvertImageFile(File), coConverted);
  EXPECT_EQ(ReadBytes(File), SampleOutput());
  EXPECT_EQ(Attribute(File, "system.posix_acl_access"), Acl);
  EXPECT_EQ(StatOf(File).st_mode & 07777, Mode);  // the group bits stay the list's mask
  EXPECT_EQ(Attribute(File, "user.origin"), "scanner");
}

TEST(ReplaceMetadata, FolderDefaultListDoesNotWidenAFileWithoutOne) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable(), 0600);
  // A default list is inherited by files made in the folder afterwards. The table already exists
  // and has none, but a new file made beside it would pick up the entry for user 65534.
  ASSERT_TRUE(Shell("setfacl -d -m u:65534:rw-,o::r-- '" + Dir.Path() + "'"));
  EXPECT_EQ(ConvertImageFile(File), coConverted);
  EXPECT_EQ(Attribute(File, "system.posix_acl_access"), "(none)");
  EXPECT_EQ(StatOf(File).st_mode & 07777, 0600u);
}

using ReplaceOtherUsers = TRootOnly;
using ReplaceFileSystems = TRootOnly;

// Converts File as Uid:Gid with the supplementary Groups; returns the message.
std::string ConvertAs(uid_t Uid, gid_t Gid, std::vector<gid_t> Groups, const std::string& File) {
  std::string Message;
  // The change of user cannot be undone, so it is made in a child. What the child prints to stdout
  // comes back in Message.
  const int Code = RunInChild(
      [&] {
        // The order matters: groups and group ID need root's rights, which setresuid gives up.
        // Setting the real, effective and saved IDs together leaves no way back to root.
        if (::setgroups(Groups.size(), Groups.data()) != 0 || ::setresgid(Gid, Gid, Gid) != 0 ||
            ::setresuid(Uid, Uid, Uid) != 0)
          return 90;
        std::fputs(ConversionErrorOf(File).c_str(), stdout);
        return 0;
      },
      &Message);
  // The prefix keeps a failed set-up from being taken for "(no error)" or for a conversion's own
  // message.
  return Code == 0 ? Message : "child failed: " + std::to_string(Code) + " " + Message;
}

TEST_F(ReplaceOtherUsers, SharedGroupFolderKeepsTheGroupAndSetIdBitsSurvive) {
  TTempFolder Dir;
  // Group 100 with mode 0775 lets user 65534 make and rename files here through its supplementary
  // group alone.
  ASSERT_EQ(::chown(Dir.Path().c_str(), 0, 100), 0);
  ASSERT_EQ(::chmod(Dir.Path().c_str(), 0775), 0);
  // A colleague's file: the converter may write it through the shared group.
  const std::string Shared = Dir / "colleague.asm";
  WriteBytes(Shared, SampleTable(), 0664);
  ASSERT_EQ(::chown(Shared.c_str(), 1001, 100), 0);
  // The converter's own file with set-ID bits, which a write clears.
  const std::string Own = Dir / "own.asm";
  WriteBytes(Own, SampleTable(), 0664);
  ASSERT_EQ(::chown(Own.c_str(), 65534, 100), 0);
  // Has to come after chown, which on Linux clears the set-ID bits of an executable file.
  ASSERT_EQ(::chmod(Own.c_str(), 06775), 0);

  for (const std::string& File : {Shared, Own}) {
    SCOPED_TRACE(File);
    const struct stat Before = StatOf(File);
    // The child's primary group is 65534 and the folder has no set-group-ID bit, so a file it
    // makes starts out in group 65534. Ending in group 100 therefore takes a deliberate step by
    // the conversion.
    EXPECT_EQ(ConvertAs(65534, 65534, {100}, File), "(no error)");
    EXPECT_EQ(ReadBytes(File), SampleOutput());
    const struct stat After = StatOf(File);
    // The owner is not compared: an unprivileged process cannot give a new file to user 1001.
    EXPECT_EQ(After.st_gid, 100u);
    EXPECT_EQ(After.st_mode & 07777, Before.st_mode & 07777);
  }
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{"colleague.asm", "own.asm"}));
}

// The kernel's protection of links in sticky, world-writable folders holds:
// the program does not resolve the link itself and open the target by name.
TEST_F(ReplaceOtherUsers, ProtectedSymbolicLinksStayProtected) {
  const char* Setting = "/proc/sys/fs/protected_symlinks";
  std::string Was;
  try {
    Was = ReadBytes(Setting);
  } catch (...) {
    GTEST_SKIP() << "no " << Setting;
  }
  // rfind with position 0 tests for a prefix, since the setting is read with its line feed, as
  // "1\n". It is switched on only where it was off.
  if (Was.rfind("1", 0) != 0 && !Shell(std::string("sh -c 'echo 1 > ") + Setting + "'"))
    GTEST_SKIP() << "cannot turn on " << Setting << " here";
  TTempFolder Dir;
  ::mkdir((Dir / "shared").c_str(), 0777);
  // mkdir's mode is cut by the umask, so the sticky and world-writable bits are set separately.
  // The kernel's protection applies only to folders that have both.
  ASSERT_EQ(::chmod((Dir / "shared").c_str(), 01777), 0);
  const std::string Target = Dir / "victim.asm";
  WriteBytes(Target, SampleTable());
  const std::string Link = Dir / "shared/planted.asm";
  ASSERT_EQ(::symlink(Target.c_str(), Link.c_str()), 0);
  // The kernel still follows a link owned by the calling user or by the folder's owner. Both are
  // root here, so the link has to belong to someone else for the protection to act.
  ASSERT_EQ(::lchown(Link.c_str(), 65534, 65534), 0);  // planted by another user

  const std::string Message = ConversionErrorOf(Link);
  // The setting holds beyond this process, so the old digit goes back as soon as the conversion is
  // over, before the results are checked.
  if (Was.rfind("1", 0) != 0) Shell(std::string("sh -c 'echo ") + Was.substr(0, 1) + " > " + Setting + "'");
  // Root could open the target by its own name, so this refusal shows that the conversion went
  // through the link and met the kernel's rule.
  EXPECT_NE(Message.find("Cannot open \"" + Link + "\": Permission denied"), std::string::npos) << Message;
  EXPECT_EQ(ReadBytes(Target), SampleTable());
}

// ---- File systems ----

// Runs Body in a private mount namespace with a fresh file system made by
// Make and mounted at Dir/mnt by Mount (commands; %I is the image, %M the
// mount point). Returns Body's code, or 79 to 83 when that cannot be done here.
int WithFileSystem(const TTempFolder& Dir, const std::string& Make, const std::string& Mount,
                   const std::function<int(const std::string&)>& Body, std::string& Output) {
  const std::string Image = Dir / "fs.img";
  const std::string Point = Dir / "mnt";
  // Each loop runs until its mark is gone, so a command may use a mark more than once, as the
  // exFAT mount does with %I.
  const auto Fill = [&](std::string Command) {
    for (std::size_t At; (At = Command.find("%I")) != std::string::npos;) Command.replace(At, 2, Image);
    for (std::size_t At; (At = Command.find("%M")) != std::string::npos;) Command.replace(At, 2, Point);
    return Command;
  };
  // Fails when the mount point exists already, so each call needs a folder of its own.
  if (::mkdir(Point.c_str(), 0755) != 0) return 79;
  if (!Shell("truncate -s 16M '" + Image + "'") || !Shell(Fill(Make))) return 80;
  return RunInChild(
      [&] {
        if (::unshare(CLONE_NEWNS) != 0) return 81;
        // Must come between unshare and mount. Where the root mount is shared, the new namespace
        // would otherwise pass the mount on to the rest of the system.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 82;
        if (!Shell(Fill(Mount))) return 83;
        // Body must not return 79 to 83 itself, since callers take those codes as a reason to
        // skip. Its code is kept while the mount is taken down.
        const int Code = Body(Point);
        Shell("umount '" + Point + "'");
        // Only a mount command that set up its own loop device leaves a .loop file. The device is
        // detached after umount, because it is in use while mounted.
        Shell(Fill("if [ -f '%I.loop' ]; then losetup -d $(cat '%I.loop'); fi"));
        return Code;
      },
      &Output);
}

TEST_F(ReplaceFileSystems, Ext4WithWholeSecondTimesAndAppendOnlyFolders) {
  TTempFolder Dir;
  std::string Output;
  // Inodes of 128 bytes have no room for fractions of a second, so this file system keeps times in
  // whole seconds.
  const int Code = WithFileSystem(
      Dir, "mkfs.ext4 -q -F -I 128 '%I'", "mount -o loop '%I' '%M'",
      [](const std::string& Root) {
        // A same-size edit within the second: size and time alone cannot tell.
        const std::string File = Root + "/t.asm";
        WriteBytes(File, SampleTable());
        TFaultySys Sys;
        Sys.Before = [&](TCall Call, TTarget Target, int N, const char*) {
          if (Call == TCall::Fsync && Target == TTarget::New && N == 0) WriteBytes(File, Edited(SampleTable()));
        };
        const std::string Text = ConversionErrorUnder(Sys, File);
        // A failed EXPECT in the child would not reach the parent's test result. The child
        // therefore prints marked lines, and the parent looks for them in Output.
        std::printf("edit: %s|%s\n", Text.c_str(), ReadBytes(File) == Edited(SampleTable()) ? "kept" : "LOST");
        // The same file converts once nobody interferes, which shows that the refusal above came
        // from the edit and not from the file system.
        std::printf("plain: %s\n", ConversionErrorOf(File).c_str());

        ::mkdir((Root + "/log").c_str(), 0755);
        const std::string Logged = Root + "/log/a.asm";
        WriteBytes(Logged, SampleTable());
        const std::string Fixed = Root + "/fixed.asm";
        WriteBytes(Fixed, SampleTable());
        // Names can be added to an append-only folder but not removed or renamed, so a temporary
        // name made there would stay; hence the check for "alone". Code 70 lies outside the
        // skipped range, so a chattr that fails makes the test fail.
        if (!Shell("chattr +a '" + Root + "/log'") || !Shell("chattr +i '" + Fixed + "'")) return 70;
        std::printf("folder: %s|%s\n", ConversionErrorOf(Logged).c_str(),
                    TTempFolder::ListOf(Root + "/log") == std::vector<std::string>{"a.asm"} ? "alone" : "LEFTOVERS");
        std::printf("file: %s\n", ConversionErrorOf(Fixed).c_str());
        Shell("chattr -a '" + Root + "/log'");
        Shell("chattr -i '" + Fixed + "'");
        return 0;
      },
      Output);
  if (Code >= 79 && Code <= 83) GTEST_SKIP() << "cannot make and mount an ext4 image here (" << Code << ")";
  ASSERT_EQ(Code, 0) << Output;
  EXPECT_NE(Output.find("edit: Cannot replace"), std::string::npos) << Output;
  EXPECT_NE(Output.find("changed by another program"), std::string::npos) << Output;
  EXPECT_NE(Output.find("|kept"), std::string::npos) << Output;
  EXPECT_NE(Output.find("plain: (no error)"), std::string::npos) << Output;
  EXPECT_NE(Output.find("folder: Cannot convert"), std::string::npos) << Output;
  // The searched text runs from the message across the separator to "alone", which ties the
  // folder's state to this very message.
  EXPECT_NE(Output.find("append-only or immutable).\nThe file was left untouched.|alone"), std::string::npos) << Output;
  EXPECT_NE(Output.find("file: Cannot convert"), std::string::npos) << Output;
  EXPECT_EQ(Output.find("LEFTOVERS"), std::string::npos) << Output;
}

// Converts File on a file system made by Make and mounted by Mount; skips
// (and says so) where that cannot be done here.
void ConvertOnFuse(const char* Make, const char* Mount, const std::string& Name) {
  TTempFolder Dir;
  std::string Output;
  const int Code = WithFileSystem(
      Dir, Make, Mount,
      [&](const std::string& Root) {
        const std::string File = Root + "/" + Name;
        WriteBytes(File, SampleTable());
        std::printf("%s|", ConversionErrorOf(File).c_str());
        std::printf("%s|", ReadBytes(File) == SampleOutput() ? "converted" : "NOT CONVERTED");
        std::printf("%s\n", TTempFolder::ListOf(Root) == std::vector<std::string>{Name} ? "alone" : "LEFTOVERS");
        return 0;
      },
      Output);
  // The skip returns from this helper only. The tests call it as their last statement, so nothing
  // runs after it.
  if (Code >= 79 && Code <= 83) GTEST_SKIP() << "cannot make and mount it here (" << Code << ")";
  ASSERT_EQ(Code, 0) << Output;
  EXPECT_EQ(Output, "(no error)|converted|alone\n");
}

// Root writes -o into /tmp (sticky, writable by all), where another user has
// left a link to a third user's file, or a file of their own, under the
// output's name: neither is followed nor written, whatever the kernel's
// protected_symlinks and protected_regular say; root's own file is replaced.
TEST_F(ReplaceOtherUsers, OutputInASharedFolderLeavesOtherUsersNamesAlone) {
  struct TPlanted {
    const char* Name;
    std::function<void(const TTempFolder&)> Plant;
    bool Refused;
  };
  const std::vector<TPlanted> Cases = {
      {"another user's link",
       [](const TTempFolder& D) {
         ASSERT_EQ(::symlink((D / "victim").c_str(), (D / "out.h").c_str()), 0);
         ASSERT_EQ(::lchown((D / "out.h").c_str(), 1000, 1000), 0);
       },
       true},
      {"another user's file",
       [](const TTempFolder& D) {
         WriteBytes(D / "out.h", "theirs\n", 0666);
         ASSERT_EQ(::chown((D / "out.h").c_str(), 1000, 1000), 0);
       },
       true},
      {"root's own file", [](const TTempFolder& D) { WriteBytes(D / "out.h", "root's\n", 0644); }, false},
  };
  for (const TPlanted& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempFolder Dir;
    ASSERT_EQ(::chmod(Dir.Path().c_str(), 01777), 0);
    WriteBytes(Dir / "t.asm", SampleTable());
    WriteBytes(Dir / "victim", "the victim's own words\n", 0600);
    // Root could write this file in spite of mode 0600, so only the conversion's own refusal keeps
    // it as it is.
    ASSERT_EQ(::chown((Dir / "victim").c_str(), 1001, 1001), 0);
    Case.Plant(Dir);
    // Taken after planting, so that the snapshot holds the planted name as well.
    const TFolderSnapshot Before(Dir);
    const struct stat Planted = StatOf(Dir / "out.h");
    std::optional<EConversionError> Failure;
    try {
      ConvertImageFileTo(Dir / "t.asm", Dir / "out.h");
    } catch (const EConversionError& Error) {
      Failure = Error;
    }
    if (Case.Refused) {
      ASSERT_TRUE(Failure.has_value());
      EXPECT_EQ(Failure->Problem(), TConversionProblem::AnotherUsers) << Failure->what();
      EXPECT_EQ(Failure->State(), TFileState::Untouched);
      Before.ExpectUnchanged();
      // The same inode shows that the name was not replaced by a new file with equal content.
      EXPECT_EQ(StatOf(Dir / "out.h").st_ino, Planted.st_ino);
      // In the link case this is the owner of the link itself; the file behind it belongs to 1001.
      EXPECT_EQ(StatOf(Dir / "out.h").st_uid, 1000u);
    } else {
      // The streamed text is evaluated only when the check fails, so an empty Failure is not read.
      EXPECT_FALSE(Failure.has_value()) << Failure->what();
      EXPECT_EQ(ReadBytes(Dir / "out.h"), AsHeader(SampleOutput(), "ASM2ROM_OUT_H", 16));
    }
    EXPECT_EQ(ReadBytes(Dir / "victim"), "the victim's own words\n");
  }
}

TEST_F(ReplaceFileSystems, FatThroughFuse) { ConvertOnFuse("mkfs.vfat '%I'", "fusefat -o rw+ '%I' '%M'", "t.asm"); }

// FAT can neither make a nameless file nor swap two names: the new content
// is named beside each table from the start. Two tables whose names share
// their first 200 bytes, in one run, each get their own content.
TEST_F(ReplaceFileSystems, FatTablesWhoseNamesBeginAlikeKeepTheirOwnContent) {
  TTempFolder Dir;
  // Both names are 206 bytes long and differ first at byte 202. Temporary names cut to the common
  // part and given nothing to tell them apart would collide.
  const std::string Shared(200, 'p');
  const std::string A = Shared + "-a.asm", B = Shared + "-b.asm";
  // Counts on the conversion treating 'E' and 'F' alike, so that editing the output gives the same
  // bytes as converting the edited table. Different contents make a mix-up visible.
  const std::string OtherTable = Edited(SampleTable()), OtherOutput = Edited(SampleOutput());
  std::string Output;
  const int Code = WithFileSystem(
      Dir, "mkfs.vfat '%I'", "fusefat -o rw+ '%I' '%M'",
      [&](const std::string& Root) {
        WriteBytes(Root + "/" + A, SampleTable());
        WriteBytes(Root + "/" + B, OtherTable);
        // The callback prints one field for each reported file, so the expected output also
        // requires both files to be reported.
        ConvertImageFiles({Root + "/" + A, Root + "/" + B}, {},
                          [](const std::string&, TConversionOutcome, const EConversionError* Failure) {
                            std::printf("%s|", Failure ? Failure->what() : "(no error)");
                          });
        std::printf("%s|", ReadBytes(Root + "/" + A) == SampleOutput() ? "A its own" : "A NOT ITS OWN");
        std::printf("%s|", ReadBytes(Root + "/" + B) == OtherOutput ? "B its own" : "B NOT ITS OWN");
        std::printf("%s\n", TTempFolder::ListOf(Root).size() == 2 ? "alone" : "LEFTOVERS");
        return 0;
      },
      Output);
  if (Code >= 79 && Code <= 83) GTEST_SKIP() << "cannot make and mount it here (" << Code << ")";
  ASSERT_EQ(Code, 0) << Output;
  EXPECT_EQ(Output, "(no error)|(no error)|A its own|B its own|alone\n");
}

TEST_F(ReplaceFileSystems, ExfatThroughFuse) {
  // exFAT takes names in UTF-8 only: the temporary name must not end inside a character.
  std::string Long = "a";
  // Each turn adds two bytes, 241 in all with the leading "a". The letters start at odd offsets,
  // so a cut to an even length splits one: 200 bytes would be "a", 99 letters and half of the
  // next.
  for (int I = 0; I < 120; ++I) Long += "\xD0\xB9";  // Cyrillic short i
  // exfat-fuse wants a block device.
  ConvertOnFuse("mkfs.exfat '%I'", "L=$(losetup -f --show '%I') && echo $L >'%I.loop' && mount.exfat-fuse $L '%M'",
                Long + ".asm");
}

// Uses the same long name as the exFAT test, but needs neither root nor a mount.
TEST(ReplaceMetadata, TemporaryNameEndsOnACharacterBoundary) {
  TTempFolder Dir;
  std::string Name = "a";
  for (int I = 0; I < 120; ++I) Name += "\xD0\xB9";
  const std::string File = Dir / (Name + ".asm");
  WriteBytes(File, SampleTable());
  TFaultySys Sys;
  std::string Temporary;
  Sys.Before = [&](TCall Call, TTarget, int, const char* Path) {
    // The temporary name is gone when the conversion returns, so it is caught from the call that
    // makes it.
    if (Call == TCall::LinkAt) Temporary = Path;
  };
  {
    TScopedLinuxSys Use(Sys);
    EXPECT_EQ(ConvertImageFile(File), coConverted);
  }
  ASSERT_FALSE(Temporary.empty());
  const std::string Base = Temporary.substr(Temporary.find_last_of('/') + 1);
  // Ends in "~DIGEST.asm2rom-N" (the name was cut): what is before the digest
  // must be whole UTF-8 characters.
  ASSERT_NE(Base.rfind(".asm2rom-"), std::string::npos) << Base;
  const std::size_t Digest = Base.rfind('~');
  // The '~' takes one byte and the digest 16, which puts the suffix 17 bytes further on.
  ASSERT_EQ(Base.rfind(".asm2rom-"), Digest + 17) << Base;
  const std::string Kept = Base.substr(0, Digest);
  // 0xB9 is the second byte of the repeated letter. A name cut inside a letter would end in 0xD0.
  EXPECT_EQ(Kept.back() == 'a' || (static_cast<unsigned char>(Kept.back()) == 0xB9), true) << Base;
  EXPECT_LE(Base.size(), 255u);
}

// ---- Kills, signals and limits ----

TEST(ReplaceSignals, KilledWhileWritingLeavesNothingBehind) {
  TTempFolder Dir;
  const std::string File = Dir / "big.asm";
  std::string Table = "first\n";
  // Each of the eight data lines holds 4 MiB, so the content needs many writes of at most 1 MiB
  // and the second one falls well before the end.
  for (int I = 0; I < 8; ++I) Table += "  db " + std::string(4 << 20, static_cast<char>('a' + I)) + "\n";
  WriteBytes(File, Table);
  int Ready[2];
  ASSERT_EQ(::pipe(Ready), 0);
  std::fflush(nullptr);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    TFaultySys Sys;
    Sys.Before = [&](TCall Call, TTarget, int N, const char*) {
      // By the second write, part of the content is already out. The child reports this and then
      // sleeps, so the kill strikes at a known point and not by chance.
      if (Call == TCall::Write && N == 1) {
        (void)!::write(Ready[1], "w", 1);
        ::pause();
      }
    };
    Sys.WriteOverride = [](int Fd, const void* Bytes, size_t Size) {
      return ::write(Fd, Bytes, std::min<size_t>(Size, 1 << 20));
    };
    TScopedLinuxSys Use(Sys);
    ConversionErrorOf(File);
    ::_exit(0);
  }
  ::close(Ready[1]);
  char Byte = 0;
  // If the child ended before its second write, the pipe would close and read would return 0: the
  // test fails here and does not hang.
  ASSERT_EQ(::read(Ready[0], &Byte, 1), 1);
  ::close(Ready[0]);
  ::kill(Child, SIGKILL);
  ::waitpid(Child, nullptr, 0);
  // SIGKILL gives the child no chance to tidy up, so the unfinished file must not have had a name
  // at all.
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"big.asm"});
  EXPECT_EQ(ReadBytes(File), Table);
}

TEST(ReplaceSignals, TerminationDuringTheCommitWaitsForItsEnd) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable());
  std::fflush(nullptr);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    TFaultySys Sys;
    Sys.Before = [](TCall Call, TTarget, int, const char*) {
      // If the signal were not held back, the child would die here with the old table still in
      // place.
      if (Call == TCall::ExchangeAt) ::raise(SIGTERM);
    };
    TScopedLinuxSys Use(Sys);
    ConversionErrorOf(File);
    ::_exit(0);  // not reached: the held signal ends the program once the commit is done
  }
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  // The signal may be delayed but not lost: a child that reached _exit(0) would fail this check.
  EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGTERM) << Status;
  EXPECT_EQ(ReadBytes(File), SampleOutput());
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
}

TEST(ReplaceSignals, FileSizeLimitIsAnErrorWithAMessage) {
  TTempFolder Dir;
  const std::string File = Dir / "t.asm";
  WriteBytes(File, SampleTable());
  std::string Message;
  const int Code = RunInChild(
      [&] {
        // A write past the limit raises SIGXFSZ, which ends a process by default; the error "File
        // too large" is seen only if the signal is kept from doing so. The hard limit drops too,
        // so this is done in a child.
        const rlimit Limit{100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &Limit) != 0) return 90;
        std::fputs(ConversionErrorOf(File).c_str(), stdout);
        return 0;
      },
      &Message);
  ASSERT_EQ(Code, 0) << "killed instead of reporting: " << Message;
  EXPECT_NE(Message.find("Cannot write the new content of \"" + File + "\": File too large"), std::string::npos)
      << Message;
  EXPECT_EQ(ReadBytes(File), SampleTable());
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
}

// ---- Memory ----

#if defined(__SANITIZE_ADDRESS__)
#define ASM2ROM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the sanitizer through __has_feature, GCC through the macro tested first. The
// inner #if is needed because a compiler without __has_feature could not parse the call on the
// #elif line.
#define ASM2ROM_ASAN 1
#endif
#endif

TEST(ReplaceMemory, FilesLargerThanMemoryAreReportedWithTheirName) {
#ifdef ASM2ROM_ASAN
  GTEST_SKIP() << "an address space limit does not mix with AddressSanitizer's shadow memory";
#endif
  TTempFolder Dir;
  // No line feed at all: one first line of 1 GiB, only compared with the marker.
  const std::string OneLine = Dir / "one-line.asm";
  WriteBytes(OneLine, "x");
  // truncate extends the file with zero bytes as a hole, so the gigabyte takes almost no disk
  // space.
  ASSERT_EQ(::truncate(OneLine.c_str(), 1LL << 30), 0);
  // A data line of 1 GiB, which the new content would have to hold.
  const std::string HugeData = Dir / "huge-data.asm";
  WriteBytes(HugeData, "first\nxxxxx");
  ASSERT_EQ(::truncate(HugeData.c_str(), 1LL << 30), 0);
  std::string Message;
  const int Code = RunInChild(
      [&] {
        const rlimit Limit{512u << 20, 512u << 20};
        long Pages = 0;
        if (FILE* Statm = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(Statm, "%ld", &Pages) != 1) Pages = 0;
          std::fclose(Statm);
        }
        // The first field of statm is the size already mapped, in pages. Adding it leaves 512 MiB
        // of fresh room: with 5000 pages the limit is 20480000 + 536870912 = 557350912 bytes. If
        // statm cannot be read, Pages stays 0 and the limit is 512 MiB in all.
        const rlimit Above{static_cast<rlim_t>(Pages) * 4096 + Limit.rlim_cur,
                           static_cast<rlim_t>(Pages) * 4096 + Limit.rlim_max};
        if (::setrlimit(RLIMIT_AS, &Above) != 0) return 90;
        // Both strings live until the statement ends, so the pointers stay valid while printing.
        // Which conversion runs first is not fixed, but the order of the output is.
        std::printf("%s\n%s\n", ConversionErrorOf(OneLine).c_str(), ConversionErrorOf(HugeData).c_str());
        return 0;
      },
      &Message);
  ASSERT_EQ(Code, 0) << Message;
  EXPECT_NE(Message.find("Cannot convert \"" + OneLine + "\": it holds 1 line"), std::string::npos) << Message;
  // This file has too few lines as well, but its second line is expected to exhaust the memory
  // before the lines are counted.
  EXPECT_NE(Message.find("Cannot convert \"" + HugeData + "\": there is not enough memory"), std::string::npos)
      << Message;
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{"huge-data.asm", "one-line.asm"}));
}

// -o reads in bounded memory too: a first line of 256 MiB is only compared with
// the marker, and a table converted before is copied whole as it streams by.
TEST(ReplaceMemory, OutputOfAHugeInputTakesBoundedMemory) {
#ifdef ASM2ROM_ASAN
  GTEST_SKIP() << "an address space limit does not mix with AddressSanitizer's shadow memory";
#endif
  TTempFolder Dir;
  const std::string OneLine = Dir / "one-line.asm";
  WriteBytes(OneLine, "x");
  ASSERT_EQ(::truncate(OneLine.c_str(), 256LL << 20), 0);
  // Converted before, then 128 MiB more (all of which goes out as it is).
  const std::string Converted = Dir / "converted.asm";
  WriteBytes(Converted, SampleOutput());
  ASSERT_EQ(::truncate(Converted.c_str(), 128LL << 20), 0);
  std::string Message;
  const int Code = RunInChild(
      [&] {
        long Pages = 0;
        if (FILE* Statm = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(Statm, "%ld", &Pages) != 1) Pages = 0;
          std::fclose(Statm);
        }
        // 64 MiB of room is less than either input, so a conversion that held a whole file in
        // memory would fail.
        const rlim_t Limit = static_cast<rlim_t>(Pages) * 4096 + (64u << 20);
        const rlimit Above{Limit, Limit};
        if (::setrlimit(RLIMIT_AS, &Above) != 0) return 90;
        for (const std::string& Input : {OneLine, Converted}) {
          try {
            // The outcome is printed as its number, which the parent compares with
            // coAlreadyConverted. The try block sits inside the loop, so the refusal of the first
            // input does not stop the second.
            std::printf("%d\n", ConvertImageFileTo(Input, Input + ".h"));
          } catch (const EConversionError& Error) {
            std::printf("%s\n", Error.what());
          }
        }
        return 0;
      },
      &Message);
  ASSERT_EQ(Code, 0) << Message;
  EXPECT_EQ(Message, "Cannot convert \"" + OneLine +
                         "\": it holds 1 line, but a table needs nine (a first line and eight "
                         "data lines).\nThe file was left untouched.\n" +
                         std::to_string(coAlreadyConverted) + "\n");
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 128 MiB strings on a mismatch.
  EXPECT_TRUE(ReadBytes(Converted + ".h") == ReadBytes(Converted)) << "the copy differs";
  // There is no one-line.asm.h: a refused input must not leave an output file, not even an empty
  // one.
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{"converted.asm", "converted.asm.h", "one-line.asm"}));
}

}  // namespace
