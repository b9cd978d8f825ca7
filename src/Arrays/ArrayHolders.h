// The registration of the tiny-vector and array kinds that a VoSystem::Any can hold, for
// the XML and binary archives.
#ifndef VO_ARRAYS_ARRAY_HOLDERS_H
#define VO_ARRAYS_ARRAY_HOLDERS_H

namespace MDArray
{

// Returns true. The holder kinds are registered while the program starts, by the unit
// that defines this function; calling it makes sure that unit is linked in.
bool RegisterArrayHolders();

}  // namespace MDArray

#endif
