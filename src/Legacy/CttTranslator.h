// Conversion between the raw header's four coil channel-translation entries and the
// reconstruction's channel translation table.
#pragma once

#include <vector>

#include "Common/ChannelTranslationTable.h"
#include "Legacy/LegacyCttEntry.h"

namespace VoRecon
{
namespace Legacy
{

class CttTranslator
{
public:
  // The four consecutive entries at `entries` as configurations 0 to 3.
  static ChannelTranslationTable CreateNativeChannelTranslationTable(CTTEntry const* entries);
  // Configurations 0 to 3 of the table as four entries (5568 bytes back to back).
  static std::vector<CTTEntry> CreateLegacyChannelTranslationTable(
      ChannelTranslationTable const& table);
};

}  // namespace Legacy
}  // namespace VoRecon
