/*
 * Checks the four-level TraceFilters: which levels are included, reach the console, fall in the
 * critical band or count as errors, plus the shared process-wide default set. Levels are made from
 * the integers 0 to 5 so that every level is tried in each case.
 */
#include <gtest/gtest.h>

#include "System/Trace/TraceFilters.h"

using VoSystem::TraceFilters;
using VoSystem::TraceLevel;

namespace
{

struct PredicateCase
{
  int level;
  bool include;
  bool console;
  bool critical;
  bool error;
};

TEST(TraceFilters, DefaultLevelsRouteAsDocumented)
{
  TraceFilters const filters(TraceLevel::Info, TraceLevel::Notice, TraceLevel::Critical,
                             TraceLevel::Error);
  // Rows read as follows: included from 2, console from 3, critical only at 4, error from 5. The
  // critical band runs from the critical level up to, but not including, the error level.
  PredicateCase const cases[] = {
      {0, false, false, false, false}, {1, false, false, false, false},
      {2, true, false, false, false},  {3, true, true, false, false},
      {4, true, true, true, false},    {5, true, true, false, true},
  };
  for (PredicateCase const& c : cases)
  {
    SCOPED_TRACE(c.level);
    TraceLevel const level = static_cast<TraceLevel>(c.level);
    EXPECT_EQ(c.include, filters.Include(level));
    EXPECT_EQ(c.console, filters.Console(level));
    EXPECT_EQ(c.critical, filters.Critical(level));
    EXPECT_EQ(c.error, filters.Error(level));
  }
}

TEST(TraceFilters, CriticalBandIsEmptyWhenItDoesNotLieBelowTheErrorLevel)
{
  // With both levels at Critical the band is empty and errors start at level 4. With the critical
  // level above the error level the band is empty as well.
  TraceFilters const equal(TraceLevel::Info, TraceLevel::Notice, TraceLevel::Critical,
                           TraceLevel::Critical);
  TraceFilters const inverted(TraceLevel::Info, TraceLevel::Notice, TraceLevel::Error,
                              TraceLevel::Notice);
  for (int level = 0; level <= 5; ++level)
  {
    SCOPED_TRACE(level);
    TraceLevel const l = static_cast<TraceLevel>(level);
    EXPECT_FALSE(equal.Critical(l));
    EXPECT_EQ(level >= 4, equal.Error(l));
    EXPECT_FALSE(inverted.Critical(l));
  }
}

TEST(TraceFilters, ConsoleBelowIncludeIsAllowed)
{
  // The console and include levels are independent, so a level can reach the console without being
  // kept.
  TraceFilters const filters(TraceLevel::Notice, TraceLevel::Debug, TraceLevel::Critical,
                             TraceLevel::Error);
  EXPECT_TRUE(filters.Console(TraceLevel::Detail));
  EXPECT_FALSE(filters.Include(TraceLevel::Detail));
}

TEST(TraceFilters, DefaultSetIsSharedAndRestorable)
{
  // Both calls return the same shared object, so a change made through one pointer shows through
  // the other.
  boost::shared_ptr<TraceFilters> first = TraceFilters::DefaultTraceFilters();
  boost::shared_ptr<TraceFilters> second = TraceFilters::DefaultTraceFilters();
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());

  TraceFilters const copy(*first);
  first->SetLevels(TraceLevel::Debug, TraceLevel::Debug, TraceLevel::Debug, TraceLevel::Debug);
  EXPECT_TRUE(second->Include(TraceLevel::Debug));
  EXPECT_EQ(TraceLevel::Info, copy.IncludeLevel());  // a copy is independent

  // Restore resets the shared object in place: the pointer taken earlier sees the defaults again.
  // Other tests rely on these defaults, so this call must stay at the end.
  TraceFilters::RestoreDefaultTraceFilters();
  EXPECT_EQ(TraceLevel::Info, second->IncludeLevel());
  EXPECT_EQ(TraceLevel::Notice, second->ConsoleLevel());
  EXPECT_EQ(TraceLevel::Critical, second->CriticalLevel());
  EXPECT_EQ(TraceLevel::Error, second->ErrorLevel());
}

}  // namespace
