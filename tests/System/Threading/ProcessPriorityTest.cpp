// Process priority levels: names, the remembered levels and the nice values applied.

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "System/Exceptions/ExceptionBase.h"
#include "System/Threading/ProcessPriority.h"

namespace
{

using VoSystem::ProcessPriority;

// Turns a thrown VoSystem::ExceptionBase into "Name: what" text so that tests can match on its
// parts. Other exception types propagate. A marker string comes back when nothing is thrown.
std::string Failure(std::function<void()> const& action)
{
  try
  {
    action();
  }
  catch (VoSystem::ExceptionBase const& error)
  {
    return std::string(error.Name()) + ": " + error.what();
  }
  return "(nothing thrown)";
}

// A child process that only waits to be ended, so that nice values can be applied to a
// process other than the test itself. Ended and reaped by the destructor.
class IdleChild
{
public:
  // After fork, the child (pid 0) loops on pause forever, so it never goes on to run the test
  // itself; only SIGKILL ends it. The parent keeps the child's pid. A failed fork gives a negative
  // pid, which the tests reject with ASSERT_GT.
  IdleChild() : pid_(::fork())
  {
    if (pid_ == 0)
    {
      for (;;)
      {
        ::pause();
      }
    }
  }
  ~IdleChild()
  {
    // Only the parent, holding a real pid, kills the child. waitpid then reaps it so that no
    // zombie is left behind.
    if (pid_ > 0)
    {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  // A copy would kill and reap the same child a second time.
  IdleChild(IdleChild const&) = delete;
  IdleChild& operator=(IdleChild const&) = delete;

  pid_t Pid() const { return pid_; }
  int Nice() const
  {
    // errno is cleared because -1 is a valid nice value, so only errno can tell a failed
    // getpriority apart from it.
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid_));
  }

private:
  pid_t pid_;
};

TEST(ProcessPriorityTest, NamesAndNumbers)
{
  // Each row gives a level's expected enum number, its name and the nice value listed for it in
  // OSPriorityMappings.
  struct Case
  {
    ProcessPriority::Priority priority;
    int number;
    char const* name;
    int nice;
  };
  Case const cases[] = {{ProcessPriority::Normal, 23, "Normal", 2},
                        {ProcessPriority::High, 43, "High", 0},
                        {ProcessPriority::Low, 89, "Low", 10},
                        {ProcessPriority::NotSet, 101, "NotSet", 19}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<int>(c.priority), c.number);
    EXPECT_EQ(ProcessPriority::ToString(c.priority), c.name);
    EXPECT_EQ(ProcessPriority::FromString(c.name), c.priority);
    EXPECT_TRUE(ProcessPriority::IsValidStringName(c.name));
    EXPECT_EQ(ProcessPriority::OSPriorityMappings().at(c.priority), c.nice);
  }
  // A number that is not one of the listed levels is expected to print as "Unknown".
  EXPECT_EQ(ProcessPriority::ToString(static_cast<ProcessPriority::Priority>(5)), "Unknown");
}

TEST(ProcessPriorityTest, NamesAreExact)
{
  // Matching is exact: a different case, an unknown word, an empty name and a trailing space are
  // all refused. FromString throws InvalidArgumentException naming the bad string.
  for (char const* name : {"high", "Medium", "", "Low "})
  {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ProcessPriority::IsValidStringName(name));
    std::string const failure = Failure([&] { ProcessPriority::FromString(name); });
    // rfind with start position 0 succeeds only at the front, so this checks that the text is a
    // prefix.
    EXPECT_EQ(failure.rfind("InvalidArgumentException: ", 0), 0u) << failure;
    EXPECT_NE(failure.find(std::string("String name ") + name + " is not a valid ProcessPriority!"),
              std::string::npos)
        << failure;
  }
  ProcessPriority priority(ProcessPriority::Low);
  EXPECT_NE(Failure([&] { priority.Set(std::string("high")); })
                .find("Faile to set priority due to bad name high."),
            std::string::npos);
  EXPECT_NE(Failure([&] { priority.SetAndApply(std::string("high")); })
                .find("Faile to set priority due to bad name high."),
            std::string::npos);
  // The failed Set and SetAndApply calls leave Current and Last as they were before.
  EXPECT_EQ(priority.Current(), ProcessPriority::Low);
  EXPECT_EQ(priority.Last(), ProcessPriority::NotSet);
  EXPECT_NE(Failure([&] { ProcessPriority bad("Medium"); }).find("bad name Medium"),
            std::string::npos);
}

TEST(ProcessPriorityTest, RememberedLevels)
{
  // A default-constructed object has all three levels NotSet and no process to manage.
  ProcessPriority const none;
  EXPECT_EQ(none.CurrentAsString(), "NotSet");
  EXPECT_EQ(none.LastAsString(), "NotSet");
  EXPECT_EQ(none.OriginalAsString(), "NotSet");
  EXPECT_EQ(none.ProcessHandle(), ProcessPriority::InvalidProcessHandle);

  // Construction sets both Current and Original. Last stays NotSet until the first Set.
  ProcessPriority const byName(std::string("High"));
  EXPECT_EQ(byName.Current(), ProcessPriority::High);
  EXPECT_EQ(byName.Original(), ProcessPriority::High);
  EXPECT_EQ(byName.Last(), ProcessPriority::NotSet);

  ProcessPriority changing(ProcessPriority::Normal);
  // Set moves the old Current into Last, and Original keeps the constructor's level. Set(byName)
  // copies another object's current level.
  changing.Set(ProcessPriority::Low);
  EXPECT_EQ(changing.Current(), ProcessPriority::Low);
  EXPECT_EQ(changing.Last(), ProcessPriority::Normal);
  EXPECT_EQ(changing.Original(), ProcessPriority::Normal);
  changing.Set(byName);
  EXPECT_EQ(changing.Current(), ProcessPriority::High);
  EXPECT_EQ(changing.Last(), ProcessPriority::Low);
}

TEST(ProcessPriorityTest, AppliesNiceValuesToAManagedProcess)
{
  // Nice values are changed on a child so the test process keeps its own priority.
  IdleChild child;
  ASSERT_GT(child.Pid(), 0);
  // The starting value lets the test show that Manage alone applies nothing.
  int const start = child.Nice();

  ProcessPriority priority;
  priority.Manage(child.Pid(), false);
  EXPECT_EQ(child.Nice(), start);  // nothing applied yet
  // MoveToLow applies nice 10, the value the mapping table gives Low.
  priority.MoveToLow();
  EXPECT_EQ(child.Nice(), 10);

  // NotSet changes the levels but makes no system call.
  priority.SetAndApply(ProcessPriority::NotSet);
  EXPECT_EQ(priority.Current(), ProcessPriority::NotSet);
  EXPECT_EQ(priority.Last(), ProcessPriority::Low);
  EXPECT_EQ(child.Nice(), 10);

  priority.SetAndApply(ProcessPriority::Normal);
  // Raising a priority needs the right to do so; without it the system refuses silently.
  bool const mayRaise = ::geteuid() == 0;
  if (mayRaise)
  {
    EXPECT_EQ(child.Nice(), 2);
  }
  // Low is applied last, so the child reads 10 whether or not raising to High was allowed. The
  // check below therefore holds without privilege.
  priority.SetAndApply(ProcessPriority::High);
  priority.SetAndApply(ProcessPriority::Low);
  EXPECT_EQ(child.Nice(), 10);
  // ApplyLast swaps the levels: Current returns to High and Last becomes Low.
  priority.ApplyLast();
  EXPECT_EQ(priority.Current(), ProcessPriority::High);
  EXPECT_EQ(priority.Last(), ProcessPriority::Low);
  if (mayRaise)
  {
    EXPECT_EQ(child.Nice(), 0);
  }
}

TEST(ProcessPriorityTest, ConstructorWithHandleApplies)
{
  IdleChild child;
  ASSERT_GT(child.Pid(), 0);
  // Passing a pid to the constructor applies the level at once, both for an enum and for a name.
  ProcessPriority const priority(ProcessPriority::Low, child.Pid());
  EXPECT_EQ(child.Nice(), 10);
  EXPECT_EQ(priority.Original(), ProcessPriority::Low);
  ProcessPriority const byName(std::string("Low"), child.Pid());
  EXPECT_EQ(byName.Original(), ProcessPriority::Low);
}

TEST(ProcessPriorityTest, ProcessId)
{
  EXPECT_EQ(ProcessPriority::MyProcessID(), static_cast<int>(::getpid()));
}

}  // namespace
