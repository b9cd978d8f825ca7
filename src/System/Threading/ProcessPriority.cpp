// Process priority levels, their names and nice values.

#include "System/Threading/ProcessPriority.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

namespace
{

// The exception FromString throws, which Set and SetAndApply catch by this name and throw again.
typedef InvalidArgumentException PriorityException;

// The one table the others derive from: level, name, nice value.
struct PriorityRow
{
  ProcessPriority::Priority priority;
  char const* name;
  int nice;
};

// Lower nice values mean higher priority: High applies 0, Normal 2 and Low 10. Apply never applies
// NotSet, so its 19 is never used.
PriorityRow const PriorityTable[] = {{ProcessPriority::Normal, "Normal", 2},
                                     {ProcessPriority::High, "High", 0},
                                     {ProcessPriority::Low, "Low", 10},
                                     {ProcessPriority::NotSet, "NotSet", 19}};

// Filled before main, so that later lookups never race on the first use.
bool const TablesFilled =
    (ProcessPriority::PrioToStringMappings(), ProcessPriority::StringToPrioMappings(),
     ProcessPriority::OSPriorityMappings(), true);

}  // namespace

// Built once, on the first call, from PriorityTable; C++11 makes this static initialisation
// thread-safe.
std::map<ProcessPriority::Priority, std::string> const& ProcessPriority::PrioToStringMappings()
{
  static std::map<Priority, std::string> const table = []
  {
    std::map<Priority, std::string> made;
    for (PriorityRow const& row : PriorityTable)
    {
      made[row.priority] = row.name;
    }
    return made;
  }();
  return table;
}

// The reverse table, keyed by the exact names, so "high" is not found.
std::map<std::string, ProcessPriority::Priority> const& ProcessPriority::StringToPrioMappings()
{
  static std::map<std::string, Priority> const table = []
  {
    std::map<std::string, Priority> made;
    for (PriorityRow const& row : PriorityTable)
    {
      made[row.name] = row.priority;
    }
    return made;
  }();
  return table;
}

std::map<ProcessPriority::Priority, int> const& ProcessPriority::OSPriorityMappings()
{
  static std::map<Priority, int> const table = []
  {
    std::map<Priority, int> made;
    for (PriorityRow const& row : PriorityTable)
    {
      made[row.priority] = row.nice;
    }
    return made;
  }();
  return table;
}

ProcessPriority::ProcessPriority()
    : current(NotSet), last(NotSet), original(NotSet), processHandle(InvalidProcessHandle)
{
  (void)TablesFilled;
}

// Set copies the current NotSet into last, so last stays NotSet; nothing is applied to any
// process.
ProcessPriority::ProcessPriority(Priority priority)
    : current(NotSet), last(NotSet), original(priority), processHandle(InvalidProcessHandle)
{
  Set(priority);
}

// Sets the level and applies it to the process with the given id at once.
ProcessPriority::ProcessPriority(Priority priority, int handle)
    : current(NotSet), last(NotSet), original(priority), processHandle(handle)
{
  SetAndApply(priority);
}

ProcessPriority::ProcessPriority(std::string const& name)
    : current(NotSet), last(NotSet), original(NotSet), processHandle(InvalidProcessHandle)
{
  // A bad name throws here, before original is assigned.
  Set(name);
  original = current;
}

ProcessPriority::ProcessPriority(std::string const& name, int handle)
    : current(NotSet), last(NotSet), original(NotSet), processHandle(handle)
{
  SetAndApply(name);
  original = current;
}

// Each set shifts current into last, even when the level is unchanged, so setting High twice makes
// last High too.
void ProcessPriority::Set(Priority priority)
{
  last = current;
  current = priority;
}

void ProcessPriority::Set(ProcessPriority const& other)
{
  Set(other.current);
}

void ProcessPriority::Set(std::string const& name)
{
  Priority priority = NotSet;
  try
  {
    priority = FromString(name);
  }
  catch (PriorityException const&)
  {
    // A bad name given to Set is reported at this fixed location, which callers match.
    throw PriorityException(FixedCodeLocation("ProcessPriority", 169, "Set"),
                            "Faile to set priority due to bad name %s.", name, true);
  }
  Set(priority);
}

void ProcessPriority::SetAndApply(Priority priority)
{
  Set(priority);
  ApplyCurrent();
}

void ProcessPriority::SetAndApply(ProcessPriority const& other)
{
  SetAndApply(other.current);
}

void ProcessPriority::SetAndApply(std::string const& name)
{
  Priority priority = NotSet;
  try
  {
    priority = FromString(name);
  }
  catch (PriorityException const&)
  {
    // A bad name given to SetAndApply is reported at this fixed location, which callers match.
    throw PriorityException(FixedCodeLocation("ProcessPriority", 192, "SetAndApply"),
                            "Faile to set priority due to bad name %s.", name, true);
  }
  SetAndApply(priority);
}

// Only the four table levels can be applied; NotSet and any other value return without a system
// call. The setpriority result is discarded.
void ProcessPriority::Apply(Priority priority) const
{
  if (priority == NotSet)
  {
    return;
  }
  std::map<Priority, int>::const_iterator const nice = OSPriorityMappings().find(priority);
  if (nice == OSPriorityMappings().end())
  {
    return;
  }
  id_t const target =
      static_cast<id_t>(processHandle == InvalidProcessHandle ? ::getpid() : processHandle);
  // A refusal (no right to raise the priority, no such process) leaves the levels as set.
  (void)::setpriority(PRIO_PROCESS, target, nice->second);
}

void ProcessPriority::ApplyCurrent() const
{
  Apply(current);
}

// This goes through SetAndApply, so last becomes the level just left. For example, with current
// High and last Normal, the call gives current Normal and last High; calling it again switches
// back.
void ProcessPriority::ApplyLast()
{
  SetAndApply(last);
}

// Restoring the original level also moves the level being left into last.
void ProcessPriority::ApplyOriginal()
{
  SetAndApply(original);
}

void ProcessPriority::MoveToHigh()
{
  SetAndApply(High);
}

void ProcessPriority::MoveToLow()
{
  SetAndApply(Low);
}

// With apply false, only the target changes; the process keeps its nice value until the next
// apply.
void ProcessPriority::Manage(int handle, bool apply)
{
  processHandle = handle;
  if (apply)
  {
    ApplyCurrent();
  }
}

std::string const& ProcessPriority::CurrentAsString() const
{
  return ToString(current);
}

std::string const& ProcessPriority::LastAsString() const
{
  return ToString(last);
}

std::string const& ProcessPriority::OriginalAsString() const
{
  return ToString(original);
}

// Returns a reference into the static table or to the static "Unknown", so it stays valid for the
// life of the program.
std::string const& ProcessPriority::ToString(Priority priority)
{
  static std::string const unknown("Unknown");
  std::map<Priority, std::string>::const_iterator const found =
      PrioToStringMappings().find(priority);
  return found == PrioToStringMappings().end() ? unknown : found->second;
}

ProcessPriority::Priority ProcessPriority::FromString(std::string const& name)
{
  std::map<std::string, Priority>::const_iterator const found = StringToPrioMappings().find(name);
  if (found == StringToPrioMappings().end())
  {
    // An unknown priority name is reported at this fixed location, which callers match.
    throw PriorityException(FixedCodeLocation("ProcessPriority", 275, "FromString"),
                            "String name %s is not a valid ProcessPriority!", name, true);
  }
  return found->second;
}

// Checks a name without throwing, unlike FromString.
bool ProcessPriority::IsValidStringName(std::string const& name)
{
  return StringToPrioMappings().count(name) != 0;
}

int ProcessPriority::MyProcessID()
{
  return static_cast<int>(::getpid());
}

}  // namespace VoSystem
