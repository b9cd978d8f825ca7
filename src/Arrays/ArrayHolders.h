// The registration of the tiny-vector and array kinds that a VoSystem::Any can hold, for
// the XML and binary archives.
#pragma once

namespace MDArray
{

// Returns true. The holder kinds are registered while the program starts, by the unit
// that defines this function; calling it makes sure that unit is linked in.
bool RegisterArrayHolders();

// Returns true; links the tiny-vector kinds only (RegisterArrayHolders links them too).
bool RegisterTinyVectorHolders();

}  // namespace MDArray
