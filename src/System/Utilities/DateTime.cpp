#include "System/Utilities/DateTime.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <locale>
#include <sstream>

namespace VoSystem
{

namespace
{

// Writes t through a time facet in a copy of the classic locale: English month names
// and no influence of the process's locale settings.
std::string Format(boost::posix_time::ptime const& t, char const* format)
{
  std::ostringstream text;
  text.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_facet(format)));
  text << t;
  return text.str();
}

}  // namespace

boost::posix_time::ptime Epoch()
{
  return boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1));
}

boost::posix_time::time_duration ElapsedTimeSinceEpoch(boost::posix_time::ptime const& t)
{
  return t - Epoch();
}

std::string FWDateTime(boost::posix_time::ptime const& t)
{
  return Format(t, "%yfw%U.%w_%H.%M.%S");
}

std::string FWDateTime()
{
  return FWDateTime(boost::posix_time::second_clock::local_time());
}

std::string IsoDateTime(boost::posix_time::ptime const& t, unsigned long precision)
{
  std::string const text = Format(t, "%Y%m%d_%H%M%S%f");
  // Eight date digits, "_" and six time digits, then the wanted fraction digits.
  unsigned long const wanted = precision > text.size() ? text.size() : 15 + precision;
  return text.substr(0, std::min<std::size_t>(text.size(), wanted));
}

std::string IsoDateTime(unsigned long precision)
{
  return IsoDateTime(boost::posix_time::microsec_clock::local_time(), precision);
}

std::string PrettyDateTime(boost::posix_time::ptime const& t)
{
  return Format(t, "%d-%b-%Y %H:%M:%S");
}

std::string PrettyDateTime()
{
  return PrettyDateTime(boost::posix_time::microsec_clock::local_time());
}

}  // namespace VoSystem
