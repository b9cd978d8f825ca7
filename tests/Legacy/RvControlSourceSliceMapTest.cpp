// The legacy slice table: acquisitions and their entries of the data acquisition table, the
// phase and repetition divisor, the slab rearrangement of multi-volume 3-D scans and the
// headers it refuses.

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Legacy/ControlSourceTestSupport.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::Legacy::RvControlSource;
using VoTest::Apply;
using VoTest::BaseScan;
using VoTest::DataOf;
using VoTest::MessageOf;
using VoTest::Setting;
using VoTest::SyntheticPfile;
using VoTest::TraceCapture;
typedef RvControlSource::RvSliceTable SliceMap;
typedef std::vector<std::pair<unsigned int, unsigned int>> Pairs;

// The entries (pass, slice in pass counted from 1) of the data acquisition table, and the
// slice count of the header.
SyntheticPfile ScanOf(std::vector<std::pair<int, int>> const& entries,
                      std::vector<Setting> const& settings = {})
{
  SyntheticPfile scan = BaseScan();
  for (std::size_t i = 0; i < entries.size(); ++i)
  {
    _RDB_SLICE_INFO_ENTRY& entry = scan.Header().rdb_hdr_data_acq_tab[i];
    entry.pass_number = static_cast<short>(entries[i].first);
    entry.slice_in_pass = static_cast<short>(entries[i].second);
  }
  scan.Set("rdb_hdr_rec.rdb_hdr_nslices", static_cast<double>(entries.size()));
  Apply(scan, settings);
  return scan;
}

// n entries of one pass, numbered 1 to n.
std::vector<std::pair<int, int>> OnePass(int pass, int n, int first = 1)
{
  std::vector<std::pair<int, int>> entries;
  for (int i = 0; i < n; ++i)
  {
    entries.push_back({pass, first + i});
  }
  return entries;
}

std::vector<std::pair<int, int>> SliceMapJoin(
    std::vector<std::vector<std::pair<int, int>>> const& parts)
{
  std::vector<std::pair<int, int>> joined;
  for (auto const& part : parts)
  {
    joined.insert(joined.end(), part.begin(), part.end());
  }
  return joined;
}

SliceMap MapOf(SyntheticPfile const& scan)
{
  return RvControlSource().BuildLegacySliceTable(*DataOf(scan));
}

std::string MapError(SyntheticPfile const& scan)
{
  return MessageOf<std::exception>([&] { MapOf(scan); });
}

// The pairs (first, first + 1, ...) with the given slice numbers.
Pairs PairsFrom(unsigned int first, std::vector<unsigned int> const& slices)
{
  Pairs pairs;
  for (unsigned int slice : slices)
  {
    pairs.push_back({first++, slice});
  }
  return pairs;
}

std::vector<unsigned int> Count(unsigned int from, unsigned int n)
{
  std::vector<unsigned int> numbers;
  for (unsigned int i = 0; i < n; ++i)
  {
    numbers.push_back(from + i);
  }
  return numbers;
}

TEST(LegacySliceTable, EntriesReadPerPhase)
{
  struct Case
  {
    char const* what;
    std::vector<Setting> settings;
    unsigned int entriesRead;
  };
  std::vector<Case> const cases = {
      {"zero counts count as one", {{"rdb_hdr_nphases", 0}, {"rdb_hdr_reps", 0}}, 30},
      {"three phases", {{"rdb_hdr_nphases", 3}, {"rdb_hdr_reps", 1}}, 10},
      {"five repetitions", {{"rdb_hdr_nphases", 1}, {"rdb_hdr_reps", 5}}, 6},
      {"three of each divide once", {{"rdb_hdr_nphases", 3}, {"rdb_hdr_reps", 3}}, 10},
      {"zip factor 2 reads twice as many", {{"rdb_hdr_zip_factor", 2}}, 60},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    SliceMap const map =
        MapOf(ScanOf(OnePass(0, 60), c.settings).Set("rdb_hdr_rec.rdb_hdr_nslices", 30));
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ(PairsFrom(0, Count(0, c.entriesRead)), map.at(0));
  }
}

TEST(LegacySliceTable, PassesAndSlicesInPass)
{
  // A 0 and a 1 in the header are both the first slice of their pass.
  SliceMap const map = MapOf(ScanOf({{0, 1}, {0, 0}, {1, 2}, {1, 1}}));
  SliceMap const expected = {{0, {{0, 0}, {1, 0}}}, {1, {{2, 1}, {3, 0}}}};
  EXPECT_EQ(expected, map);

  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  SyntheticPfile scan = ScanOf({{0, 1}, {0, 2}});
  scan.Header().rdb_hdr_data_acq_tab[1].rotate = 3;
  scan.Header().rdb_hdr_data_acq_tab[1].transpose = -1;
  MapOf(scan);
  EXPECT_THAT(trace.Bodies(),
              ::testing::Contains("Rv Slice Map: Acquired Slice[1] Pass Number[0] Slice In "
                                  "Pass[1] Rotate:[3] Transpose[-1]"));
}

TEST(LegacySliceTable, RefusedHeaders)
{
  struct Case
  {
    char const* what;
    SyntheticPfile scan;
    char const* message;
  };
  std::vector<Case> const cases = {
      {"unbalanced", ScanOf(OnePass(0, 10), {{"rdb_hdr_nphases", 3}}),
       "Recon error occurred: Slices are not balanced across repetitions/phases: slices[10] "
       "phases[3]"},
      {"negative pass", ScanOf({{0, 1}, {-1, 1}}),
       "Recon error occurred: Invalid slice information for acquired slice[1] of [2]: Pass[-1] "
       "Slice In Pass[0]"},
      {"negative slice", ScanOf({{0, -3}, {0, 1}}),
       "Recon error occurred: Invalid slice information for acquired slice[0] of [2]: Pass[0] "
       "Slice In Pass[-4]"},
      {"negative phases", ScanOf(OnePass(0, 2), {{"rdb_hdr_nphases", -1}}),
       "Raw header has bad format: rdb_hdr_nphases is -1, outside 0 to 4294967295."},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.message, MapError(c.scan));
  }
}

// Multi-volume 3-D scans.
std::vector<Setting> Volumes(int volumes)
{
  return {{"rdb_hdr_data_collect_type", 64}, {"rdb_hdr_vquant", static_cast<double>(volumes)}};
}

TEST(LegacySliceTable, MultiVolumeScansAreCutIntoSlabs)
{
  // One volume, or a 2-D scan, keeps the passes.
  for (std::vector<Setting> const& settings :
       {Volumes(1), Volumes(0), std::vector<Setting>{{"rdb_hdr_vquant", 2}}})
  {
    SliceMap const map = MapOf(ScanOf(OnePass(0, 64), settings));
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ(64u, map.at(0).size());
  }

  // One pass of 64 in two volumes: two acquisitions of 32, numbered within the slab.
  SliceMap const halves = MapOf(ScanOf(OnePass(0, 64), Volumes(2)));
  SliceMap const expected = {{0, PairsFrom(0, Count(0, 32))}, {1, PairsFrom(32, Count(0, 32))}};
  EXPECT_EQ(expected, halves);

  // No more slabs than passes: unchanged (slabs of 2, 6 slices, 3 passes).
  std::vector<std::pair<int, int>> const threePasses =
      SliceMapJoin({OnePass(0, 4), OnePass(1, 1), OnePass(2, 1)});
  EXPECT_EQ(MapOf(ScanOf(threePasses)), MapOf(ScanOf(threePasses, Volumes(2))));

  // 48 slices in the first pass and 4 volumes make slabs of 12; 60 slices are 5 slabs, the
  // second pass copied whole.
  SliceMap const five =
      MapOf(ScanOf(SliceMapJoin({OnePass(0, 48), OnePass(1, 12, 49)}), Volumes(4)));
  ASSERT_EQ(5u, five.size());
  for (unsigned int a = 0; a < 4; ++a)
  {
    EXPECT_EQ(PairsFrom(12 * a, Count(0, 12)), five.at(a)) << a;
  }
  EXPECT_EQ(PairsFrom(48, Count(48, 12)), five.at(4));
}

TEST(LegacySliceTable, SlabsThatDoNotDivideAreRefused)
{
  struct Case
  {
    char const* what;
    std::vector<std::pair<int, int>> entries;
    int volumes;
    char const* message;
  };
  std::vector<Case> const cases = {
      {"first pass", OnePass(0, 10), 3,
       "Number of slices in first pass [10] is not seperable into [3] volumes"},
      {"acquired slices", SliceMapJoin({OnePass(0, 8), OnePass(1, 2)}), 2,
       "Number of slices [10] is not seperable into slabs of size [4]"},
      {"later pass", SliceMapJoin({OnePass(0, 8), OnePass(1, 6), OnePass(2, 2)}), 2,
       "Number of slices [6] in pass [1] is not seperable into slabs of size [4]"},
      // The cases the rearrangement would read past a list for.
      {"empty first pass", OnePass(1, 8), 2,
       "The first pass holds no slices: it cannot be cut into slabs for [2] volumes"},
      {"short later pass", SliceMapJoin({OnePass(0, 12), OnePass(1, 2), OnePass(2, 2)}), 3,
       "Number of slices [2] in pass [1] is smaller than the slab size [4]"},
      {"missing pass number", SliceMapJoin({OnePass(0, 8), OnePass(2, 4)}), 2,
       "Number of slices [0] in pass [1] is smaller than the slab size [4]"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(std::string("Recon error occurred: ") + c.message,
              MapError(ScanOf(c.entries, Volumes(c.volumes))));
  }
}

}  // namespace
