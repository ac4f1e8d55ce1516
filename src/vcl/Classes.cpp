/*
 * Keeps the tree of component ownership and the defaults that components fall back on. A component
 * joins its owner's list when constructed and leaves it when destroyed, so deleting an owner frees
 * the tree below it. ReadProperty and Published here serve classes that do not override them or
 * that pass a name on.
 */
#include "Classes.h"

#include "SysUtils.h"

#include <algorithm>

namespace {
void (*LoopExceptionHandler)() = nullptr;
}  // namespace

void HandleLoopException() {
  // A bare throw passes on the exception being handled; with none in progress it ends the program.
  if (!LoopExceptionHandler) throw;
  LoopExceptionHandler();
}

void SetLoopExceptionHandler(void (*Handler)()) { LoopExceptionHandler = Handler; }

void TReader::Fail(int Line, const std::string& What) const { throw Exception(Where(Line) + ": " + What); }

TComponent::TComponent(TComponent* Owner) : Owner_(Owner) {
  if (Owner_) Owner_->Components_.push_back(this);
}

TComponent::~TComponent() {
  // Children go first, while this component is still in its owner's list.
  DestroyComponents();
  if (Owner_) Owner_->Remove(this);
}

void TComponent::DestroyComponents() {
  while (!Components_.empty()) delete Components_.back();  // its destructor removes it
}

void TComponent::Remove(TComponent* Component) {
  Components_.erase(std::remove(Components_.begin(), Components_.end(), Component), Components_.end());
}

void TComponent::ReadProperty(const TDfmProperty& Property, const TReader& Reader) {
  // The designer keeps where a component sat; it has no effect at run time.
  if (Property.Name == "Left" || Property.Name == "Top") Reader.Integer(Property, -kCoordinateLimit, kCoordinateLimit);
  else Reader.Fail(Property.Line, std::string(ClassName()) + " has no property " + Property.Name);
}

const std::vector<TComponent::TPublished>& TComponent::Published() const {
  static const std::vector<TPublished> None;
  return None;
}

const TComponent::TPublished* TComponent::FindPublished(const std::string& Name) const {
  for (const TPublished& Member : Published())
    if (Member.Name == Name) return &Member;
  return nullptr;
}
