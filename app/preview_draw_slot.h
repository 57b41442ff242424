#pragma once

#include <cstdint>
#include <optional>

namespace ostvale::app {

// The preview view's draw in flight, apart from the device: at most one.
// Each draw gets a token that its completion hands back, so that the
// completion of a draw that no longer counts (its surface was released
// while the completion was on its way) ends no later draw.
class PreviewDrawSlot {
 public:
  bool busy() const { return inFlight_.has_value(); }
  // A draw was committed: the token its completion hands back.
  uint64_t begin() {
    inFlight_ = ++lastToken_;
    return *inFlight_;
  }
  // True when `token` is the draw in flight, which has then ended.
  bool complete(uint64_t token) {
    if (inFlight_ != token) return false;
    inFlight_.reset();
    return true;
  }
  // The draw in flight was awaited; its completion no longer counts.
  void release() { inFlight_.reset(); }

 private:
  uint64_t lastToken_ = 0;
  std::optional<uint64_t> inFlight_;
};

}  // namespace ostvale::app
