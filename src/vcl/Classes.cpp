#include "Classes.h"

#include "FormReader.h"

#include <algorithm>

TComponent::TComponent(TComponent* Owner) : Owner_(Owner) {
  if (Owner_) Owner_->Components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (Owner_) Owner_->Remove(this);
}

void TComponent::DestroyComponents() {
  while (!Components_.empty()) delete Components_.back();  // its destructor removes it
}

void TComponent::Remove(TComponent* Component) {
  Components_.erase(std::remove(Components_.begin(), Components_.end(), Component), Components_.end());
}

void TComponent::ReadProperty(const TDfmProperty& Property, const TFormReader& Reader) {
  Reader.UnknownProperty(*this, Property);
}
