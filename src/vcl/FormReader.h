#pragma once

// Applies a form's stored settings: creates its components by class name,
// puts them in the form's published fields, sets their properties and binds
// their events to the form's published handlers. Every unknown name and every
// value of the wrong kind is an Exception that names it and its line.

#include "Classes.h"
#include "FormFile.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class TForm;

class TFormReader {
public:
  TFormReader(std::string Source, TForm& Form) : Source_(std::move(Source)), Form_(Form) {}

  // Reads Root into the form: Root must describe the form's own class.
  void Load(const TDfmObject& Root);

  long long Integer(const TDfmProperty& Property, long long Min, long long Max) const;
  std::string String(const TDfmProperty& Property) const;
  bool Boolean(const TDfmProperty& Property) const;
  std::vector<std::string> Set(const TDfmProperty& Property) const;
  // The form's published handler that the value names.
  TNotifyEvent Event(const TDfmProperty& Property) const;

  // An identifier that must be one of Names.
  template <class T>
  T Enum(const TDfmProperty& Property, std::initializer_list<std::pair<const char*, T>> Names) const {
    const std::string Name = Identifier(Property);
    for (const auto& [Known, Value] : Names)
      if (Name == Known) return Value;
    Fail(Property.Line, "unknown value " + Name + " for " + Property.Name);
  }
  // A set whose members must each be one of Names.
  template <class T>
  TSet<T> EnumSet(const TDfmProperty& Property, std::initializer_list<std::pair<const char*, T>> Names) const {
    TSet<T> Result;
    for (const std::string& Item : Set(Property)) {
      bool Found = false;
      for (const auto& [Known, Value] : Names) {
        if (Item == Known) {
          Result << Value;
          Found = true;
        }
      }
      if (!Found) Fail(Property.Line, "unknown member " + Item + " in " + Property.Name);
    }
    return Result;
  }

  [[noreturn]] void Fail(int Line, const std::string& What) const;
  [[noreturn]] void UnknownProperty(const TComponent& Component, const TDfmProperty& Property) const;

private:
  std::string Identifier(const TDfmProperty& Property) const;
  void ReadProperties(TComponent& Component, const TDfmObject& Object) const;

  std::string Source_;
  TForm& Form_;
};
