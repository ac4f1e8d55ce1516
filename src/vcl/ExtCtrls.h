/*
 * Declares a timer component that leaves the ticking to a backend object. Its setters go through
 * Update, and Tick runs the handler.
 */
#pragma once

#include "Classes.h"

#include <memory>

namespace vcl::backend {
// Only declared here, so the destructor must be defined where the type is complete, as unique_ptr
// needs that to delete it.
class ITimer;
}

// Calls OnTimer from the message loop every Interval milliseconds while enabled.
class TTimer : public TComponent {
public:
  explicit TTimer(TComponent* Owner);
  ~TTimer() override;

  static const char* StaticClassName() { return "TTimer"; }
  const char* ClassName() const override { return StaticClassName(); }
  void ReadProperty(const TDfmProperty& Property, const TReader& Reader) override;

  bool Enabled() const { return Enabled_; }
  void SetEnabled(bool Value);
  unsigned Interval() const { return Interval_; }
  void SetInterval(unsigned Value);
  const TNotifyEvent& OnTimer() const { return OnTimer_; }
  void SetOnTimer(TNotifyEvent Handler);

private:
  void Update();
  void Tick();

  bool Enabled_ = true;
  unsigned Interval_ = 1000;
  TNotifyEvent OnTimer_;
  std::unique_ptr<vcl::backend::ITimer> Timer_;
};
