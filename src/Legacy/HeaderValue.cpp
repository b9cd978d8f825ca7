/*
 * Builds the refusal text for header values that are out of range, and computes the header's
 * receive channel count through the checked conversion. The message names the source file when one
 * is set, then the field and the value found. Floating values are printed with nine significant
 * digits. The channel count is instantiated only for unsigned short.
 */
#include "Legacy/HeaderValue.h"

#include <cstdint>
#include <cstdio>

#include "Legacy/RvDownloadData.h"

namespace VoRecon
{
namespace Legacy
{

namespace HeaderValueDetails
{

std::string HeaderValueMessage(boost::filesystem::path const& file, std::string const& field,
                               std::string const& value, std::string const& range)
{
  std::string const where = file.empty() ? "Raw header" : "Raw header of [" + file.string() + "]";
  return where + " has bad format: " + field + " is " + value + ", outside " + range + ".";
}

boost::filesystem::path const& HeaderValueFile(RvDownloadData const& data)
{
  return data.SourceFile();
}

std::string HeaderValueFloatText(double value)
{
  // Thirty-two bytes hold any %.9g text of a double, and nine significant digits are enough to
  // tell two floats apart, so two refused values never print the same.
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", value);
  return text;
}

}  // namespace HeaderValueDetails

template <class T>
T HeaderChannelCount(RvDownloadData const& data)
{
  // Only the first DAB entry is read. With start_rcv 0 and stop_rcv 7 the count is 8. If stop
  // equals start - 1 the count is 0, which is accepted. A stop lower than that gives a negative
  // count, which is refused as negative overflow.
  RDB_MULTI_RCV_TYPE const receivers = data.RawHeader().rdb_hdr_dab[0];
  int const start = receivers.start_rcv;
  int const stop = receivers.stop_rcv;
  return HeaderValue<T>(data, stop - start + 1,
                        "the channel count rdb_hdr_dab[0].stop_rcv - start_rcv + 1 (" +
                            std::to_string(stop) + " - " + std::to_string(start) + " + 1)");
}

template unsigned short HeaderChannelCount<unsigned short>(RvDownloadData const&);

}  // namespace Legacy
}  // namespace VoRecon
