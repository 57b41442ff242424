/*
 * A one-copy handshake under one mutex. The window's begin moves the state from offered to
 * drawing, and its end moves it to a final state. The render thread's wait turns either step into
 * lapsed when it runs out of time.
 */
#include "render/preview_handoff.h"

#include <chrono>

namespace ostvale::render {

PreviewHandoff::Outcome PreviewHandoff::wait(double boundSeconds, double drawBoundSeconds) {
  using Seconds = std::chrono::duration<double>;
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, Seconds(boundSeconds), [&] { return state_ != State::offered; }))
    state_ = State::lapsed;
  if (!changed_.wait_for(lock, Seconds(drawBoundSeconds), [&] { return state_ != State::drawing; }))
    state_ = State::lapsed;
  return state_ == State::letGo   ? Outcome::letGo
         : state_ == State::drawn ? Outcome::drawn
                                  : Outcome::lapsed;
}

bool PreviewHandoff::begin() {
  std::lock_guard lock(mutex_);
  if (state_ != State::offered) return false;
  state_ = State::drawing;
  return true;
}

void PreviewHandoff::end() {
  {
    std::lock_guard lock(mutex_);
    // An end before any begin lets the copy go. An end in a final state changes nothing and wakes
    // no one.
    if (state_ == State::offered)
      state_ = State::letGo;
    else if (state_ == State::drawing)
      state_ = State::drawn;
    else
      return;
  }
  changed_.notify_all();
}

}  // namespace ostvale::render
