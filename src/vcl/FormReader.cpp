#include "FormReader.h"

#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "SysUtils.h"

#include <memory>

namespace {

using TFactory = TComponent* (*)(TComponent* Owner);

// The component classes that stored settings may create.
const std::pair<const char*, TFactory> kComponentClasses[] = {
    {"TOpenDialog", [](TComponent* Owner) -> TComponent* { return new TOpenDialog(Owner); }},
    {"TTimer", [](TComponent* Owner) -> TComponent* { return new TTimer(Owner); }},
};

const char* KindName(TDfmValue::TKind Kind) {
  switch (Kind) {
    case TDfmValue::TKind::Integer: return "a number";
    case TDfmValue::TKind::String: return "a string";
    case TDfmValue::TKind::Identifier: return "a name";
    case TDfmValue::TKind::Set: return "a set";
  }
  return "a value";
}

}  // namespace

void TFormReader::Fail(int Line, const std::string& What) const {
  throw Exception("Stored settings " + Source_ + ", line " + std::to_string(Line) + ": " + What);
}

void TFormReader::UnknownProperty(const TComponent& Component, const TDfmProperty& Property) const {
  Fail(Property.Line, std::string(Component.ClassName()) + " has no property " + Property.Name);
}

namespace {
void ExpectKind(const TFormReader& Reader, const TDfmProperty& Property, TDfmValue::TKind Kind) {
  if (Property.Value.Kind != Kind)
    Reader.Fail(Property.Line, Property.Name + " needs " + KindName(Kind) + ", not " + KindName(Property.Value.Kind));
}
}  // namespace

long long TFormReader::Integer(const TDfmProperty& Property, long long Min, long long Max) const {
  ExpectKind(*this, Property, TDfmValue::TKind::Integer);
  const long long Value = Property.Value.Integer;
  if (Value < Min || Value > Max)
    Fail(Property.Line, Property.Name + " = " + std::to_string(Value) + " is out of range " + std::to_string(Min) +
                            " to " + std::to_string(Max));
  return Value;
}

std::string TFormReader::String(const TDfmProperty& Property) const {
  ExpectKind(*this, Property, TDfmValue::TKind::String);
  return Property.Value.Text;
}

std::string TFormReader::Identifier(const TDfmProperty& Property) const {
  ExpectKind(*this, Property, TDfmValue::TKind::Identifier);
  return Property.Value.Text;
}

bool TFormReader::Boolean(const TDfmProperty& Property) const {
  return Enum<bool>(Property, {{"True", true}, {"False", false}});
}

std::vector<std::string> TFormReader::Set(const TDfmProperty& Property) const {
  ExpectKind(*this, Property, TDfmValue::TKind::Set);
  return Property.Value.Items;
}

TNotifyEvent TFormReader::Event(const TDfmProperty& Property) const {
  const std::string Name = Identifier(Property);
  const TForm::TPublished* Member = Form_.FindPublished(Name);
  if (!Member || !Member->Handler)
    Fail(Property.Line, std::string(Form_.ClassName()) + " has no published handler " + Name + " for " + Property.Name);
  return Member->Handler;
}

void TFormReader::ReadProperties(TComponent& Component, const TDfmObject& Object) const {
  for (const TDfmProperty& Property : Object.Properties) Component.ReadProperty(Property, *this);
}

void TFormReader::Load(const TDfmObject& Root) {
  if (Root.ClassName != Form_.ClassName())
    Fail(Root.Line, "describes " + Root.ClassName + ", not " + Form_.ClassName());
  Form_.SetName(Root.Name);
  ReadProperties(Form_, Root);
  for (const TDfmObject& Child : Root.Children) {
    if (!Child.Children.empty()) Fail(Child.Children.front().Line, Child.ClassName + " cannot own components");
    TFactory Factory = nullptr;
    for (const auto& [Name, Make] : kComponentClasses)
      if (Child.ClassName == Name) Factory = Make;
    if (!Factory) Fail(Child.Line, "unknown component class " + Child.ClassName);
    const TForm::TPublished* Field = Form_.FindPublished(Child.Name);
    if (!Field || !Field->Bind)
      Fail(Child.Line, std::string(Form_.ClassName()) + " has no published field " + Child.Name);
    if (Field->TypeName != Child.ClassName)
      Fail(Child.Line, "field " + Child.Name + " is a " + Field->TypeName + ", not a " + Child.ClassName);
    TComponent* Component = Factory(&Form_);  // owned by the form from here on
    Component->SetName(Child.Name);
    Field->Bind(Component);
    ReadProperties(*Component, Child);
  }
}
