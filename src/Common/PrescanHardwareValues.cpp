/*
 * Builds prescan hardware values at three levels: defaults with every apply flag clear, receive
 * gains only with just SetupHW set, and the full set with all three flags set. The seven-argument
 * form delegates to the eight-argument one with empty deltas.
 */
#include "Common/PrescanHardwareValues.h"

namespace VoRecon
{

PrescanHardwareValues::PrescanHardwareValues()
    : DeltaTGs(),
      Exciter(ExciterTypes::StandardExciter),
      TA(0),
      R1(0),
      R2(0),
      CF(0),
      DualTransmitQChannelOffset(0),
      DualTransmitEnabled(false),
      SetupHW(false),
      SetCenterFrequency(false),
      SetTA(false)
{
}

// TA and CF stay zero here, and SetTA and SetCenterFrequency stay false to mark them as not to be
// applied.
PrescanHardwareValues::PrescanHardwareValues(ExciterTypes exciter, int r1, int r2)
    : DeltaTGs(),
      Exciter(exciter),
      TA(0),
      R1(r1),
      R2(r2),
      CF(0),
      DualTransmitQChannelOffset(0),
      DualTransmitEnabled(false),
      SetupHW(true),
      SetCenterFrequency(false),
      SetTA(false)
{
}

PrescanHardwareValues::PrescanHardwareValues(ExciterTypes exciter, int ta, int r1, int r2,
                                             unsigned int cf, bool dualTransmitEnabled,
                                             int dualTransmitQChannelOffset)
    : PrescanHardwareValues(exciter, ta, r1, r2, cf, dualTransmitEnabled,
                            dualTransmitQChannelOffset, std::vector<int>())
{
}

PrescanHardwareValues::PrescanHardwareValues(ExciterTypes exciter, int ta, int r1, int r2,
                                             unsigned int cf, bool dualTransmitEnabled,
                                             int dualTransmitQChannelOffset,
                                             std::vector<int> const& deltaTGs)
    : DeltaTGs(deltaTGs),
      Exciter(exciter),
      TA(ta),
      R1(r1),
      R2(r2),
      CF(cf),
      DualTransmitQChannelOffset(dualTransmitQChannelOffset),
      DualTransmitEnabled(dualTransmitEnabled),
      SetupHW(true),
      SetCenterFrequency(true),
      SetTA(true)
{
}

// Compares every field, including the apply flags, and compares DeltaTGs element by element.
// Values that differ only in one flag, or only in the length of DeltaTGs, are therefore unequal.
bool PrescanHardwareValues::operator==(PrescanHardwareValues const& other) const
{
  return DeltaTGs == other.DeltaTGs && Exciter == other.Exciter && TA == other.TA &&
         R1 == other.R1 && R2 == other.R2 && CF == other.CF &&
         DualTransmitQChannelOffset == other.DualTransmitQChannelOffset &&
         DualTransmitEnabled == other.DualTransmitEnabled && SetupHW == other.SetupHW &&
         SetCenterFrequency == other.SetCenterFrequency && SetTA == other.SetTA;
}

}  // namespace VoRecon
