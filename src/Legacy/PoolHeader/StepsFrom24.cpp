// The conversion steps 24.0 to 27.0 and the downward steps from 26.002.

#include "Legacy/PoolHeader/ByteMoves.h"
#include "Legacy/PoolHeader/HeaderRevisions.h"

namespace VoRecon
{
namespace Legacy
{

bool Rev_25_001_Header::Upgrade(Rev_24_0_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_25_002_Header::Upgrade(Rev_25_001_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_25_002_Header::Downgrade(Rev_25_003_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_25_003_Header::Upgrade(Rev_25_002_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_25_003_Header::Downgrade(Rev_25_004_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_25_004_Header::Downgrade(Rev_26_002_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_26_0_Header::Upgrade(Rev_25_003_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_26_001_Header::Upgrade(Rev_26_0_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_26_002_Header::Upgrade(Rev_26_001_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_26_002_Header::Upgrade(Rev_25_004_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_27_000_Header::Upgrade(Rev_26_002_Header const& source)
{
  Details::ApplyMoves({Details::SetRevision()}, Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

}  // namespace Legacy
}  // namespace VoRecon
