#pragma once

// Reading a file and replacing its content without ever losing it. The
// policy (what is refused, in which order, in which words) is written once,
// in SafeFile.cpp; each platform gives the primitives under it.

#include "ConversionError.h"
#include "FileTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <string>
#include <string_view>
#include <vector>

// Every failure below is a value without the file's name (TFailure): the
// caller, where the file's operation starts, names it with FailureOf.
using TFault = std::optional<TFailure>;  // none: it worked

// Opens FileName (the system following symbolic links) and the folder that
// holds it, refuses anything but a regular file without blocking on it, waits
// for another instance of this program that is converting the same file,
// removes what a killed run left beside it, feeds the bytes to Sink until it
// has enough or the file ends, and keeps it all in Snapshot. Fails Locked at
// once when another holds the lock and not WaitForLock. What Sink throws
// passes through.
[[nodiscard]] TFault ReadReplaceableFile(const std::string& FileName, const TChunkSink& Sink, TFileSnapshot& Snapshot,
                                         bool WaitForLock = true);
// ReadReplaceableFile in two steps, so that its new content can be written
// while it is read (TReplaceBatch::Begin): the file opened, locked and
// cleaned around, and then read.
[[nodiscard]] TFault OpenReplaceableFile(const std::string& FileName, TFileSnapshot& Snapshot, bool WaitForLock = true);
[[nodiscard]] TFault ReadOpenedFile(TFileSnapshot& Snapshot, const TChunkSink& Sink);

// Reads FileName only to look at it: opened and refused as
// ReadReplaceableFile opens and refuses it (a FIFO or device never blocks),
// but neither locked nor cleaned around, and nothing is written; feeds at
// most Limit bytes to Sink and keeps the file in Snapshot. Cut is set when
// Sink wanted more than Limit and the file holds more.
[[nodiscard]] TFault LookAtFile(const std::string& FileName, const TChunkSink& Sink, std::uint64_t Limit, bool& Cut,
                                TFileSnapshot& Snapshot);

// The failure with which replacing the file read as Snapshot is refused
// before anything is written (read-only, not the user's to write, hard links,
// immutable, a fixed folder); none when it would go ahead.
[[nodiscard]] TFault CheckReplaceable(const TFileSnapshot& Snapshot);

// Gives the next bytes of a content as they come; empty at its end. May
// throw EConversionError (a failed read, naming its own file): the content
// being written is then dropped, and the exception passes through.
using TChunkSource = std::function<std::string_view()>;

// Makes FileName hold Content, taken chunk by chunk as it is written (a
// content of any length in bounded memory): replaced as TReplaceBatch
// replaces a file where it exists, created where it does not (with the
// permissions a new file gets), and in both cases whole or not at all.
// Refuses (SameAsInput) a file that is one of those Inputs describe, whatever
// names lead to either. A file that did not exist is not created on failure.
[[nodiscard]] TFault WriteFileContent(const std::string& FileName, const TChunkSource& Content,
                                      const std::vector<TFileInfo>& Inputs);
[[nodiscard]] inline TFault WriteFileContent(const std::string& FileName, const TChunkSource& Content,
                                             const TFileInfo* Input = nullptr) {
  return WriteFileContent(FileName, Content, Input ? std::vector<TFileInfo>{*Input} : std::vector<TFileInfo>{});
}

// Bytes held back until it is known whether they are wanted (the output of
// a table that may yet be refused): in memory up to kHeldInMemory, past that
// in a scratch file of the program's own (file_primitives::CreateScratch),
// so that the memory held stays the same however long the content.
class THeldContent {
public:
  static constexpr std::size_t kHeldInMemory = 1 << 20;

  THeldContent();
  ~THeldContent();
  THeldContent(const THeldContent&) = delete;
  THeldContent& operator=(const THeldContent&) = delete;

  // Adds Bytes; false when the scratch file could not take them: Failure()
  // then says why (step Hold), and what is held is dropped.
  bool Append(std::string_view Bytes);
  // Gives everything held, in order, to Sink, and drops it; the failure of
  // reading it back, or the first that Sink returns, stops it.
  [[nodiscard]] TFault Give(const std::function<TFault(std::string_view)>& Sink);
  // Drops what is held.
  void Drop();
  const TFault& Failure() const { return Failure_; }

private:
  bool Spill();
  std::string Memory_;
  TFileHandle Scratch_;
  TFault Failure_;
};

// What the system says of a file the caller holds open (a descriptor, or a
// Windows handle), which stays open; false when it cannot tell.
bool ExamineOpenFile(std::intptr_t Native, TFileInfo& Info);

namespace file_primitives {
class TSignalGuard;
}

// Puts new contents in place of files read by ReadReplaceableFile, each
// written in full and flushed beside its file with its metadata, swapped in,
// and swapped back when the file turns out to have changed since it was read.
// Refuses a file that is read-only, that the user may not write, that has
// more than one hard link, whose group the user cannot keep, or that the
// system keeps from changing. Every new content is written and its
// write-back started before the first is waited for, and each folder is
// flushed once for all its files. Signals that end the program are held from
// the first Add until the batch is destroyed (its files reported by then),
// and then acted on.
class TReplaceBatch {
public:
  TReplaceBatch();
  ~TReplaceBatch();
  TReplaceBatch(const TReplaceBatch&) = delete;
  TReplaceBatch& operator=(const TReplaceBatch&) = delete;

  // Checks the file and writes its new content beside it; false when that
  // failed (Commit then gives the failure).
  bool Add(TFileSnapshot Snapshot, std::string_view Content);
  // The same, the content taken chunk by chunk as it is written.
  bool Add(TFileSnapshot Snapshot, const TChunkSource& Content);
  // Puts each new content in place in the order added, once it is on disk,
  // then flushes the folders; gives each file's failure, if any, in that
  // order: its state says whether the file was left untouched, and it names
  // anything left beside it. Each file is afterwards either as it was or replaced.
  std::vector<TFault> Commit();
  std::size_t Size() const { return Items_.size(); }

  // Add in steps, for a new content made while the file is read: Begin
  // checks the file Snapshot holds (opened by OpenReplaceableFile, and not
  // to be moved before End or Drop) and creates its new content beside it,
  // Write adds to that content, and End, once the file is read, adds it to
  // the batch (its failure, if any, then given by Commit). Begin and Write
  // return false once that failed; later calls write nothing. Drop (or
  // another Begin, or the batch's end) leaves nothing of a content begun.
  bool Begin(const TFileSnapshot& Snapshot);
  bool Write(std::string_view Bytes);
  void End(TFileSnapshot Snapshot);
  void Drop();

private:
  template <typename TContent>
  bool AddFrom(TFileSnapshot Snapshot, const TContent& Content);
  struct TItem;
  std::vector<std::unique_ptr<TItem>> Items_;
  std::unique_ptr<TItem> Begun_;
  const TFileSnapshot* BegunFor_ = nullptr;
  std::unique_ptr<file_primitives::TSignalGuard> Signals_;
};
