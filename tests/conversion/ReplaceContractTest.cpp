// What the safe replace promises on every platform: the same refusals, and
// the same words and the same state afterwards for a failure at each step,
// whatever the system calls beneath it.

#include "FileTestSupport.h"
#include "ImageConversion.h"
#ifdef _WIN32
#include "Win32FaultySys.h"
#else
#include "FaultySys.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
#define ON_PLATFORM(Posix, Windows) Windows
using TError = DWORD;
std::string Native(std::string Path) {
  for (char& C : Path)
    if (C == '/') C = '\\';
  return Path;
}
#else
#define ON_PLATFORM(Posix, Windows) Posix
using TError = int;
std::string Native(std::string Path) { return Path; }
#endif

// The system's words for Error, as every message words them.
std::string ReasonText(TError Error) {
  const std::error_category& Category = ON_PLATFORM(std::generic_category(), std::system_category());
  return SystemMessage(std::error_code(static_cast<int>(Error), Category));
}

struct TRefusal {
  const char* Name;
  std::function<std::string(const TTempFolder&)> Setup;  // returns the name to convert
  const char* Reason;
};

std::vector<TRefusal> Refusals() {
  std::vector<TRefusal> Cases = {
      {"missing", [](const TTempFolder& D) { return D / "missing.asm"; }, "Cannot open"},
      {"read_only",
       [](const TTempFolder& D) {
         WriteBytes(D / "r.asm", SampleTable(), 0444);
         return D / "r.asm";
       },
       "it is read-only"},
      {"folder",
       [](const TTempFolder& D) {
         fs::create_directory(D / "dir.asm");
         return D / "dir.asm";
       },
       "it is a folder, not a file"},
      {"hard_linked",
       [](const TTempFolder& D) {
         WriteBytes(D / "h.asm", SampleTable());
         fs::create_hard_link(D / "h.asm", D / "other.asm");
         return D / "h.asm";
       },
       "it has 2 hard links"},
      {"short_file",
       [](const TTempFolder& D) {
         WriteBytes(D / "s.asm", "first\r\nxxxxxA\r\nxxxxxB\r\n");
         return D / "s.asm";
       },
       "it holds 3 lines, but a table needs nine"},
      {"empty_file",
       [](const TTempFolder& D) {
         WriteBytes(D / "e.asm", "");
         return D / "e.asm";
       },
       "it holds 0 lines"},
      {"marker_without_line_feed",
       [](const TTempFolder& D) {
         WriteBytes(D / "m.asm", "//Pelvorin made by Nusk");
         return D / "m.asm";
       },
       "it holds 1 line, but"},
  };
#ifndef _WIN32
  const std::vector<TRefusal> Posix = {
      {"symlink_loop",
       [](const TTempFolder& D) {
         ::symlink((D / "b").c_str(), (D / "a").c_str());
         ::symlink((D / "a").c_str(), (D / "b").c_str());
         return D / "a";
       },
       "Too many levels of symbolic links"},
      {"dangling_symlink",
       [](const TTempFolder& D) {
         ::symlink((D / "gone").c_str(), (D / "a").c_str());
         return D / "a";
       },
       "No such file or directory"},
      {"fifo",
       [](const TTempFolder& D) {
         ::mkfifo((D / "pipe.asm").c_str(), 0644);
         return D / "pipe.asm";
       },
       "it is not a regular file"},
      {"socket",
       [](const TTempFolder& D) {
         const int Socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un Address{};
         Address.sun_family = AF_UNIX;
         const std::string Path = D / "sock.asm";
         Path.copy(Address.sun_path, sizeof Address.sun_path - 1);
         ::bind(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address);
         ::close(Socket);
         return Path;
       },
       "it is not a regular file"},
  };
  Cases.insert(Cases.end(), Posix.begin(), Posix.end());
#else
  // Windows reads these names as devices in any folder and with any extension.
  for (const char* Device : {"CON.asm", "NUL.asm", "COM1.asm", "lpt2.ASM", "aux"})
    Cases.push_back({Device, [Device](const TTempFolder& D) { return D / Device; }, "it is not a regular file"});
#endif
  return Cases;
}

// Every refusal leaves the file byte for byte as it was and nothing beside it.
TEST(ReplaceContract, RefusesWhatItCannotReplaceSafely) {
  for (const TRefusal& Case : Refusals()) {
    SCOPED_TRACE(Case.Name);
    TTempFolder Dir;
    const std::string Name = Native(Case.Setup(Dir));
    const TFolderSnapshot Before(Dir);
    const std::string Message = ConversionErrorOf(Name);
    EXPECT_NE(Message.find("\"" + Name + "\""), std::string::npos) << Message;
    EXPECT_NE(Message.find(Case.Reason), std::string::npos) << Message;
    EXPECT_NE(Message.find("The file was left untouched."), std::string::npos) << Message;
    Before.ExpectUnchanged();
  }
}

// Names in any script: converted, refused and quoted as they are named. On
// Windows this runs in a program without the manifest that makes the ANSI code
// page UTF-8, as on Windows before 1903: the wide calls alone must do it.
TEST(ReplaceContract, NamesInAnyScript) {
  TTempFolder Dir;
  for (const std::string Name : {"Спрайт.asm", "画像テーブル.asm", "Ärger ß.asm"}) {
    SCOPED_TRACE(Name);
    const std::string File = Native(Dir / Name);
    WriteBytes(File, SampleTable());
    EXPECT_EQ(ConvertImageFile(File), coConverted);
    EXPECT_EQ(ReadBytes(File), SampleOutput());
    EXPECT_EQ(ConvertImageFile(File), coAlreadyConverted);
    const std::string ReadOnly = Native(Dir / ("ro " + Name));
    WriteBytes(ReadOnly, SampleTable(), 0444);
    EXPECT_EQ(ConversionErrorOf(ReadOnly),
              "Cannot convert \"" + ReadOnly + "\": it is read-only.\nThe file was left untouched.");
    EXPECT_EQ(ReadBytes(ReadOnly), SampleTable());
  }
  EXPECT_EQ(Dir.List().size(), 6u);
}

// A name that ends in a separator names a folder, as an output and as a
// table alike: nothing is written under the name before the separator, the
// file of that name is not touched, and an existing folder is refused as one.
// The report names the file as it was given, and says what was not done to an
// output: written, not converted.
TEST(ReplaceContract, ANameEndingInASeparatorIsAFolder) {
  const char Separator = ON_PLATFORM('/', '\\');
  const struct {
    const char* Name;
    bool Output;
    const char* Given;   // before the separator
    std::string Reason;  // empty where the system's words vary (Windows and Wine)
  } Cases[] = {
      {"output, no such folder", true, "build", ON_PLATFORM(ReasonText(ENOTDIR), ReasonText(ERROR_PATH_NOT_FOUND))},
      {"output, a file", true, "o.h", ON_PLATFORM(ReasonText(ENOTDIR), "")},
      {"output, a file with a dot", true, "o.h.", ON_PLATFORM(ReasonText(ENOTDIR), "")},
      {"output, a folder", true, "sub", "it is a folder, not a file"},
      {"table, a file", false, "t.asm", ON_PLATFORM(ReasonText(ENOTDIR), "")},
      {"table, a folder", false, "sub", "it is a folder, not a file"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempFolder Dir;
    WriteBytes(Dir / "t.asm", SampleTable());
    WriteBytes(Dir / "o.h", "/* o.h */\n");
    fs::create_directory(Dir / "sub");
    const TFolderSnapshot Before(Dir);
    const std::string Name = Native(Dir / Case.Given) + Separator;
    std::optional<EConversionError> Failure;
    try {
      if (Case.Output) ConvertImageFileTo(Native(Dir / "t.asm"), Name);
      else ConvertImageFile(Name);
    } catch (const EConversionError& Error) {
      Failure = Error;
    }
    ASSERT_TRUE(Failure) << "nothing refused";
    EXPECT_EQ(Failure->FileName(), Name);
    EXPECT_EQ(Failure->State(), TFileState::Untouched);
    const std::string Message = Failure->what();
    if (!Case.Reason.empty()) {
      EXPECT_NE(Message.find(": " + Case.Reason + "."), std::string::npos) << Message;
    }
    if (Case.Output) {
      EXPECT_EQ(Message.find("Cannot convert"), std::string::npos) << Message;
    }
    Before.ExpectUnchanged();
    EXPECT_EQ(Dir.List(), (std::vector<std::string>{"o.h", "sub", "t.asm"}));
    EXPECT_EQ(Dir.List("sub"), std::vector<std::string>{});
  }
}

// A refusal of an existing output is about the output: "cannot replace
// ro.h", not "cannot convert ro.h" as if it were the table.
TEST(ReplaceContract, ARefusedOutputIsNamedAsTheOutput) {
  TTempFolder Dir;
  WriteBytes(Dir / "t.asm", SampleTable());
  const std::string Output = Native(Dir / "ro.h");
  WriteBytes(Output, "/* ro.h */\n", 0444);
  const TFolderSnapshot Before(Dir);
  std::string Message = "(no error)";
  try {
    ConvertImageFileTo(Native(Dir / "t.asm"), Output);
  } catch (const EConversionError& Error) {
    Message = Error.what();
  }
  EXPECT_EQ(Message, "Cannot replace \"" + Output + "\": it is read-only.\nThe file was left untouched.");
  Before.ExpectUnchanged();
}

enum class TAfter { Unchanged, ReplacedOldLeft };

struct TPlatformCall {
  TCall Call;
  TTarget Target;  // what the failing call acts on
  TError Error;
};

struct TStepFault {
  const char* Step;
  TPlatformCall Fault;
  const char* Action;  // how the message starts
  TAfter After;
};

TEST(ReplaceContract, AFailureAtEachStepIsReportedAndLosesNothing) {
  const TStepFault Steps[] = {
      {"opening the file",
       {ON_PLATFORM(TCall::OpenAt, TCall::CreateFile), TTarget::File, ON_PLATFORM(EACCES, ERROR_ACCESS_DENIED)},
       "Cannot open",
       TAfter::Unchanged},
      {"examining it",
       {ON_PLATFORM(TCall::Fstat, TCall::GetFileInformation), TTarget::File, ON_PLATFORM(EIO, ERROR_IO_DEVICE)},
       "Cannot examine",
       TAfter::Unchanged},
      {"reading it",
       {ON_PLATFORM(TCall::Read, TCall::ReadFile), TTarget::File, ON_PLATFORM(EIO, ERROR_IO_DEVICE)},
       "Cannot read",
       TAfter::Unchanged},
      {"creating the new file",
       {ON_PLATFORM(TCall::OpenAt, TCall::CreateFile), TTarget::New, ON_PLATFORM(ENOSPC, ERROR_DISK_FULL)},
       "Cannot create a temporary file beside",
       TAfter::Unchanged},
      {"writing it",
       {ON_PLATFORM(TCall::Write, TCall::WriteFile), TTarget::New, ON_PLATFORM(ENOSPC, ERROR_DISK_FULL)},
       "Cannot write the new content of",
       TAfter::Unchanged},
      {"flushing it",
       {ON_PLATFORM(TCall::Fsync, TCall::Flush), TTarget::New, ON_PLATFORM(EIO, ERROR_IO_DEVICE)},
       "Cannot flush the new content of",
       TAfter::Unchanged},
      {"closing it",
       {ON_PLATFORM(TCall::Close, TCall::CloseHandle), TTarget::New, ON_PLATFORM(EIO, ERROR_IO_DEVICE)},
       "Cannot close the new content of",
       TAfter::Unchanged},
      {"putting it in place",
       {ON_PLATFORM(TCall::ExchangeAt, TCall::ReplaceFile), TTarget::File, ON_PLATFORM(EIO, ERROR_ACCESS_DENIED)},
       "Cannot replace",
       TAfter::Unchanged},
      {"checking the old file",
       {ON_PLATFORM(TCall::OpenAt, TCall::CreateFile), TTarget::Ours, ON_PLATFORM(EIO, ERROR_ACCESS_DENIED)},
       "Cannot replace",
       TAfter::Unchanged},
      {"removing the old file",
       {ON_PLATFORM(TCall::UnlinkAt, TCall::DeleteFile), TTarget::Ours, ON_PLATFORM(EIO, ERROR_ACCESS_DENIED)},
       "The content of",
       TAfter::ReplacedOldLeft},
  };
  for (const TStepFault& Step : Steps) {
    const std::string Reason = ReasonText(Step.Fault.Error);
    TTempFolder Dir;
    const std::string File = Native(Dir / "t.asm");
    WriteBytes(File, SampleTable(), 0640);
    SCOPED_TRACE(std::string(Step.Step) + " (" + NameOf(Step.Fault.Call) + " on " + NameOf(Step.Fault.Target) +
                 "): " + Reason);
    TFaultySys Sys(Step.Fault.Call, Step.Fault.Target, Step.Fault.Error);
    const std::string Message = ConversionErrorUnder(Sys, File);
    ASSERT_GE(Sys.Count(Step.Fault.Call, Step.Fault.Target), 1) << "the call was never made";
    EXPECT_EQ(Message.rfind(Step.Action, 0), 0u) << Message;
    EXPECT_NE(Message.find("\"" + File + "\""), std::string::npos) << Message;
    EXPECT_NE(Message.find(Reason), std::string::npos) << Message;
    if (Step.After == TAfter::Unchanged) {
      EXPECT_NE(Message.find("The file was left untouched."), std::string::npos) << Message;
      EXPECT_EQ(ReadBytes(File), SampleTable());
      EXPECT_EQ(Dir.List(), std::vector<std::string>{"t.asm"});
    } else {
      EXPECT_EQ(ReadBytes(File), SampleOutput());
      const std::vector<std::string> Names = Dir.List();
      ASSERT_EQ(Names.size(), 2u);
      EXPECT_NE(Message.find("its previous content is left in \"" + Native(Dir / Names[0]) + "\""), std::string::npos)
          << Message;
      EXPECT_EQ(ReadBytes(Dir / Names[0]), SampleTable());
    }
  }
}

}  // namespace

namespace {

// A step fails without the file's name; the boundary names the file once and
// puts what was left beside it as the user named the file (bare, where a link
// led to another folder), for the words as for the fields.
TEST(ReplaceContract, AFailureIsNamedOnceWhereTheFilesOperationStarts) {
  const struct {
    const char* Case;
    std::string FileName, InFolderAs, Beside;
  } Cases[] = {
      {"a name in a folder", "dir/t.asm", "t.asm", "dir/"},
      {"a bare name", "t.asm", "t.asm", ""},
      {"a Windows path", "C:\\dir\\t.asm", "t.asm", "C:\\dir\\"},
      {"a link into another folder", "dir/link.asm", "t.asm", ""},
  };
  const std::error_code Code = std::make_error_code(std::errc::io_error);
  const std::error_code LeftOverCode = std::make_error_code(std::errc::permission_denied);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Case);
    TFailure Step = FailureAt(TConversionStep::RemoveOld, TConversionProblem::System, Code, TFileState::Replaced);
    Step.Where = ".t.asm.asm2rom-1";
    Step.LeftOver = ".t.asm.asm2rom-2";
    Step.LeftOverCode = LeftOverCode;
    Step.InFolderAs = Case.InFolderAs;
    const EConversionError Failure = FailureOf(Case.FileName, Step);
    EXPECT_EQ(Failure.Step(), TConversionStep::RemoveOld);
    EXPECT_EQ(Failure.FileName(), Case.FileName);
    EXPECT_EQ(Failure.Code(), Code);
    EXPECT_EQ(Failure.State(), TFileState::Replaced);
    EXPECT_EQ(Failure.Where(), Case.Beside + ".t.asm.asm2rom-1");
    EXPECT_EQ(Failure.Details().LeftOver, Case.Beside + ".t.asm.asm2rom-2");
    EXPECT_EQ(std::string(Failure.what()),
              "The content of \"" + Case.FileName + "\" was replaced, but its previous content is left in \"" +
                  Case.Beside + ".t.asm.asm2rom-1\": " + SystemMessage(Code) + ".\nThe temporary file \"" +
                  Case.Beside + ".t.asm.asm2rom-2\" could not be removed: " + SystemMessage(LeftOverCode) + ".");
  }
}

}  // namespace
