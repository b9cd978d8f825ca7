// The text of a failure for a message that already names its file: what the reader or the
// library said of it, whatever kind it was thrown as (HDF5's exceptions do not derive from
// std::exception).
#pragma once

#include <exception>
#include <string>

namespace VoSystem
{

// The system's exceptions give their message alone (without the record fields of their trace
// entry), others their what(), HDF5's their function and detail; "an unknown error" for
// anything else, "" for no failure.
std::string FailureText(std::exception_ptr const& failure);

}  // namespace VoSystem
