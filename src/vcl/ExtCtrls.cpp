/*
 * Runs a backend timer only while the component is enabled, has a nonzero interval and has a
 * handler. Each setter stores its value and calls Update, which starts or stops the timer, so
 * stored settings may come in any order.
 */
#include "ExtCtrls.h"

#include "Backend.h"

TTimer::TTimer(TComponent* Owner) : TComponent(Owner) {}

TTimer::~TTimer() = default;

void TTimer::ReadProperty(const TDfmProperty& P, const TReader& Reader) {
  const std::string& N = P.Name;
  if (N == "Enabled") SetEnabled(Reader.Boolean(P));
  else if (N == "Interval") SetInterval(static_cast<unsigned>(Reader.Integer(P, 0, 0x7FFFFFFF)));
  else if (N == "OnTimer") SetOnTimer(Reader.Event(P));
  else TComponent::ReadProperty(P, Reader);
}

void TTimer::SetEnabled(bool Value) {
  Enabled_ = Value;
  Update();
}

void TTimer::SetInterval(unsigned Value) {
  Interval_ = Value;
  Update();
}

void TTimer::SetOnTimer(TNotifyEvent Handler) {
  OnTimer_ = std::move(Handler);
  Update();
}

void TTimer::Update() {
  if (!(Enabled_ && Interval_ > 0 && OnTimer_)) {
    if (Timer_) Timer_->Stop();
    return;
  }
  // Made on first need and then reused. The callback captures this, which holds because the TTimer
  // owns the backend timer.
  if (!Timer_) Timer_ = vcl::backend::MakeTimer([this] { Tick(); });
  Timer_->Start(Interval_);
}

void TTimer::Tick() {
  // An exception in a handler is reported and the message loop goes on.
  try {
    if (OnTimer_) OnTimer_(this);
  } catch (...) {
    HandleLoopException();
  }
}
