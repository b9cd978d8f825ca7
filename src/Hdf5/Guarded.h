// The translation of HDF5's exceptions for every operation of this folder that talks to the
// library: HDF5's own exceptions do not derive from std::exception, so callers would
// otherwise need to know them.
#pragma once

#include "System/Archive/H5ErrorPrinting.h"
#include "System/Archive/H5OutsideData.h"

#include <H5Cpp.h>

#include <stdexcept>
#include <string>

namespace VoHdf5
{
namespace Detail
{

// Runs one operation that talks to HDF5, with HDF5's own error printing off on this thread:
// an HDF5 exception becomes std::runtime_error with HDF5's detail and function (or the refusal
// of the external link that it met), our own
// messages pass unchanged, anything else gets the operation's short message.
template <typename F>
auto Guarded(std::string const& prefix, std::string const& name, std::string const& shortMessage,
             F&& work) -> decltype(work())
{
  VoSystem::H5ErrorPrinting::SwitchOff();
  try
  {
    return work();
  }
  catch (H5::Exception const& e)
  {
    // An external link met on the way is the failure's cause.
    std::string const refusal = VoSystem::H5OutsideData::TakeLinkRefusal();
    if (!refusal.empty())
    {
      throw std::runtime_error(refusal);
    }
    throw std::runtime_error(prefix + name + ". " + e.getDetailMsg() + " from function " +
                             e.getFuncName());
  }
  catch (std::exception const&)
  {
    throw;
  }
  catch (...)
  {
    throw std::runtime_error(shortMessage);
  }
}

}  // namespace Detail
}  // namespace VoHdf5
