#pragma once

#include <boost/thread/recursive_mutex.hpp>

namespace VoSystem
{

// Owner of the one process-wide recursive mutex under which every lazily created
// singleton of the system is created for the first time. Only static members: no
// instance is ever made.
class StaticMutex
{
public:
  StaticMutex() = delete;

  // The process-wide recursive mutex, created on the first call (also when that call
  // comes from another unit's static initialiser). Lock it with a scoped lock.
  static boost::recursive_mutex& Instance();

  // Makes sure the mutex exists; always true.
  static bool EnsureCreation();

  // The value every singleton's hint flag starts with (false) and the value it takes
  // once the singleton exists (true). Kept out of line on purpose: accessors read them
  // through these functions.
  static bool const& AtomicInitValue();
  static bool const& AtomicSetValue();

private:
  // Set during static initialisation, so that the mutex exists before main runs.
  static bool creationFlag;
};

}  // namespace VoSystem
