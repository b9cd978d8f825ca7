// The setting of the reference-file tests: input and output application-data directories in a
// private temporary directory, processing controls with the three counts, coefficient values
// that name their slice, channel and view, and a syslog sink that records the codes sent.
#pragma once

#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "Common/Path.h"
#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "Epi/PhaseCorrectionReferenceFile.h"
#include "System/Utilities/SyslogEntry.h"
#include "support/ChildScenario.h"
#include "support/ReferenceControl.h"
#include "support/TempDirectory.h"

namespace EpiTest
{

// Binds a sink that keeps the codes of the entries sent, for one scope.
class SyslogCodes
{
public:
  SyslogCodes() : myFormer(VoSystem::SyslogInterface::New()), mySink(new Sink)
  {
    VoSystem::SyslogInterface::BindImplementation(mySink);
  }
  ~SyslogCodes() { VoSystem::SyslogInterface::BindImplementation(myFormer); }

  std::vector<unsigned int> const& Codes() const { return mySink->codes; }
  std::vector<std::string> const& Texts() const { return mySink->texts; }

private:
  struct Sink : VoSystem::SyslogInterface
  {
    std::vector<unsigned int> codes;
    std::vector<std::string> texts;

  protected:
    void DoSend(VoSystem::SyslogEntry const& entry) override
    {
      codes.push_back(entry.ErrorCode());
      texts.push_back(entry.ToString());
    }
  };

  boost::shared_ptr<VoSystem::SyslogInterface> myFormer;
  boost::shared_ptr<Sink> mySink;
};

// The linear coefficient of (slice, channel, view) is 100 s + 10 c + v + 0.25; the constant
// one its negative.
inline float LinearValue(int slice, int channel, int view)
{
  return 100.0f * slice + 10.0f * channel + static_cast<float>(view) + 0.25f;
}

inline blitz::Array<float, 1> Coefficients(int slice, int channel, int views, float sign)
{
  blitz::Array<float, 1> values(views);
  for (int v = 0; v < views; ++v)
  {
    values(v) = sign * LinearValue(slice, channel, v);
  }
  return values;
}

class ReferenceFileTest : public testing::Test
{
protected:
  void SetUp() override
  {
    VoRecon::Path::Initialize();
    VoRecon::Path::InputAppData(myDir.Path(), VoSystem::SetPathOption::NoCheck);
    VoRecon::Path::OutputAppData(myDir.Path(), VoSystem::SetPathOption::NoCheck);
  }

  boost::filesystem::path File(std::string const& name) const { return myDir.Path() / name; }

  // A control with "AcquiredYRes", "NumChannels" and a slice table of that many geometric
  // slices.
  static boost::shared_ptr<VoRecon::Control::ProcessingControl> Control(int slices, int channels,
                                                                        int views)
  {
    return VoTest::ReferenceControl(slices, channels, views);
  }

  // Writes "ref.h5" of slices x channels x views values named by their place, and the given
  // maximum-SNR channels, through the system's writer.
  static void WriteReference(VoRecon::Control::ProcessingControl const& control,
                             std::vector<int> const& maxSnr)
  {
    using VoRecon::Epi::PhaseCorrectionReferenceFile;
    PhaseCorrectionReferenceFile file(control,
                                      PhaseCorrectionReferenceFile::RefFileAccessMode::Write);
    int const views = static_cast<int>(file.NumberOfViews());
    for (unsigned int s = 0; s < file.NumberOfSlices(); ++s)
    {
      for (unsigned int c = 0; c < file.NumberOfChannels(); ++c)
      {
        file.LinearCoefficients(Coefficients(static_cast<int>(s), static_cast<int>(c), views, 1.0f),
                                s, c);
        file.ConstantCoefficients(
            Coefficients(static_cast<int>(s), static_cast<int>(c), views, -1.0f), s, c);
      }
    }
    blitz::Array<int, 1> channels(static_cast<int>(maxSnr.size()));
    for (int s = 0; s < channels.extent(0); ++s)
    {
      channels(s) = maxSnr[static_cast<std::size_t>(s)];
    }
    file.MaximumSnrChannels(channels);
    file.Write();
  }

  VoTest::TempDirectory myDir;
};

// The same for tests with a child process: the child of a death test starts without a command
// line, and the set-up above reads options.
class ReferenceFileChildTest : public ReferenceFileTest
{
protected:
  void SetUp() override
  {
    VoTest::PrepareChildProcess();
    ReferenceFileTest::SetUp();
  }
};

}  // namespace EpiTest
