#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <string>

namespace VoSystem
{

// Fixed text forms of points in time, written in the classic locale so that no locale
// setting of the process changes them.

// 1970-01-01 00:00:00.
boost::posix_time::ptime Epoch();

// t - Epoch().
boost::posix_time::time_duration ElapsedTimeSinceEpoch(boost::posix_time::ptime const& t);

// "%yfw%U.%w_%H.%M.%S", e.g. "13fw06.4_14.05.09".
std::string FWDateTime(boost::posix_time::ptime const& t);
std::string FWDateTime();

// "%Y%m%d_%H%M%S%f" cut after `precision` fraction digits, e.g. "20130214_140509123"; the
// form without a time uses the current local time (microseconds).
std::string IsoDateTime(boost::posix_time::ptime const& t, unsigned long precision);
std::string IsoDateTime(unsigned long precision);

// "%d-%b-%Y %H:%M:%S", e.g. "14-Feb-2013 14:05:09".
std::string PrettyDateTime(boost::posix_time::ptime const& t);
std::string PrettyDateTime();

}  // namespace VoSystem
