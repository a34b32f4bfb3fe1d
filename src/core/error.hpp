#pragma once
// Errors are values: a message and, for errors that wrap another ("%w"), the
// cause, which stays inspectable.
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tovra::core {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  // The message already contains the cause's text; the cause is kept as well.
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<Error>(std::move(cause))) {}

  const std::string& Message() const { return message_; }
  const Error* Cause() const { return cause_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// An operation that can fail and has no result returns this: empty means success.
using MaybeError = std::optional<Error>;

}  // namespace tovra::core

namespace tovra {
// Every layer returns errors, so the type is named without its folder.
using core::Error;
using core::MaybeError;
}  // namespace tovra
