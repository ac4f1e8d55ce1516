// ConvertImageFile on Windows: the rewrite through ReplaceFile, a file held
// open by another program, an edit put back, and Windows' own calls made to fail.

#include "FileTestSupport.h"
#include "ImageConversion.h"
#include "WideText.h"
#include "Win32FaultySys.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <utility>

namespace {

std::string WinPath(const std::string& Path) {
  std::string Result = Path;
  for (char& C : Result)
    if (C == '/') C = '\\';
  return Result;
}

TEST(Win32Conversion, RewritesInPlaceThenRefusesASecondTime) {
  TTempFolder Dir;
  const std::string File = WinPath(Dir / "sprite.asm");
  WriteBytes(File, SampleTable());
  EXPECT_EQ(ConvertImageFile(File), coConverted);
  EXPECT_EQ(ReadBytes(File), SampleOutput());
  EXPECT_EQ(ConvertImageFile(File), coAlreadyConverted);
  EXPECT_EQ(ReadBytes(File), SampleOutput());
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"sprite.asm"});
}

// Another program holding the file without letting it be replaced.
HANDLE HoldOpen(const std::string& File) {
  return CreateFileA(File.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(Win32Conversion, FileKeptOpenByAnotherProgramIsRetriedThenReported) {
  TTempFolder Dir;
  const std::string File = WinPath(Dir / "held.asm");
  WriteBytes(File, SampleTable());
  HANDLE Held = HoldOpen(File);
  ASSERT_NE(Held, INVALID_HANDLE_VALUE);
  const std::optional<EConversionError> Failure = ConversionFailureOf(File);
  CloseHandle(Held);
  ASSERT_TRUE(Failure);
  EXPECT_EQ(Failure->Step(), TConversionStep::Replace);
  EXPECT_EQ(Failure->Code().value(), static_cast<int>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(Failure->State(), TFileState::Untouched);
  EXPECT_EQ(ReadBytes(File), SampleTable());
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"held.asm"});
}

TEST(Win32Conversion, FileReleasedWhileRetryingIsConverted) {
  TTempFolder Dir;
  const std::string File = WinPath(Dir / "held.asm");
  WriteBytes(File, SampleTable());
  HANDLE Held = HoldOpen(File);
  ASSERT_NE(Held, INVALID_HANDLE_VALUE);
  std::thread Release([Held] {
    Sleep(500);
    CloseHandle(Held);
  });
  EXPECT_EQ(ConvertImageFile(File), coConverted);
  Release.join();
  EXPECT_EQ(ReadBytes(File), SampleOutput());
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"held.asm"});
}

TEST(Win32Conversion, EachSystemCallFailingInTurn) {
  const struct {
    TCall Call;
    TTarget Target;
    DWORD Error;
    bool RenameBeforeFailing;
    bool AfterReading = false;  // only a call made once the table was read fails
  } Faults[] = {
      // The steps that every platform has are in ReplaceContractTest; these are Windows' own.
      {TCall::FinalPathName, TTarget::Folder, ERROR_IO_DEVICE, false},
      {TCall::FinalPathName, TTarget::File, ERROR_IO_DEVICE, false},
      {TCall::CloseHandle, TTarget::File, ERROR_IO_DEVICE, false, true},      // closing it after reading
      {TCall::SetFileInformation, TTarget::New, ERROR_ACCESS_DENIED, false},  // its attributes
      {TCall::ReplaceFile, TTarget::File, ERROR_UNABLE_TO_MOVE_REPLACEMENT, false},
      {TCall::ReplaceFile, TTarget::File, ERROR_UNABLE_TO_REMOVE_REPLACED, false},
      {TCall::ReplaceFile, TTarget::File, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true},
      {TCall::ReplaceFile, TTarget::File, ERROR_ACCESS_DENIED, false},
  };
  for (const auto& Fault : Faults) {
    SCOPED_TRACE(std::string(NameOf(Fault.Call)) + " on " + NameOf(Fault.Target) + " error " +
                 std::to_string(Fault.Error));
    TTempFolder Dir;
    const std::string File = WinPath(Dir / "t.asm");
    WriteBytes(File, SampleTable());
    // Hidden, so that the attributes are copied.
    SetFileAttributesA(File.c_str(), FILE_ATTRIBUTE_HIDDEN);
    TFaultySys Sys(Fault.Call, Fault.Target, Fault.Error);
    Sys.RenameBeforeFailing = Fault.RenameBeforeFailing;
    Sys.Armed = !Fault.AfterReading;
    Sys.Before = [&Sys](TCall Call, TTarget, int, const std::string&) {
      if (Call == TCall::ReadFile) Sys.Armed = true;
    };
    const std::optional<EConversionError> Failure = ConversionFailureUnder(Sys, File);
    ASSERT_GE(Sys.Count(Fault.Call, Fault.Target), 1) << "the call was never made";
    ASSERT_TRUE(Failure);
    EXPECT_EQ(Failure->FileName(), File);
    EXPECT_EQ(Failure->Code().value(), static_cast<int>(Fault.Error));
    EXPECT_EQ(Failure->State(), TFileState::Untouched);
    EXPECT_EQ(ReadBytes(File), SampleTable());
    EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
  }
}

// ReplaceFile fails once it has moved the table to the backup name, and
// another file takes the table's name before the table is put back (as a
// case twin does in a folder that tells case apart): the table is not put
// over that file, and the report says where the table's content is.
TEST(Win32Conversion, TableMovedAsideAndItsNameTakenIsReportedWhereItIs) {
  TTempFolder Dir;
  const std::string File = WinPath(Dir / "t.asm");
  WriteBytes(File, SampleTable());
  const std::string Other = "; another file\r\n";
  TFaultySys Sys(TCall::ReplaceFile, TTarget::File, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
  Sys.RenameBeforeFailing = true;
  bool Replaced = false, Taken = false;
  Sys.Before = [&](TCall Call, TTarget, int, const std::string&) {
    if (Call == TCall::ReplaceFile) Replaced = true;
    else if (Replaced && !Taken && Call == TCall::CreateFile) Taken = (WriteBytes(File, Other), true);
  };
  const std::optional<EConversionError> Failure = ConversionFailureUnder(Sys, File);
  ASSERT_TRUE(Failure);
  EXPECT_EQ(Failure->Code().value(), static_cast<int>(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2));
  EXPECT_EQ(Failure->State(), TFileState::MovedAside);
  EXPECT_TRUE(Failure->Details().UndoCode) << "no reason why it was not put back";
  EXPECT_EQ(ReadBytes(File), Other);
  ASSERT_EQ(Failure->Where(), WinPath(Dir / ".t.asm.asm2rom-2"));
  EXPECT_EQ(ReadBytes(Failure->Where()), SampleTable());
  EXPECT_NE(std::string(Failure->what()).find("Its content is in \"" + Failure->Where() + "\"."), std::string::npos)
      << Failure->what();
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{".t.asm.asm2rom-2", "t.asm"}));
}

// The replace is done; only making it durable failed, and the message says so.
TEST(Win32Conversion, FolderThatCannotBeFlushedIsReported) {
  TTempFolder Dir;
  const std::string File = WinPath(Dir / "t.asm");
  WriteBytes(File, SampleTable());
  TFaultySys Sys(TCall::Flush, TTarget::Folder, ERROR_IO_DEVICE);
  const std::optional<EConversionError> Failure = ConversionFailureUnder(Sys, File);
  ASSERT_EQ(Sys.Count(TCall::Flush, TTarget::Folder), 1) << "the folder was never flushed";
  ASSERT_TRUE(Failure);
  EXPECT_EQ(Failure->Step(), TConversionStep::FlushFolder);
  EXPECT_EQ(Failure->State(), TFileState::ReplacedNotDurable);
  EXPECT_EQ(ReadBytes(File), SampleOutput());
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
}

// An edit made just before the replace (keeping size and time, as on a file
// system with coarse times) is found in the backup and put back.
TEST(Win32Conversion, EditJustBeforeTheReplaceIsPutBack) {
  TTempFolder Dir;
  const std::string File = WinPath(Dir / "t.asm");
  WriteBytes(File, SampleTable());
  std::string Edited = SampleTable();
  for (char& Byte : Edited)
    if (Byte == '0') Byte = '9';
  TFaultySys Sys;
  Sys.Before = [&](TCall Call, TTarget, int N, const std::string& Replaced) {
    if (Call != TCall::ReplaceFile || N != 0) return;
    HANDLE Handle =
        CreateFileW(Widen(Replaced).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(Handle, INVALID_HANDLE_VALUE);
    FILETIME Written{};
    GetFileTime(Handle, nullptr, nullptr, &Written);
    DWORD Done = 0;
    WriteFile(Handle, Edited.data(), static_cast<DWORD>(Edited.size()), &Done, nullptr);
    SetFileTime(Handle, nullptr, nullptr, &Written);
    CloseHandle(Handle);
  };
  const std::string Message = ConversionErrorUnder(Sys, File);
  EXPECT_NE(Message.find("changed by another program"), std::string::npos) << Message;
  EXPECT_EQ(ReadBytes(File), Edited);
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
}

// Hidden and system files stay so after a conversion; the archive attribute
// is set, since the content changed and backup programs go by it.
TEST(Win32Conversion, AttributesSurvive) {
  const struct {
    const char* Name;
    DWORD Before;
  } Cases[] = {
      {"hidden", FILE_ATTRIBUTE_HIDDEN},
      {"system", FILE_ATTRIBUTE_SYSTEM},
      {"hidden_system_archive", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
  };
  // Wine keeps no "not content indexed" attribute to test with.
  constexpr DWORD Shown = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempFolder Dir;
    const std::string File = WinPath(Dir / "t.asm");
    WriteBytes(File, SampleTable());
    ASSERT_TRUE(SetFileAttributesA(File.c_str(), Case.Before));
    // Wine shows every file as archived, whatever was set: the archive
    // attribute is checked on Windows only.
    const DWORD Before = GetFileAttributesA(File.c_str()) & Shown;
    ASSERT_EQ(Before & ~DWORD{FILE_ATTRIBUTE_ARCHIVE}, Case.Before & Shown & ~DWORD{FILE_ATTRIBUTE_ARCHIVE});
    EXPECT_EQ(ConvertImageFile(File), coConverted);
    EXPECT_EQ(ReadBytes(File), SampleOutput());
    EXPECT_EQ(GetFileAttributesA(File.c_str()) & Shown, Before | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
  }
}

// A device's name given bare, in the current folder: refused before the
// device is opened, and nothing is made beside it.
TEST(Win32Conversion, DeviceNameInTheCurrentFolderIsNotARegularFile) {
  TTempFolder Dir;
  wchar_t Previous[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, Previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(Widen(WinPath(Dir.Path())).c_str()));
  for (const char* Name : {"NUL.asm", "con.asm", "COM1.asm", "PRN"}) {
    SCOPED_TRACE(Name);
    EXPECT_EQ(ConversionErrorOf(Name),
              std::string("Cannot convert \"") + Name + "\": it is not a regular file.\nThe file was left untouched.");
    EXPECT_EQ(Dir.List(), std::vector<std::string>{});
  }
  SetCurrentDirectoryW(Previous);
}

// New content that a killed run left beside the file is removed by the next
// run; a name that another instance still holds is left to it.
TEST(Win32Conversion, LeftoversOfAKilledRunAreRemovedUnlessHeld) {
  TTempFolder Dir;
  const std::string File = WinPath(Dir / "t.asm");
  WriteBytes(File, SampleTable());
  WriteBytes(WinPath(Dir / ".t.asm.asm2rom-1"), SampleOutput());
  WriteBytes(WinPath(Dir / ".t.asm.asm2rom-2"), SampleTable());
  WriteBytes(WinPath(Dir / ".other.asm.asm2rom-1"), SampleTable());  // beside another file: not this run's
  const std::string HeldName = WinPath(Dir / ".t.asm.asm2rom-3");
  WriteBytes(HeldName, SampleOutput());
  HANDLE Held = CreateFileA(HeldName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(Held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ConvertImageFile(File), coConverted);
  CloseHandle(Held);
  EXPECT_EQ(ReadBytes(File), SampleOutput());
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{".other.asm.asm2rom-1", ".t.asm.asm2rom-3", "t.asm"}));
}

// The name is given to another file between the open and the check of its
// name: the file that was opened is not replaced under a name that is not its
// own, and the other file is not touched.
TEST(Win32Conversion, NameGivenToAnotherFileMeanwhileIsRefused) {
  TTempFolder Dir;
  const std::string File = WinPath(Dir / "t.asm");
  const std::string Moved = WinPath(Dir / "moved.asm");
  WriteBytes(File, SampleTable());
  const std::string Other = SampleTable() + "; another file\r\n";
  TFaultySys Sys;
  Sys.Before = [&](TCall Call, TTarget Target, int N, const std::string&) {
    if (Call != TCall::FinalPathName || Target != TTarget::File || N != 0) return;
    ASSERT_TRUE(MoveFileA(File.c_str(), Moved.c_str()));
    WriteBytes(File, Other);
  };
  const std::optional<EConversionError> Failure = ConversionFailureUnder(Sys, File);
  ASSERT_TRUE(Failure);
  EXPECT_EQ(Failure->Problem(), TConversionProblem::NameMoved);
  EXPECT_EQ(Failure->State(), TFileState::Untouched);
  EXPECT_EQ(ReadBytes(File), Other);
  EXPECT_EQ(ReadBytes(Moved), SampleTable());
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{"moved.asm", "t.asm"}));
}

}  // namespace
