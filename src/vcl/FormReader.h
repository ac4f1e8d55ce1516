#pragma once

// Applies a component's stored settings: creates the components it owns by
// class name, puts them in its published fields, sets their properties and
// binds their events to its published handlers. Every unknown name and every
// value of the wrong kind is an Exception that names it and its line.

#include "Classes.h"
#include "FormFile.h"

#include <string>
#include <utility>
#include <vector>

class TFormReader final : public TReader {
public:
  // Source names the settings in messages; Root (a form) receives them.
  TFormReader(std::string Source, TComponent& Root) : Source_(std::move(Source)), Root_(Root) {}

  // Reads Object into Root: Object must describe Root's own class. The classes
  // it may create are those of Root's published fields.
  void Load(const TDfmObject& Object);

  long long Integer(const TDfmProperty& Property, long long Min, long long Max) const override;
  std::string String(const TDfmProperty& Property) const override;
  std::string Identifier(const TDfmProperty& Property) const override;
  std::vector<std::string> Set(const TDfmProperty& Property) const override;
  TNotifyEvent Event(const TDfmProperty& Property) const override;
  std::string Where(int Line) const override;

private:
  void ReadProperties(TComponent& Component, const TDfmObject& Object) const;

  std::string Source_;
  TComponent& Root_;
};
