#pragma once

// Objects, components and their ownership.

#include "FormFile.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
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

// Reports the exception being handled where nothing else could catch it (in
// a handler that the message loop runs, as a timer's); call only from a catch
// block. The application object installs the report; until one is installed
// the exception goes on to the caller.
void HandleLoopException();
void SetLoopExceptionHandler(void (*Handler)());

// The largest distance from the screen's origin that stored settings may give.
inline constexpr long long kCoordinateLimit = 1 << 20;

// What a component reads its stored settings through. The stored-settings
// reader (FormReader) implements it; a component needs only this, so that it
// works where no stored settings are read at all. Each function throws
// Exception naming the property and its line when the value does not fit.
class TReader {
public:
  virtual long long Integer(const TDfmProperty& Property, long long Min, long long Max) const = 0;
  virtual std::string String(const TDfmProperty& Property) const = 0;
  virtual std::string Identifier(const TDfmProperty& Property) const = 0;
  virtual std::vector<std::string> Set(const TDfmProperty& Property) const = 0;
  // The published handler of the form being read that the value names.
  virtual TNotifyEvent Event(const TDfmProperty& Property) const = 0;
  // Where Line is, for a message: the settings' name and the line.
  virtual std::string Where(int Line) const = 0;
  // Throws Exception saying What is wrong at Line.
  [[noreturn]] void Fail(int Line, const std::string& What) const;

  bool Boolean(const TDfmProperty& Property) const { return Enum<bool>(Property, {{"True", true}, {"False", false}}); }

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

protected:
  ~TReader() = default;
};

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
  // Every component accepts Left and Top, where it sat on the design surface,
  // and ignores them.
  virtual void ReadProperty(const TDfmProperty& Property, const TReader& Reader);

  // A member that stored settings may refer to by name: a component field, or
  // a handler bound to the component that publishes it.
  struct TPublished {
    std::string Name;
    std::string TypeName;                      // of a component field: the class it holds,
    TComponent* (*Create)(TComponent* Owner);  // how to make one,
    std::function<bool(TComponent*)> Bind;     // and how to set it (false for a wrong class)
    TNotifyEvent Handler;                      // of a handler
  };
  // The members that stored settings may refer to; a plain component publishes none.
  // The classes of its component fields are the classes its stored settings may create.
  virtual const std::vector<TPublished>& Published() const;
  // The published member called Name, or nullptr.
  const TPublished* FindPublished(const std::string& Name) const;

private:
  void Remove(TComponent* Component);

  TComponent* Owner_;
  std::string Name_;
  std::vector<TComponent*> Components_;
};
