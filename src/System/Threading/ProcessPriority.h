// Symbolic scheduling priorities of a process, applied as nice values.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/enable_shared_from_this.hpp>

namespace VoSystem
{

// Remembers the current, the previous and the original level and applies a level to a
// process (the calling one unless a process id is managed) with setpriority. A refusal by
// the operating system is ignored: the levels keep the values just set.
class ProcessPriority : public boost::enable_shared_from_this<ProcessPriority>
{
public:
  enum Priority : std::int32_t
  {
    Normal = 23,
    High = 43,
    Low = 89,
    NotSet = 101
  };

  // The handle that stands for the calling process.
  static constexpr int InvalidProcessHandle = -1;

  ProcessPriority();
  explicit ProcessPriority(Priority priority);
  ProcessPriority(Priority priority, int processHandle);
  explicit ProcessPriority(std::string const& name);
  ProcessPriority(std::string const& name, int processHandle);

  void Set(Priority priority);
  void Set(ProcessPriority const& other);
  void Set(std::string const& name);
  void SetAndApply(Priority priority);
  void SetAndApply(ProcessPriority const& other);
  void SetAndApply(std::string const& name);

  // Applies a level without changing any field; NotSet applies nothing.
  void Apply(Priority priority) const;
  void ApplyCurrent() const;
  void ApplyLast();
  void ApplyOriginal();
  void MoveToHigh();
  void MoveToLow();
  // Applies levels to the process with this id from now on.
  void Manage(int processHandle, bool apply);

  Priority Current() const { return current; }
  Priority Last() const { return last; }
  Priority Original() const { return original; }
  int ProcessHandle() const { return processHandle; }

  std::string const& CurrentAsString() const;
  std::string const& LastAsString() const;
  std::string const& OriginalAsString() const;

  // "Unknown" for a value that is none of the four levels.
  static std::string const& ToString(Priority priority);
  // Exact, case-sensitive; any other text throws the invalid-argument exception.
  static Priority FromString(std::string const& name);
  static bool IsValidStringName(std::string const& name);
  static int MyProcessID();

  static std::map<Priority, std::string> const& PrioToStringMappings();
  static std::map<std::string, Priority> const& StringToPrioMappings();
  static std::map<Priority, int> const& OSPriorityMappings();

private:
  Priority current;
  Priority last;
  Priority original;
  int processHandle;
};

}  // namespace VoSystem
