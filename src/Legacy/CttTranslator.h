// Converts the raw header's four coil channel-translation entries into the reconstruction's
// channel translation table and back.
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
  // Configurations 0 to 3 from the four consecutive entries at `entries`. A slot with more
  // than one position bit throws. A configuration gets at most one channel per slot (256),
  // whatever count its entry claims.
  static ChannelTranslationTable CreateNativeChannelTranslationTable(CTTEntry const* entries);

  // Four entries (5568 bytes back to back) from configurations 0 to 3 of `table`; a missing
  // configuration throws. Channels beyond the 256th are counted but have no slot, and only
  // the first 16 volume channels get a weight entry.
  static std::vector<CTTEntry> CreateLegacyChannelTranslationTable(
      ChannelTranslationTable const& table);
};

}  // namespace Legacy
}  // namespace VoRecon
