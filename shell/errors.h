// The plug-in's exception classes.  They are thrown inside the plug-in and
// caught at the interface method that called in; none crosses an interface.
#pragma once

#include <exception>

#include "sdk/vtypes.h"

namespace Rook {

class RookException : public std::exception {
 public:
  RookException() = default;
  RookException(const RookException&) = default;
  RookException& operator=(const RookException&) = default;
  ~RookException() override = default;
  const char* what() const noexcept override { return "class Rook::RookException"; }
};

class RookVRException : public RookException {
 public:
  explicit RookVRException(VResult result) : result_(result) {}
  RookVRException(const RookVRException&) = default;
  RookVRException& operator=(const RookVRException&) = default;
  ~RookVRException() override = default;
  const char* what() const noexcept override { return "class Rook::RookVRException"; }
  VResult GetResult() const { return result_; }

 private:
  VResult result_;
};

}  // namespace Rook
