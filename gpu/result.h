#pragma once

#include <optional>
#include <string>
#include <utility>

namespace ostvale::gpu {

// Why a call of the layer failed, in words a person can act on.
struct Error {
  std::string reason;
};

// A value, or the reason there is none. Set-up code of the layer returns this
// instead of throwing, so callers take their absent path with a message.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : reason_(std::move(error.reason)) {}

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Empty when there is a value.
  const std::string& error() const { return reason_; }

 private:
  std::optional<T> value_;
  std::string reason_;
};

// The outcome of a call that yields nothing but can fail.
struct Done {};

}  // namespace ostvale::gpu
