// ConvertImageFile on Windows: the rewrite through ReplaceFile, what it
// refuses, a file held open by another program, and every call made to fail.

#include "FileTestSupport.h"
#include "ImageConversion.h"
#include "win32/Win32Sys.h"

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

TEST(Win32Conversion, RefusesWhatItCannotReplaceSafely) {
  const struct {
    const char* Name;
    std::function<std::string(const TTempFolder&)> Setup;
    const char* Reason;
  } Cases[] = {
      {"read_only",
       [](const TTempFolder& D) {
         WriteBytes(D / "r.asm", SampleTable(), 0444);
         return D / "r.asm";
       },
       "it is read-only"},
      {"folder",
       [](const TTempFolder& D) {
         CreateDirectoryA((D / "dir.asm").c_str(), nullptr);
         return D / "dir.asm";
       },
       "it is a folder, not a file"},
      {"hard_linked",
       [](const TTempFolder& D) {
         WriteBytes(D / "h.asm", SampleTable());
         CreateHardLinkA((D / "other.asm").c_str(), (D / "h.asm").c_str(), nullptr);
         return D / "h.asm";
       },
       "it has 2 hard links"},
      {"short_file",
       [](const TTempFolder& D) {
         WriteBytes(D / "s.asm", "first\r\nxxxxxA\r\n");
         return D / "s.asm";
       },
       "it holds 2 lines, but a table needs nine"},
      {"missing", [](const TTempFolder& D) { return D / "missing.asm"; }, "Cannot open"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempFolder Dir;
    const std::string Name = WinPath(Case.Setup(Dir));
    const TFolderSnapshot Before(Dir);
    const std::string Message = ConversionErrorOf(Name);
    EXPECT_NE(Message.find("\"" + Name + "\""), std::string::npos) << Message;
    EXPECT_NE(Message.find(Case.Reason), std::string::npos) << Message;
    Before.ExpectUnchanged();
  }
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

enum class TCall { CreateFile, GetFileInformation, FinalPathName, ReadFile, WriteFile, Flush, CloseHandle, ReplaceFile };

const char* NameOf(TCall Call) {
  static const char* const Names[] = {"CreateFile", "GetFileInformation", "FinalPathName", "ReadFile",
                                      "WriteFile",  "FlushFileBuffers",   "CloseHandle",   "ReplaceFile"};
  return Names[static_cast<int>(Call)];
}

// The real calls, except that the Nth call of one kind fails with Error.
class TFaultySys : public TWin32Sys {
public:
  TFaultySys(TCall Call, int Nth, DWORD Error) : Call_(Call), Nth_(Nth), Error_(Error) {}
  std::map<TCall, int> Counts;
  // ReplaceFile's worst failure: the original already renamed to the backup.
  bool RenameBeforeFailing = false;
  // Runs just before the first ReplaceFile, as another program would.
  std::function<void(const std::string&)> BeforeReplace;

  HANDLE CreateFile(const std::string& Name, DWORD Access, DWORD Share, DWORD Disposition, DWORD Flags) override {
    return Fails(TCall::CreateFile) ? INVALID_HANDLE_VALUE
                                    : TWin32Sys::CreateFile(Name, Access, Share, Disposition, Flags);
  }
  BOOL GetFileInformation(HANDLE File, BY_HANDLE_FILE_INFORMATION* Info) override {
    return Fails(TCall::GetFileInformation) ? FALSE : TWin32Sys::GetFileInformation(File, Info);
  }
  bool FinalPathName(HANDLE File, std::string& Name) override {
    return !Fails(TCall::FinalPathName) && TWin32Sys::FinalPathName(File, Name);
  }
  BOOL ReadFile(HANDLE File, void* Buffer, DWORD Size, DWORD* Got) override {
    return Fails(TCall::ReadFile) ? FALSE : TWin32Sys::ReadFile(File, Buffer, Size, Got);
  }
  BOOL WriteFile(HANDLE File, const void* Buffer, DWORD Size, DWORD* Written) override {
    return Fails(TCall::WriteFile) ? FALSE : TWin32Sys::WriteFile(File, Buffer, Size, Written);
  }
  BOOL FlushFileBuffers(HANDLE File) override {
    return Fails(TCall::Flush) ? FALSE : TWin32Sys::FlushFileBuffers(File);
  }
  BOOL CloseHandle(HANDLE File) override {
    const bool Fail = Fails(TCall::CloseHandle);
    TWin32Sys::CloseHandle(File);
    if (Fail) SetLastError(Error_);
    return Fail ? FALSE : TRUE;
  }
  BOOL ReplaceFile(const std::string& Replaced, const std::string& Replacement, const std::string& Backup) override {
    if (BeforeReplace) std::exchange(BeforeReplace, nullptr)(Replaced);
    if (Fails(TCall::ReplaceFile)) {
      if (RenameBeforeFailing) MoveFileA(Replaced.c_str(), Backup.c_str());
      SetLastError(Error_);
      return FALSE;
    }
    return TWin32Sys::ReplaceFile(Replaced, Replacement, Backup);
  }
  void Sleep(DWORD) override {}

private:
  bool Fails(TCall Call) {
    if (++Counts[Call] != Nth_ || Call != Call_) return false;
    SetLastError(Error_);
    return true;
  }
  TCall Call_;
  int Nth_;
  DWORD Error_;
};

TEST(Win32Conversion, EachSystemCallFailingInTurn) {
  const struct {
    TCall Call;
    int Nth;
    DWORD Error;
    bool RenameBeforeFailing;
  } Faults[] = {
      {TCall::CreateFile, 1, ERROR_ACCESS_DENIED, false},       // opening to read
      {TCall::GetFileInformation, 1, ERROR_IO_DEVICE, false},   //
      {TCall::FinalPathName, 1, ERROR_IO_DEVICE, false},        //
      {TCall::ReadFile, 1, ERROR_IO_DEVICE, false},             //
      {TCall::CloseHandle, 1, ERROR_IO_DEVICE, false},          // closing after reading
      {TCall::CreateFile, 2, ERROR_ACCESS_DENIED, false},       // the temporary file
      {TCall::WriteFile, 1, ERROR_DISK_FULL, false},            //
      {TCall::Flush, 1, ERROR_IO_DEVICE, false},                //
      {TCall::CloseHandle, 2, ERROR_IO_DEVICE, false},          // closing the temporary file
      {TCall::CreateFile, 3, ERROR_ACCESS_DENIED, false},       // checking it is the same file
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
    std::string Message;
    {
      TScopedWin32Sys Use(Sys);
      Message = ConversionErrorOf(File);
    }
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
  std::string Message;
  {
    TScopedWin32Sys Use(Sys);
    Message = ConversionErrorOf(File);
  }
  EXPECT_NE(Message.find("changed by another program"), std::string::npos) << Message;
  EXPECT_EQ(ReadBytes(File), Edited);
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
}

}  // namespace
