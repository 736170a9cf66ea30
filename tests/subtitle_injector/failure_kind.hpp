#pragma once
// How a failure of the injector is reported: as a value error (its
// "[ERROR] " line) or as a type error or another failure (untagged), the
// distinction the injector's callers make.
#include <gtest/gtest.h>

#include "subtitle_injector/failure.hpp"

namespace quillomark::subtitle_injector {

// The kind of what `f` throws, mapped the way the command line maps it;
// fails the test when `f` throws nothing.
template <class F>
InjectorFailure::Kind failure_kind(F&& f) {
  try {
    f();
  } catch (const InjectorFailure& e) {
    return e.kind();
  } catch (...) {
    const core::Failure mapped = to_failure(std::current_exception());
    return mapped.tag() == "[ERROR] " ? InjectorFailure::Kind::value_error : InjectorFailure::Kind::other;
  }
  ADD_FAILURE() << "nothing thrown";
  return InjectorFailure::Kind::other;
}

}  // namespace quillomark::subtitle_injector
