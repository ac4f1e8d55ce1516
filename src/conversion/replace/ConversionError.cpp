/*
 * Turns a failed conversion step into an exception that carries both the facts and finished text.
 * A step builds a nameless TFailure; where the file's operation starts, FailureOf adds the file
 * name, rewrites the neighbouring names to match it and constructs the exception. The constructor
 * words the failure at once through DescribeFailure, which joins a phrase for the step, a reason
 * for the problem and the system's message according to the state the file was left in. A
 * presenter that shows names differently can call DescribeFailure again on the stored details with
 * its own quoting function.
 */
#include "ConversionError.h"

#include "FileTypes.h"

#include "WideText.h"

#include <cerrno>

namespace {

// The quoting used for what(); quotes inside Name are not escaped.
std::string PlainQuote(const std::string& Name) { return "\"" + Name + "\""; }

// Only a count of 1 takes One: 0 gives "0 lines", 1 gives "1 line".
std::string Plural(std::uint64_t Count, const char* One, const char* Many) {
  return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

// Name, a name in the folder of the file that FileName leads to (its own name
// there InFolderAs), as a person can find it: beside the file as they named
// it, or bare when a link led elsewhere.
std::string Beside(const std::string& FileName, const std::string& InFolderAs, const std::string& Name) {
  // Trailing separators go first, so that "dir/a/" has the last part "a" and not an empty one. The
  // size check keeps a lone "/" whole.
  std::string Given = FileName;
  while (Given.size() > 1 && (Given.back() == '/' || Given.back() == '\\')) Given.pop_back();
  const std::size_t Slash = Given.find_last_of("/\\");
  // For "dir/a.txt" BaseAt is 4; with InFolderAs "a.txt" and Name "b" the result is "dir/b".
  // Without a separator BaseAt is 0 and the result is the bare Name.
  const std::size_t BaseAt = Slash == std::string::npos ? 0 : Slash + 1;
  if (Given.compare(BaseAt, std::string::npos, InFolderAs) != 0) return Name;
  return Given.substr(0, BaseAt) + Name;
}

}  // namespace

// The base class is initialized before Details_, so the text is built while Details is still
// whole; only then is it moved into the member.
EConversionError::EConversionError(TDetails Details)
    : std::runtime_error(DescribeFailure(Details, PlainQuote)), Details_(std::move(Details)) {}

// Count, Detail, Where, UndoCode and the leftover fields keep their defaults; a step that needs
// them sets them on the result.
TFailure FailureAt(TConversionStep Step, TConversionProblem Problem, std::error_code Code, TFileState State) {
  TFailure F;
  F.Step = Step;
  F.Problem = Problem;
  F.Code = Code;
  F.State = State;
  return F;
}

TFailure StreamFailure(TConversionStep Step) {
  // errno must still be the stream's own, so call this before anything else that may change it.
  // The value is a POSIX code, hence the generic category, which SystemMessage words through
  // Code.message() on every platform.
  return FailureAt(Step, TConversionProblem::System, std::error_code(errno ? errno : EIO, std::generic_category()));
}

EConversionError FailureOf(const std::string& FileName, TFailure Failure) {
  EConversionError::TDetails D;
  // Assigns only the base part of D; FileName is filled in separately.
  static_cast<TFailure&>(D) = std::move(Failure);
  D.FileName = FileName;
  // An empty name has to stay empty: Beside could turn it into "dir/", and DescribeFailure takes a
  // non-empty LeftOver as a file to report.
  if (!D.Where.empty()) D.Where = Beside(FileName, D.InFolderAs, D.Where);
  if (!D.LeftOver.empty()) D.LeftOver = Beside(FileName, D.InFolderAs, D.LeftOver);
  return EConversionError(std::move(D));
}

std::string SystemMessage(const std::error_code& Code) {
#ifdef _WIN32
  // Only codes of the system category are Windows error numbers; errno values arrive in the
  // generic category and go to message() below.
  if (Code.category() == std::system_category()) {
    // The DWORD argument selects another overload, so this is no recursion.
    std::string Text = ::SystemMessage(static_cast<DWORD>(Code.value()));
    // ERROR_SHARING_VIOLATION and ERROR_LOCK_VIOLATION, after the retries: say who is in the way.
    if (Code.value() == ERROR_SHARING_VIOLATION || Code.value() == ERROR_LOCK_VIOLATION)
      Text += " (another program keeps it open)";
    return Text;
  }
#endif
  return Code.message();
}

std::string PhraseOf(TConversionStep Step, const std::string& Name) {
  switch (Step) {
    case TConversionStep::Open: return "open " + Name;
    case TConversionStep::Examine: return "examine " + Name;
    case TConversionStep::FindFolder: return "open the folder of " + Name;
    case TConversionStep::Read: return "read " + Name;
    case TConversionStep::Convert: return "convert " + Name;
    case TConversionStep::CreateTemporary: return "create a temporary file beside " + Name;
    case TConversionStep::SetOwner: return "set the owner of the new content of " + Name;
    case TConversionStep::CopyAttributes: return "copy the access rights and attributes of " + Name;
    case TConversionStep::Write: return "write the new content of " + Name;
    case TConversionStep::SetMode: return "set the permissions of the new content of " + Name;
    case TConversionStep::Flush: return "flush the new content of " + Name;
    case TConversionStep::CloseNew: return "close the new content of " + Name;
    case TConversionStep::Replace:
    // Check shares the wording of Replace; ReasonOf adds that it was the check that failed.
    case TConversionStep::Check: return "replace " + Name;
    case TConversionStep::RemoveOld: return "remove the previous content of " + Name;
    case TConversionStep::FlushFolder: return "flush the folder of " + Name;
    case TConversionStep::WriteStream: return "write to " + Name;
    case TConversionStep::Hold: return "keep the output for " + Name + " in a temporary file";
  }
  // Reached only by a value outside the enumeration.
  return "convert " + Name;
}

std::string ReasonOf(const EConversionError::TDetails& D) {
  switch (D.Problem) {
    case TConversionProblem::System:
      if (D.Step == TConversionStep::Check) return "cannot check it again: " + SystemMessage(D.Code);
      // The ReplacedNotDurable text leaves out the step's phrase, so the reason itself has to name
      // the folder flush.
      if (D.Step == TConversionStep::FlushFolder) return "cannot flush its folder: " + SystemMessage(D.Code);
      return SystemMessage(D.Code);
    case TConversionProblem::NotRegular: return "it is not a regular file";
    case TConversionProblem::Folder: return "it is a folder, not a file";
    case TConversionProblem::Locked:
      return "another program keeps it locked (it was still locked after " + std::to_string(kLockWaitSeconds) +
             " seconds)";
    case TConversionProblem::ReplacedRepeatedly: return "it is being replaced again and again by another program";
    case TConversionProblem::NameMoved: return "its name leads to another file now";
    case TConversionProblem::ReadOnly: return "it is read-only";
    case TConversionProblem::NotWritable: return "it may not be written (" + SystemMessage(D.Code) + ")";
    case TConversionProblem::HardLinks:
      return "it has " + std::to_string(D.Count) +
             " hard links, and rewriting it under one name would split it from the others";
    case TConversionProblem::Immutable:
      return "the system keeps it from being changed (it is append-only or immutable)";
    case TConversionProblem::FolderFixed:
      return "its folder lets no file in it be replaced (the folder is append-only or immutable)";
    case TConversionProblem::GroupNotKept:
      // Count is the group's number here, not a quantity.
      return "its group (" + std::to_string(D.Count) +
             ") cannot be given to the new content, because you are not a member of it; another group "
             "would change who may read the file (" +
             SystemMessage(D.Code) + ")";
    case TConversionProblem::TooShort:
      return "it holds " + Plural(D.Count, "line", "lines") +
             ", but a table needs nine (a first line and eight data lines)";
    case TConversionProblem::OutOfMemory: return "there is not enough memory for its lines";
    case TConversionProblem::ChangedMeanwhile: return "it was changed by another program while it was being converted";
    case TConversionProblem::NewContentTaken:
      return "its new content was removed or replaced by another program before it could be put in place";
    case TConversionProblem::SameAsInput: return "it and the table are the same file";
    case TConversionProblem::AnotherUsers:
      return "it belongs to another user in a folder that everyone may write, and is left to them";
    case TConversionProblem::NotATable:
    // Detail lands inside a sentence: DescribeFailure follows it with a period or a further
    // clause, as it does every other reason.
    case TConversionProblem::Other: return D.Detail;
  }
  return D.Detail;
}

// ShowName is applied to file names alone, and being a plain function pointer it cannot carry
// state. Where must be set for Replaced, ChangedElsewhere and MovedAside, and UndoCode for the
// last two, since their texts use them unchecked.
std::string DescribeFailure(const EConversionError::TDetails& D, std::string (*ShowName)(const std::string&)) {
  const std::string File = ShowName(D.FileName);
  std::string Text;
  switch (D.State) {
    case TFileState::Untouched:
      Text = "Cannot " + PhraseOf(D.Step, File) + ": " + ReasonOf(D) + ".";
      // These two steps concern an output, so the sentence about an untouched file is left out.
      if (D.Step != TConversionStep::WriteStream && D.Step != TConversionStep::Hold)
        Text += "\nThe file was left untouched.";
      break;
    case TFileState::Replaced:
      Text = "The content of " + File + " was replaced, but its previous content is left in " + ShowName(D.Where) +
             ": " + ReasonOf(D) + ".";
      break;
    case TFileState::ReplacedNotDurable:
      Text = "The content of " + File + " was replaced, but it may not be on disk yet: " + ReasonOf(D) + ".";
      break;
    case TFileState::ChangedElsewhere:
      Text = "Cannot " + PhraseOf(D.Step, File) + ": " + ReasonOf(D) +
             ", and putting its content back failed: " + SystemMessage(D.UndoCode) + ".\nIts changed content is in " +
             ShowName(D.Where) + ".";
      break;
    case TFileState::MovedAside:
      Text = "Cannot " + PhraseOf(D.Step, File) + ": " + ReasonOf(D) +
             ", and putting it back under its name failed: " + SystemMessage(D.UndoCode) + ".\nIts content is in " +
             ShowName(D.Where) + ".";
      break;
  }
  // Independent of the state: a leftover temporary file is reported after whichever text was
  // chosen above.
  if (!D.LeftOver.empty())
    Text += "\nThe temporary file " + ShowName(D.LeftOver) + " could not be removed: " + SystemMessage(D.LeftOverCode) +
            ".";
  return Text;
}
