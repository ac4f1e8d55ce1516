#pragma once

// What both platforms' faulty system calls share: what a call acts on, the
// count of calls by kind and target, and which one of them is to fail.

#include <map>
#include <utility>

// What a call acts on.
enum class TTarget {
  Any,
  File,    // the table, or a name that is not ours
  Folder,  // a folder
  New,     // the new content's file, while it is being written
  Ours,    // a hidden name of the program's beside the table (new content named, or old content swapped out)
};

inline const char* NameOf(TTarget Target) {
  static const char* const Names[] = {"anything", "the file", "its folder", "the new content", "a hidden name"};
  return Names[static_cast<int>(Target)];
}

template <class TCallKind>
class TFaultAim {
public:
  // Aims at the Nth call of kind Call on Target; at none when Nth is 0.
  TFaultAim(TCallKind Call, TTarget Target, int Nth) : Call_(Call), Target_(Target), Nth_(Nth) {}

  // Calls made, by kind and target.
  std::map<std::pair<TCallKind, TTarget>, int> Counts;
  int Count(TCallKind Call, TTarget Target = TTarget::Any) const {
    int Sum = 0;
    for (const auto& [Key, N] : Counts)
      if (Key.first == Call && (Target == TTarget::Any || Key.second == Target)) Sum += N;
    return Sum;
  }
  // Calls before this one aim at nothing while false.
  bool Armed = true;

protected:
  // Counts a call; gives how many such calls on that target came before it.
  int Counted(TCallKind Call, TTarget Target) { return Counts[{Call, Target}]++; }
  // Whether this call is the one aimed at.
  bool Aimed(TCallKind Call, TTarget Target) {
    if (!Armed || Call != Call_ || (Target_ != TTarget::Any && Target != Target_)) return false;
    return ++Matched_ == Nth_;
  }

private:
  TCallKind Call_;
  TTarget Target_;
  int Nth_;
  int Matched_ = 0;
};
