// The slice dependency map: records per geometric slice, lookups by acquisition index.
#include <string>

#include <gtest/gtest.h>

#include "Common/SliceDependencyMap.h"
#include "System/Exceptions/ExceptionBase.h"
#include "support/ErrorOf.h"

namespace
{

using VoRecon::SliceDependencyMap;
using VoSystem::ExceptionBase;
using VoTest::ErrorOf;

// Every lookup, with or without an acquisition argument, must throw when the map holds no records.
TEST(SliceDependencyMapTest, EmptyMapRaisesForEveryLookup)
{
  SliceDependencyMap const map;
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_EQ(map.SliceCount(), 0u);
  struct Case
  {
    std::string message;
    std::string failure;
  };
  // Each case pairs the expected text with the captured failure. 4294967295 shows that the slice
  // number is printed as an unsigned value in full.
  Case const cases[] = {
      {"Cannot get first dependent slice for geometric slice number [4]. That slice does not "
       "exist.",
       ErrorOf<ExceptionBase>([&] { map.FirstDependentSlice(4); })},
      {"Cannot get last dependent slice for geometric slice number [5]. That slice does not exist.",
       ErrorOf<ExceptionBase>([&] { map.LastDependentSlice(5); })},
      {"Cannot get last acquisition index for geometric slice number [6]. That slice does not "
       "exist.",
       ErrorOf<ExceptionBase>([&] { map.AcquisitionIndex(6); })},
      {"Cannot get last slice index for geometric slice number [7]. That slice does not exist.",
       ErrorOf<ExceptionBase>([&] { map.SliceIndex(7); })},
      {"Cannot get first dependent slice for geometric slice number [8]. That slice does not "
       "exist.",
       ErrorOf<ExceptionBase>([&] { map.FirstDependentSlice(8, 0); })},
      {"Cannot get last dependent slice for geometric slice number [9]. That slice does not exist.",
       ErrorOf<ExceptionBase>([&] { map.LastDependentSlice(9, 1); })},
      {"Cannot get last acquisition index for geometric slice number [10]. That slice does not "
       "exist.",
       ErrorOf<ExceptionBase>([&] { map.AcquisitionIndex(10, 2); })},
      {"Cannot get last slice index for geometric slice number [4294967295]. That slice does not "
       "exist.",
       ErrorOf<ExceptionBase>([&] { map.SliceIndex(4294967295u, 3); })},
  };
  for (Case const& c : cases)
  {
    // Matches substrings, so the expected text must sit inside the full failure, which also
    // carries the "Recon error occurred:" prefix.
    EXPECT_NE(c.failure.find(c.message), std::string::npos) << c.failure;
    EXPECT_NE(c.failure.find("Recon error occurred:"), std::string::npos) << c.failure;
  }
}

TEST(SliceDependencyMapTest, LookupsTakeTheFirstRecordOrTheOneOfTheAcquisition)
{
  SliceDependencyMap map;
  // The arguments are the geometric slice, the first and last dependent slice, the acquisition
  // index and the slice index. Geometric slice 3 gets two records, from acquisitions 0 and 1.
  map.AddSlice(3, 1, 5, 0, 3);
  map.AddSlice(3, 2, 6, 1, 3);
  map.AddSlice(1, 7, 8, 4, 9);
  EXPECT_FALSE(map.IsEmpty());
  EXPECT_EQ(map.SliceCount(), 3u);

  // Lookups without an acquisition answer from the first record added for the slice.
  EXPECT_EQ(map.FirstDependentSlice(3), 1u);
  EXPECT_EQ(map.LastDependentSlice(3), 5u);
  EXPECT_EQ(map.AcquisitionIndex(3), 0u);
  EXPECT_EQ(map.SliceIndex(3), 3u);
  // With an acquisition argument, the record whose acquisition index matches answers: acquisition
  // 1 gives 2 and 6.
  EXPECT_EQ(map.FirstDependentSlice(3, 1), 2u);
  EXPECT_EQ(map.LastDependentSlice(3, 1), 6u);
  EXPECT_EQ(map.AcquisitionIndex(3, 1), 1u);
  // No record of acquisition 7: the first record answers.
  EXPECT_EQ(map.FirstDependentSlice(3, 7), 1u);
  EXPECT_EQ(map.LastDependentSlice(3, 7), 5u);
  EXPECT_EQ(map.AcquisitionIndex(3, 7), 0u);
  EXPECT_EQ(map.SliceIndex(3, 7), 3u);
  // Slice 1 has a single record, so acquisition 4 finds it and returns slice index 9.
  EXPECT_EQ(map.SliceIndex(1, 4), 9u);
  // A geometric slice with no record still throws while other slices exist.
  EXPECT_NE(ErrorOf<ExceptionBase>([&] { map.FirstDependentSlice(4); })
                .find("Cannot get first dependent slice for geometric slice number [4]."),
            std::string::npos);
}

TEST(SliceDependencyMapTest, DuplicatesAreKeptAndCopiesAreIndependent)
{
  SliceDependencyMap map;
  map.AddSlice(0, 1, 1, 0, 0);
  map.AddSlice(0, 1, 1, 0, 0);
  // Identical records are both kept, not merged.
  EXPECT_EQ(map.SliceCount(), 2u);

  // The copy has its own records: after the copy, slice 1 exists only in map and slice 2 only in
  // copy.
  SliceDependencyMap copy(map);
  map.AddSlice(1, 0, 2, 0, 1);
  copy.AddSlice(2, 0, 2, 0, 2);
  EXPECT_EQ(map.SliceCount(), 3u);
  EXPECT_EQ(copy.SliceCount(), 3u);
  EXPECT_THROW(copy.SliceIndex(1), VoSystem::ExceptionBase);
  EXPECT_THROW(map.SliceIndex(2), VoSystem::ExceptionBase);

  SliceDependencyMap assigned;
  assigned.AddSlice(9, 9, 9, 9, 9);
  // Assignment replaces every record, so the earlier slice 9 disappears.
  assigned = copy;
  EXPECT_EQ(assigned.SliceCount(), 3u);
  EXPECT_THROW(assigned.SliceIndex(9), VoSystem::ExceptionBase);
  // Self-assignment must keep the records intact.
  assigned = assigned;
  EXPECT_EQ(assigned.SliceIndex(2), 2u);
}

}  // namespace
