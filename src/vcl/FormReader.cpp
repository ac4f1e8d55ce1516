/*
 * Applies a parsed tree of settings to a root component and checks each value on the way. Load
 * sets the root's own properties, then creates, names, binds and fills each child. Components call
 * back into Integer, String, Identifier, Set or Event from their ReadProperty to fetch a value of
 * the kind they need. An error throws at once, and whatever was applied before it stays applied.
 */
#include "FormReader.h"

namespace {

const char* KindName(TDfmValue::TKind Kind) {
  switch (Kind) {
    case TDfmValue::TKind::Integer: return "a number";
    case TDfmValue::TKind::String: return "a string";
    case TDfmValue::TKind::Identifier: return "a name";
    case TDfmValue::TKind::Set: return "a set";
  }
  // Reached only by a value outside the enumeration.
  return "a value";
}

}  // namespace

std::string TFormReader::Where(int Line) const {
  return "Stored settings " + Source_ + ", line " + std::to_string(Line);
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
  // Both bounds are allowed. Left = 2000000 fails here, as the coordinate limit is 1048576.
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

std::vector<std::string> TFormReader::Set(const TDfmProperty& Property) const {
  ExpectKind(*this, Property, TDfmValue::TKind::Set);
  return Property.Value.Items;
}

TNotifyEvent TFormReader::Event(const TDfmProperty& Property) const {
  const std::string Name = Identifier(Property);
  const TComponent::TPublished* Member = Root_.FindPublished(Name);
  // A member found without a Handler is refused just like a name that is not published.
  if (!Member || !Member->Handler)
    Fail(Property.Line, std::string(Root_.ClassName()) + " has no published handler " + Name + " for " + Property.Name);
  return Member->Handler;
}

void TFormReader::ReadProperties(TComponent& Component, const TDfmObject& Object) const {
  // Settings are applied in the order they were written, so a later duplicate is applied after the
  // earlier one.
  for (const TDfmProperty& Property : Object.Properties) Component.ReadProperty(Property, *this);
}

void TFormReader::Load(const TDfmObject& Object) {
  if (Object.ClassName != Root_.ClassName())
    Fail(Object.Line, "describes " + Object.ClassName + ", not " + Root_.ClassName());
  Root_.SetName(Object.Name);
  ReadProperties(Root_, Object);
  for (const TDfmObject& Child : Object.Children) {
    // Only one level of children is supported; the message gives the line of the first nested
    // object.
    if (!Child.Children.empty()) Fail(Child.Children.front().Line, Child.ClassName + " cannot own components");
    // Finds how to create the class from any published field of that type, then looks up the field
    // by the child's own name. Both checks, and the type comparison after them, come before
    // Create, so a mismatch leaves no new component behind.
    const TComponent::TPublished* Class = nullptr;
    for (const TComponent::TPublished& Member : Root_.Published())
      if (Member.Create && Member.TypeName == Child.ClassName) Class = &Member;
    if (!Class) Fail(Child.Line, "unknown component class " + Child.ClassName);
    const TComponent::TPublished* Field = Root_.FindPublished(Child.Name);
    if (!Field || !Field->Bind)
      Fail(Child.Line, std::string(Root_.ClassName()) + " has no published field " + Child.Name);
    if (Field->TypeName != Child.ClassName)
      Fail(Child.Line, "field " + Child.Name + " is a " + Field->TypeName + ", not a " + Child.ClassName);
    TComponent* Component = Class->Create(&Root_);  // owned by the root from here on
    Component->SetName(Child.Name);
    // The field is set before the child's properties are read. If one of those throws, the root
    // still owns the child and frees it later.
    Field->Bind(Component);
    ReadProperties(*Component, Child);
  }
}
