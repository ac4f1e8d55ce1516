#pragma once

// Objects, components and their ownership.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// A set of enumerators, as the class library's option and button sets.
template <class TEnum>
class TSet {
public:
  TSet() = default;
  TSet(std::initializer_list<TEnum> Items) {
    for (TEnum Item : Items) *this << Item;
  }
  TSet& operator<<(TEnum Item) {
    Bits_ |= Bit(Item);
    return *this;
  }
  bool Contains(TEnum Item) const { return (Bits_ & Bit(Item)) != 0; }
  bool operator==(const TSet&) const = default;

private:
  static std::uint64_t Bit(TEnum Item) { return std::uint64_t{1} << static_cast<unsigned>(Item); }
  std::uint64_t Bits_ = 0;
};

class TObject {
public:
  virtual ~TObject() = default;
};

// An event handler: a form's method bound to the form, called with the sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TDfmProperty;
class TFormReader;

// A component belongs to its owner, which frees it with itself.
class TComponent : public TObject {
public:
  explicit TComponent(TComponent* Owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return Owner_; }
  const std::string& Name() const { return Name_; }
  void SetName(std::string Name) { Name_ = std::move(Name); }
  // Owned components, in the order they were created.
  const std::vector<TComponent*>& Components() const { return Components_; }
  // Frees every owned component, newest first.
  virtual void DestroyComponents();

  // The class name that stored settings use for this kind of component.
  virtual const char* ClassName() const = 0;
  // Applies one stored setting; throws Exception for a name it does not know.
  virtual void ReadProperty(const TDfmProperty& Property, const TFormReader& Reader);

private:
  void Remove(TComponent* Component);

  TComponent* Owner_;
  std::string Name_;
  std::vector<TComponent*> Components_;
};
