// Helpers of the control-source tests: a synthetic scan whose header builds a complete
// processing control, header fields set by name, the build and its failure text, and checks
// of stored parameters by exact type, so that a case is one row of settings and expectations.
#pragma once

#include <complex>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Control/ParamKey.h"
#include "Control/ProcessingControl.h"
#include "Legacy/LegacyCttEntry.h"
#include "Legacy/PfileTestSupport.h"
#include "Legacy/RvControlSource.h"
#include "Legacy/RvDownloadData.h"
#include "support/ExceptionKinds.h"
#include "support/Pfile/SyntheticPfile.h"

namespace VoTest
{

typedef boost::shared_ptr<VoRecon::Control::ProcessingControl> ControlPointer;
typedef VoRecon::Control::ProcessingControl Control;

// The coil mask of a volume channel, one that receives for imaging too.
inline unsigned short const VolumeReceive =
    VoRecon::Legacy::CttVolumeReceive | VoRecon::Legacy::CttImagingReceive;

// The text every failed build starts with.
inline std::string const& BuildFailure()
{
  static std::string const text =
      "Recon error occurred: RvControlSource failed to create an Quorvanta ProcessingControl: ";
  return text;
}

// A header field by its field-map name: a bare "rdb_hdr_..." name is a field of the header
// record, any other name is given below the header ("rdb_hdr_image.plane").
struct Setting
{
  std::string field;
  double value;
};

inline std::string FieldPath(std::string const& field)
{
  return field.find('.') == std::string::npos ? "rdb_hdr_rec." + field : field;
}

inline void Apply(SyntheticPfile& scan, std::vector<Setting> const& settings)
{
  for (Setting const& setting : settings)
  {
    scan.Set(FieldPath(setting.field), setting.value);
  }
}

// A small 2-D scan that builds: two slices of one pass, one channel of 16-bit samples,
// 256 x 256 images, scanned on 7 March 2015 at 14:05.
inline SyntheticPfile BaseScan(PfileLayout const& layout = PfileLayout())
{
  SyntheticPfile scan(layout);
  _RDB_HEADER_REC& record = scan.Header().rdb_hdr_rec;
  std::memset(record.rdb_hdr_scan_date, 0, sizeof(record.rdb_hdr_scan_date));
  std::memcpy(record.rdb_hdr_scan_date, "03/07/115", 9);
  std::memcpy(record.rdb_hdr_scan_time, "14:05", 5);
  scan.Set("rdb_hdr_rec.rdb_hdr_frame_size", layout.xRes);
  scan.Set("rdb_hdr_rec.rdb_hdr_im_size", 256);
  return scan;
}

inline boost::shared_ptr<VoRecon::Legacy::RvDownloadData> DataOf(SyntheticPfile const& scan)
{
  auto const data = boost::make_shared<VoRecon::Legacy::RvDownloadData>();
  data->Initialize(scan.Header());
  return data;
}

// The control of a scan built by a control source of class Source.
template <class Source = VoRecon::Legacy::RvControlSource>
ControlPointer Build(SyntheticPfile const& scan)
{
  Source const source(DataOf(scan));
  return source.CreateQuorvantaProcessingControl();
}

// The message of the failed build without the record fields of the outer exception; "" when
// the build succeeds.
template <class Source = VoRecon::Legacy::RvControlSource>
std::string BuildError(SyntheticPfile const& scan)
{
  return MessageOf<ReconException>([&] { Build<Source>(scan); });
}

inline bool Has(Control const& control, std::string const& name)
{
  auto const& entries = control.Collection().Entries();
  return entries.find(VoRecon::Control::ParamKey(name)) != entries.end();
}

// One channel of a coil configuration: its role bits and, for a volume channel, its weight
// and phase (degrees).
struct Coil
{
  unsigned short mask;
  float weight = 0.0f;
  float phase = 0.0f;
};

// Configuration `index` of the header's coil entries.
inline void SetCoilConfiguration(SyntheticPfile& scan, int index, std::string const& logicalName,
                                 bool active, std::vector<Coil> const& channels)
{
  CTTEntry& entry = scan.Header().rdb_hdr_cttentry.cttentry[index];
  std::memset(static_cast<void*>(&entry), 0, sizeof(entry));
  std::memcpy(entry.logicalCoilName, logicalName.data(), logicalName.size());
  entry.isActiveScanConfig = active ? 1u : 0u;
  entry.numChannels = static_cast<unsigned int>(channels.size());
  unsigned int volume = 0;
  for (std::size_t c = 0; c < channels.size(); ++c)
  {
    entry.channelTranslationMap[c].receiverChannel = static_cast<unsigned char>(c);
    entry.channelTranslationMap[c].mask = channels[c].mask;
    if ((channels[c].mask & VoRecon::Legacy::CttVolumeReceive) != 0)
    {
      entry.volRecData[volume].quadVolumeWeight = channels[c].weight;
      entry.volRecData[volume].quadVolumePhase = channels[c].phase;
      ++volume;
    }
  }
}

// A check of one stored parameter.
typedef std::function<void(Control const&)> Check;

// The parameter holds exactly a T equal to `expected` (floats to four units in the last
// place).
template <class T>
Check Is(std::string const& name, T const& expected)
{
  return [name, expected](Control const& control)
  {
    ASSERT_TRUE(Has(control, name)) << name;
    EXPECT_EQ(expected, control.ValueStrict<T>(name)) << name;
  };
}

inline Check Is(std::string const& name, float expected)
{
  return [name, expected](Control const& control)
  {
    ASSERT_TRUE(Has(control, name)) << name;
    EXPECT_FLOAT_EQ(expected, control.ValueStrict<float>(name)) << name;
  };
}

inline Check Is(std::string const& name, char const* expected)
{
  return Is(name, std::string(expected));
}

// A 1-D float array parameter with these elements (four units in the last place).
inline Check FloatsAre(std::string const& name, std::vector<float> const& expected)
{
  return [name, expected](Control const& control)
  {
    ASSERT_TRUE(Has(control, name)) << name;
    blitz::Array<float, 1> const& values = control.ValueStrict<blitz::Array<float, 1>>(name);
    ASSERT_EQ(static_cast<int>(expected.size()), values.extent(0)) << name;
    for (int i = 0; i < values.extent(0); ++i)
    {
      EXPECT_FLOAT_EQ(expected[static_cast<std::size_t>(i)], values(values.lbound(0) + i))
          << name << "(" << i << ")";
    }
  };
}

// A 1-D complex array parameter with these elements, each part within 1e-6.
inline Check ComplexAre(std::string const& name, std::vector<std::complex<float>> const& expected)
{
  return [name, expected](Control const& control)
  {
    ASSERT_TRUE(Has(control, name)) << name;
    auto const& values = control.ValueStrict<blitz::Array<std::complex<float>, 1>>(name);
    ASSERT_EQ(static_cast<int>(expected.size()), values.extent(0)) << name;
    for (int i = 0; i < values.extent(0); ++i)
    {
      EXPECT_NEAR(expected[static_cast<std::size_t>(i)].real(), values(i).real(), 1e-6) << i;
      EXPECT_NEAR(expected[static_cast<std::size_t>(i)].imag(), values(i).imag(), 1e-6) << i;
    }
  };
}

// Every name holds exactly a bool equal to `expected`.
inline std::vector<Check> AllAre(std::vector<std::string> const& names, bool expected)
{
  std::vector<Check> checks;
  for (std::string const& name : names)
  {
    checks.push_back(Is(name, expected));
  }
  return checks;
}

inline std::vector<Check> Joined(std::vector<std::vector<Check>> const& parts)
{
  std::vector<Check> joined;
  for (auto const& part : parts)
  {
    joined.insert(joined.end(), part.begin(), part.end());
  }
  return joined;
}

// A control holding the given parameters, for a group run on its own.
inline ControlPointer ControlWith(
    std::vector<boost::shared_ptr<VoRecon::Control::Param>> const& params)
{
  ControlPointer const control = Control::Create();
  for (auto const& param : params)
  {
    control->Add(param);
  }
  return control;
}

template <class T>
boost::shared_ptr<VoRecon::Control::Param> P(std::string const& name, T const& value)
{
  return boost::make_shared<VoRecon::Control::Param>(name, value);
}

// The bodies traced since the capture began, one per line.
inline std::string Joined(std::vector<std::string> const& lines)
{
  std::string text;
  for (std::string const& line : lines)
  {
    text += line + "\n";
  }
  return text;
}

inline Check Absent(std::string const& name)
{
  return [name](Control const& control)
  {
    EXPECT_FALSE(Has(control, name)) << name;
  };
}

// One row of a group's table: header settings, a free edit of the scan, and the checks.
struct GroupCase
{
  char const* what;
  std::vector<Setting> settings;
  std::vector<Check> checks;
  std::function<void(SyntheticPfile&)> edit = nullptr;
};

// Each row from `base` (BaseScan by default), built by a control source of class Source.
template <class Source = VoRecon::Legacy::RvControlSource>
void RunCases(std::vector<GroupCase> const& cases, PfileLayout const& layout = PfileLayout(),
              std::function<SyntheticPfile(PfileLayout const&)> const& base = BaseScan)
{
  for (GroupCase const& row : cases)
  {
    SCOPED_TRACE(row.what);
    SyntheticPfile scan = base(layout);
    Apply(scan, row.settings);
    if (row.edit)
    {
      row.edit(scan);
    }
    ControlPointer control;
    std::string const error = MessageOf<ReconException>([&] { control = Build<Source>(scan); });
    ASSERT_EQ("", error);
    for (Check const& check : row.checks)
    {
      check(*control);
    }
  }
}

// A failed build's message holds the group's own message.
template <class Source = VoRecon::Legacy::RvControlSource>
void ExpectRefused(SyntheticPfile const& scan, std::string const& message)
{
  std::string const error = BuildError<Source>(scan);
  EXPECT_THAT(error, ::testing::StartsWith(BuildFailure()));
  EXPECT_THAT(error, ::testing::HasSubstr(message));
}

}  // namespace VoTest
