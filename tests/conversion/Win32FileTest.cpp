// ConvertImageFile on Windows: the rewrite through ReplaceFile, a file held
// open by another program, an edit put back, and Windows' own calls made to fail.

#include "FileTestSupport.h"
#include "ImageConversion.h"
#include "Win32FaultySys.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <map>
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
  const std::string Message = ConversionErrorOf(File);
  CloseHandle(Held);
  EXPECT_NE(Message.find("Cannot replace \"" + File + "\""), std::string::npos) << Message;
  EXPECT_NE(Message.find("another program keeps it open"), std::string::npos) << Message;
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
    int Nth;
    DWORD Error;
    bool RenameBeforeFailing;
  } Faults[] = {
      // The steps that every platform has are in ReplaceContractTest; these are Windows' own.
      {TCall::FinalPathName, 1, ERROR_IO_DEVICE, false},
      {TCall::CloseHandle, 1, ERROR_IO_DEVICE, false},  // closing after reading
      {TCall::ReplaceFile, 1, ERROR_UNABLE_TO_MOVE_REPLACEMENT, false},
      {TCall::ReplaceFile, 1, ERROR_UNABLE_TO_REMOVE_REPLACED, false},
      {TCall::ReplaceFile, 1, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true},
      {TCall::ReplaceFile, 1, ERROR_ACCESS_DENIED, false},
  };
  for (const auto& Fault : Faults) {
    SCOPED_TRACE(std::string(NameOf(Fault.Call)) + " #" + std::to_string(Fault.Nth) + " error " +
                 std::to_string(Fault.Error));
    TTempFolder Dir;
    const std::string File = WinPath(Dir / "t.asm");
    WriteBytes(File, SampleTable());
    TFaultySys Sys(Fault.Call, Fault.Nth, Fault.Error);
    Sys.RenameBeforeFailing = Fault.RenameBeforeFailing;
    const std::string Message = ConversionErrorUnder(Sys, File);
    ASSERT_GE(Sys.Counts[Fault.Call], Fault.Nth) << "the call was never made";
    EXPECT_NE(Message.find("\"" + File + "\""), std::string::npos) << Message;
    EXPECT_NE(Message.find("The file was left untouched."), std::string::npos) << Message;
    EXPECT_EQ(ReadBytes(File), SampleTable());
    EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
  }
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
  TFaultySys Sys(TCall::ReplaceFile, 0, 0);
  Sys.BeforeReplace = [&](const std::string& Replaced) {
    HANDLE Handle = CreateFileA(Replaced.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

}  // namespace
