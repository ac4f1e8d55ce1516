#pragma once

// A file that could not be converted, as a value: the step that failed, the
// file, the system's code or the reason the file was refused, and the state
// the file was left in. Presenters (the error box, the command line) word it;
// what() gives the box's wording, for callers that only want text.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

// What the conversion was doing when it failed.
enum class TConversionStep {
  Open,             // opening the file
  Examine,          // asking the system what it is
  FindFolder,       // finding and opening the folder that holds it
  Read,             // reading its table
  Convert,          // checking that it can and may be converted
  CreateTemporary,  // creating the new content's file beside it
  SetOwner,         // giving that file the original's owner and group
  CopyAttributes,   // its access list and extended attributes
  Write,            // writing the new content
  SetMode,          // its permission bits
  Flush,            // flushing the new content to disk
  CloseNew,         // closing the new content (deferred write errors show here)
  Replace,          // putting the new content in place
  Check,            // checking that what was swapped out is still what was read
  RemoveOld,        // removing the previous content from beside it
  FlushFolder,      // making the new name durable
  WriteStream,      // writing to standard output, which has no content of its own to keep
  Hold,             // keeping an output back in a temporary file until its table is known to convert
};

// Why the file was refused, when no system call failed (Problem::System: Code says).
enum class TConversionProblem {
  System,              // a system call failed; Code holds its error
  NotRegular,          // a device, FIFO, socket
  Folder,              // a folder, not a file
  Locked,              // another program kept it locked
  ReplacedRepeatedly,  // replaced again and again while waiting for the lock
  NameMoved,           // its name led to another file by the time the folder was opened
  ReadOnly,            // marked read-only
  NotWritable,         // the user may not write it (Code says why)
  HardLinks,           // Count hard links
  Immutable,           // append-only or immutable
  FolderFixed,         // its folder lets no name be replaced
  GroupNotKept,        // the new content could not be given the file's group (Count)
  TooShort,            // Count lines instead of nine
  NotATable,           // Detail says what is wrong with which line
  OutOfMemory,         // its lines do not fit in memory
  ChangedMeanwhile,    // another program changed it while it was being converted
  NewContentTaken,     // another program removed or replaced the new content beside it before it was put in place
  SameAsInput,         // the output is the input file itself
  AnotherUsers,        // the name belongs to another user in a folder shared by all (/tmp)
  Other,               // Detail holds the reason
};

// Where the file stands after the failure.
enum class TFileState {
  Untouched,           // exactly as it was
  Replaced,            // the new content is in place; Where names the previous content left beside it
  ReplacedNotDurable,  // the new content is in place but may not be on disk yet
  ChangedElsewhere,    // another program changed it and putting it back failed; Where holds its content
  MovedAside,          // its content is whole but no longer under its name, which it could not be put back under
                       // (UndoCode says why): Where holds it
};

// A failure as the step that met it knows it: everything but the file's name,
// which the boundary where the file's operation starts attaches (FailureOf).
struct TFailure {
  TConversionStep Step = TConversionStep::Convert;
  TConversionProblem Problem = TConversionProblem::System;
  std::error_code Code;     // the system's error, when a call failed
  std::uint64_t Count = 0;  // hard links, lines, group id: see the problem
  std::string Detail;       // words of the problem, for NotATable and Other
  TFileState State = TFileState::Untouched;
  std::string Where;         // a name beside the file that holds a copy (see the state)
  std::error_code UndoCode;  // why putting the file back failed (ChangedElsewhere)
  std::string LeftOver;      // a temporary file that could not be removed, if any
  std::error_code LeftOverCode;
  // The file's own name in its folder, where Where and LeftOver are: FailureOf
  // puts them beside the file's name as the caller gave it.
  std::string InFolderAs;
};

class EConversionError : public std::runtime_error {
public:
  // The failure with the file's name: Where and LeftOver beside it.
  struct TDetails : TFailure {
    std::string FileName;  // as the caller gave it
  };

  explicit EConversionError(TDetails Details);

  const TDetails& Details() const { return Details_; }
  TConversionStep Step() const { return Details_.Step; }
  const std::string& FileName() const { return Details_.FileName; }
  TConversionProblem Problem() const { return Details_.Problem; }
  const std::error_code& Code() const { return Details_.Code; }
  TFileState State() const { return Details_.State; }
  const std::string& Where() const { return Details_.Where; }

private:
  TDetails Details_;
};

// A step's failure, without the file: the step, the reason (a problem, or the
// system's code) and the state the file was left in. The fields a few
// failures add (Count, Detail, Where, UndoCode, LeftOver) are set by the step
// that knows them.
TFailure FailureAt(TConversionStep Step, TConversionProblem Problem, std::error_code Code = {},
                   TFileState State = TFileState::Untouched);

// A C stream's failure at Step, from errno (EIO where the stream set none).
TFailure StreamFailure(TConversionStep Step);

// The one way a failure of a file is made (the shape of Go's PathError), where
// the file's operation starts: Failure, for the file as the caller named it.
EConversionError FailureOf(const std::string& FileName, TFailure Failure);

// Words for the parts of a failure, shared by every presenter.
// "open NAME", "write the new content of NAME", ...: what could not be done
// to the file, its name (as the presenter shows it) in its place.
std::string PhraseOf(TConversionStep Step, const std::string& Name);
// "it is read-only", "No such file or directory", ...: why.
std::string ReasonOf(const EConversionError::TDetails& Details);
// The system's words for Code, without a trailing period or line break.
std::string SystemMessage(const std::error_code& Code);

// The failure in words, for every presenter, names shown through ShowName
// (which quotes them): "Cannot open "F": No such file or directory.\nThe file
// was left untouched."
std::string DescribeFailure(const EConversionError::TDetails& Details, std::string (*ShowName)(const std::string&));
