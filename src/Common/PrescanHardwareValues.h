// The hardware settings a prescan determined for a scan, with the flags that say which of
// them are to be applied. A plain value held in the parameter store.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>

namespace VoRecon
{

class PrescanHardwareValues
{
public:
  enum class ExciterTypes : std::int32_t
  {
    StandardExciter = 76,
    BroadBandExciter = 90
  };

  PrescanHardwareValues();
  // Only the receive gains: sets SetupHW.
  PrescanHardwareValues(ExciterTypes exciter, int r1, int r2);
  // Everything but the deltas; the dual-transmit flag comes before the offset here, while
  // the fields keep the offset first. Sets all three apply flags.
  PrescanHardwareValues(ExciterTypes exciter, int ta, int r1, int r2, unsigned int cf,
                        bool dualTransmitEnabled, int dualTransmitQChannelOffset);
  PrescanHardwareValues(ExciterTypes exciter, int ta, int r1, int r2, unsigned int cf,
                        bool dualTransmitEnabled, int dualTransmitQChannelOffset,
                        std::vector<int> const& deltaTGs);

  bool operator==(PrescanHardwareValues const& other) const;

  std::vector<int> DeltaTGs;
  ExciterTypes Exciter;
  std::int32_t TA;
  std::int32_t R1;
  std::int32_t R2;
  std::uint32_t CF;
  std::int32_t DualTransmitQChannelOffset;
  bool DualTransmitEnabled;
  bool SetupHW;
  bool SetCenterFrequency;
  bool SetTA;

  // Compiled in CommonArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);
};

}  // namespace VoRecon

BOOST_CLASS_EXPORT_KEY2(VoRecon::PrescanHardwareValues, "VoRecon::PrescanHardwareValues")
