#pragma once

#include <string>
#include <utility>
#include <variant>

namespace ostvale::upload {

// Why a seed request or an upload failed. `message` carries a text of ours or
// the service's; `encoding` and `network` pass on the JSON writer's and the
// HTTP layer's own description unchanged; `notConfigured` means the build has
// no upload key.
struct UploadError {
  enum class Kind { message, notConfigured, encoding, network };

  Kind kind = Kind::message;
  std::string text;  // empty for notConfigured

  static UploadError message(std::string text) { return {Kind::message, std::move(text)}; }
  static UploadError notConfigured() { return {Kind::notConfigured, {}}; }

  // What the window shows or the headless run prints. Never holds the key.
  std::string errorDescription() const;

  friend bool operator==(const UploadError&, const UploadError&) = default;
};

// A value, or the error that stands in its place.
template <class T>
class UploadResult {
 public:
  UploadResult(T value) : state_(std::move(value)) {}
  UploadResult(UploadError error) : state_(std::move(error)) {}

  explicit operator bool() const { return std::holds_alternative<T>(state_); }
  T& operator*() { return std::get<T>(state_); }
  const T& operator*() const { return std::get<T>(state_); }
  const T* operator->() const { return &std::get<T>(state_); }
  // Only when there is no value.
  const UploadError& error() const { return std::get<UploadError>(state_); }

 private:
  std::variant<T, UploadError> state_;
};

}  // namespace ostvale::upload
