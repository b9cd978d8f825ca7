/*
 * Reads the process-wide limit on one dataset's bytes from the option store and checks byte counts
 * against it. Bytes declares the option on first use and parses its text here as a plain decimal
 * count. Refusal compares a count with that limit, and ByteCount gives a saturated product of
 * element count and size to pass to it. The limit is read again on every call, so a change in the
 * option store counts from the next check on.
 */
#include "Hdf5/DatasetLimit.h"

#include <limits>
#include <mutex>

#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/ProgramOptions.h"

namespace VoHdf5
{

char const* const DatasetLimit::Key = "VoHdf5.MaximumDatasetBytes";

void DatasetLimit::DeclareOption()
{
  static std::once_flag declared;
  // call_once adds the option group to the store a single time, even when several threads reach
  // this at once.
  std::call_once(declared,
                 []
                 {
                   namespace po = boost::program_options;
                   po::options_description group("HDF5 read options");
                   // Read as text: Boost's conversion takes "-1" for the largest unsigned value.
                   group.add_options()(Key, po::value<std::string>(),
                                       "The most bytes one dataset of a reference, calibration "
                                       "or archive file may take in memory when the scan "
                                       "gives no size for it (default 4294967296).");
                   VoSystem::ProgramOptions().AddOptions(group);
                 });
}

std::uint64_t DatasetLimit::Bytes()
{
  VoSystem::ProgramOptions const options;
  // Before the option store is set up the default holds and the option is not declared.
  if (!options.Ready())
  {
    return DefaultBytes;
  }
  DeclareOption();
  boost::optional<std::string> const text = options.Get<std::string>(Key);
  if (!text)
  {
    return DefaultBytes;
  }
  // 2^64-1 has 20 digits, so longer text is refused before parsing; a sign, space or empty text
  // also fails here.
  bool valid = !text->empty() && text->size() <= 20 &&
               text->find_first_not_of("0123456789") == std::string::npos;
  std::uint64_t value = 0;
  // When the text is already refused, the loop runs over an empty string and does nothing.
  for (char const digit : valid ? *text : std::string())
  {
    std::uint64_t const next = value * 10 + static_cast<std::uint64_t>(digit - '0');
    // The first test catches a multiply that would overflow, the second an add that wraps: for
    // "18446744073709551616", value*10 is 18446744073709551610 and adding 6 wraps to 0.
    if (value > std::numeric_limits<std::uint64_t>::max() / 10 || next < value * 10)
    {
      valid = false;
      break;
    }
    value = next;
  }
  if (!valid)
  {
    throw VoSystem::DefaultException(
        VO_CODE_LOCATION, "The option %s holds '%s', which is not a decimal number of bytes.",
        std::string(Key), *text, false);
  }
  return value;
}

std::uint64_t DatasetLimit::ByteCount(std::uint64_t elementCount, std::uint64_t elementSize)
{
  // A zero elementSize gives 0 with no division; saturating at the maximum makes Refusal reject
  // any product that does not fit.
  if (elementSize != 0 && elementCount > std::numeric_limits<std::uint64_t>::max() / elementSize)
  {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return elementCount * elementSize;
}

std::string DatasetLimit::Refusal(std::uint64_t bytes)
{
  std::uint64_t const limit = Bytes();
  // A count equal to the limit passes.
  if (bytes <= limit)
  {
    return std::string();
  }
  return "of " + std::to_string(bytes) + " bytes, more than the limit of " + std::to_string(limit) +
         " bytes (" + Key + ")";
}

}  // namespace VoHdf5
