#pragma once

// The program's stored settings as the program itself reads them: the resource
// built in, through the form-file parser. The form tests compare what the form
// does with these, never with a copy of their values.

#include "Backend.h"
#include "FormFile.h"

#include <algorithm>
#include <stdexcept>
#include <string>

inline TDfmObject ProgramSettings() { return ParseFormFile(vcl::backend::LoadFormResource("TFORM1"), "TFORM1"); }

// The value of Object's property Name; a missing one fails the test that asks.
inline const TDfmValue& SettingOf(const TDfmObject& Object, const std::string& Name) {
  for (const TDfmProperty& Property : Object.Properties)
    if (Property.Name == Name) return Property.Value;
  throw std::runtime_error("the stored settings of " + Object.Name + " have no " + Name);
}

inline int IntegerOf(const TDfmObject& Object, const std::string& Name) {
  return static_cast<int>(SettingOf(Object, Name).Integer);
}

inline bool HasMember(const TDfmObject& Object, const std::string& Name, const std::string& Member) {
  const auto& Items = SettingOf(Object, Name).Items;
  return std::find(Items.begin(), Items.end(), Member) != Items.end();
}

// The component Name that Object owns.
inline const TDfmObject& ComponentOf(const TDfmObject& Object, const std::string& Name) {
  for (const TDfmObject& Child : Object.Children)
    if (Child.Name == Name) return Child;
  throw std::runtime_error("the stored settings of " + Object.Name + " own no " + Name);
}
