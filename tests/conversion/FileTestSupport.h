#pragma once

#include "ConversionError.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

// A fresh folder for one test, removed with everything in it afterwards.
class TTempFolder {
public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const { return Path_; }
  std::string operator/(const std::string& Name) const { return Path_ + "/" + Name; }
  // Names in the folder (or in its subfolder Sub), sorted.
  std::vector<std::string> List(const std::string& Sub = "") const;
  static std::vector<std::string> ListOf(const std::string& Folder);

private:
  std::string Path_;
};

std::string ReadBytes(const std::string& Path);
void WriteBytes(const std::string& Path, const std::string& Bytes, unsigned Mode = 0644);

// The message of the EConversionError that converting Name raises, or "(no error)".
std::string ConversionErrorOf(const std::string& Name);
// The failure that converting Name raises, if any.
std::optional<EConversionError> ConversionFailureOf(const std::string& Name);

// Every regular file in a folder with its bytes, to show that a failure changed nothing.
class TFolderSnapshot {
public:
  explicit TFolderSnapshot(const TTempFolder& Folder);
  // Adds a test failure for every file added, removed or changed since.
  void ExpectUnchanged() const;

private:
  const TTempFolder& Folder_;
  std::vector<std::string> Names_;
  std::vector<std::pair<std::string, std::string>> Files_;
};

// A nine-line table and what it becomes.
std::string SampleTable();
std::string SampleOutput();
// What -o writes for a table whose conversion in place is InPlace: the same
// array inside the include guard Guard, followed by its length, Elements.
std::string AsHeader(const std::string& InPlace, const std::string& Guard, int Elements);

#ifndef _WIN32
// The file's own status (not following a link); a test failure when there is none.
struct stat StatOf(const std::string& Path);
#endif

// Runs Body in a forked child and returns its exit code, or -1 when it did
// not exit normally; what it printed to its standard output goes to Output.
// For cases that must change user or mount namespace.
#ifndef _WIN32
int RunInChild(const std::function<int()>& Body, std::string* Output = nullptr);
// Becomes the unprivileged user nobody, with no supplementary groups, for good.
bool BecomeNobody();

// The fixture of the cases that need root to set up (other users, mounts): run
// by another user they skip, saying so; CI runs as root and runs them all. Each
// file names its suites after their subject (using ReplaceOtherUsers = TRootOnly).
class TRootOnly : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users or mount a file system";
  }
};
#endif
