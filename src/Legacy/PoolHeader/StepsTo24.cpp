// The conversion steps 14.3 to 24.0 and the downward steps into 24.0.

#include "Legacy/PoolHeader/ByteMoves.h"
#include "Legacy/PoolHeader/HeaderRevisions.h"

namespace VoRecon
{
namespace Legacy
{

bool Rev_15_0_Header::Upgrade(Rev_14_3_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_16_0_Header::Upgrade(Rev_15_0_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_20_006_Header::Upgrade(Rev_16_0_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_20_007_Header::Upgrade(Rev_20_006_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_21_0_Header::Upgrade(Rev_20_007_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_24_0_Header::Upgrade(Rev_21_0_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_24_0_Header::Downgrade(Rev_25_002_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_24_0_Header::Downgrade(Rev_25_001_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

}  // namespace Legacy
}  // namespace VoRecon
