// The small engine behind the parameter groups of the legacy control source: a group is a
// table of rows (parameter name, value type, how the value is derived from the scan) walked
// in order, with steps (traces, checks) standing between rows where the group has them. The
// helpers here read header bits and texts the way every group does.
#pragma once

#include <algorithm>
#include <climits>
#include <complex>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <blitz/array.h>

#include "Common/ReconException.h"
#include "Control/ParamKey.h"
#include "Control/ProcessingControl.h"
#include "Legacy/HeaderValue.h"
#include "Legacy/RvControlSource.h"
#include "Legacy/RvDownloadData.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{
namespace ControlRows
{

typedef blitz::Array<float, 1> FloatVector;
typedef blitz::Array<std::complex<float>, 1> ComplexVector;

// What a row sees: the source, the control being filled, the download data and its header
// record (read once per group).
struct Scan
{
  RvControlSource const& source;
  VoRecon::Control::ProcessingControl& control;
  RvDownloadData const& data;
  _RDB_HEADER_REC const& header;

  Scan(RvControlSource const& s, VoRecon::Control::ProcessingControl& c, RvDownloadData const& d)
      : source(s), control(c), data(d), header(d.RawHeader())
  {
  }
};

// One row: a parameter added under its name, or (empty name) a step that adds nothing.
struct Row
{
  std::string name;
  std::function<void(Scan const&, std::string const&)> apply;
};

typedef std::vector<Row> Table;

// A parameter of type T whose value is value(scan), added as a new parameter.
template <class T, class Value>
Row Add(char const* name, Value value)
{
  return Row{name, [value](Scan const& scan, std::string const& parameter)
             {
               T const computed = value(scan);
               scan.source.CreateAndAddParam<T>(scan.control, parameter, computed);
             }};
}

// A parameter of type T that an earlier group added, whose value (and type code) becomes
// value(scan) in place.
template <class T, class Value>
Row Update(char const* name, Value value)
{
  return Row{name, [value](Scan const& scan, std::string const& parameter)
             {
               T const computed = value(scan);
               scan.control.Update<T>(parameter, computed);
             }};
}

// A row that applies only when condition(scan) holds.
template <class Condition>
Row When(Condition condition, Row row)
{
  return Row{row.name,
             [condition, apply = row.apply](Scan const& scan, std::string const& parameter)
             {
               if (condition(scan))
               {
                 apply(scan, parameter);
               }
             }};
}

// A step between rows.
template <class Step>
Row Do(Step step)
{
  return Row{"", [step](Scan const& scan, std::string const&)
             {
               step(scan);
             }};
}

inline void Walk(Table const& table, Scan const& scan)
{
  for (Row const& row : table)
  {
    row.apply(scan, row.name);
  }
}

// Bit `bit` of a header field, counted from 0 at the least significant bit of the whole
// field, whatever its width and sign.
template <class Field>
bool Bit(Field field, unsigned int bit)
{
  typedef typename std::make_unsigned<Field>::type Unsigned;
  return ((static_cast<unsigned long long>(static_cast<Unsigned>(field)) >> bit) & 1u) != 0;
}

// Whether the scan acquires about half of k-space along the views (data collect type bit 4).
inline bool HalfNex(_RDB_HEADER_REC const& h)
{
  return Bit(h.rdb_hdr_data_collect_type, 4);
}

// A fixed-width text field up to its first NUL, never past the field.
template <class Char, std::size_t Width>
std::string Text(Char const (&field)[Width])
{
  char const* const first = reinterpret_cast<char const*>(field);
  return std::string(first, std::find(first, first + Width, '\0'));
}

// A float truncated toward zero, as the processor converts it: a value that is not a number
// or lies outside the range of int gives the smallest int. Header values that the groups
// accept whatever they hold go through here.
inline int TruncateToInt(float value)
{
  if (!(value > -2147483904.0f && value < 2147483648.0f))
  {
    return INT_MIN;
  }
  return static_cast<int>(value);
}

// Wrapping 32-bit arithmetic, as the header's integer fields are combined.
inline int WrapMultiply(int a, int b)
{
  return static_cast<int>(static_cast<unsigned int>(a) * static_cast<unsigned int>(b));
}

inline bool HasParam(VoRecon::Control::ProcessingControl const& control, std::string const& name)
{
  auto const& entries = control.Collection().Entries();
  return entries.find(VoRecon::Control::ParamKey(name)) != entries.end();
}

inline VoSystem::TraceBuffer& TraceOf(Scan const& scan)
{
  return scan.source.ControlTrace()->Buffer();
}

}  // namespace ControlRows
}  // namespace Legacy
}  // namespace VoRecon

// A row adding the parameter NAME of type TYPE whose value is the expression VALUE, written
// in terms of `scan` (Scan) and `h` (the header record).
#define VO_CONTROL_PARAM(TYPE, NAME, VALUE)                        \
  ::VoRecon::Legacy::ControlRows::Add<TYPE>(                       \
      NAME,                                                        \
      [](::VoRecon::Legacy::ControlRows::Scan const& scan) -> TYPE \
      {                                                            \
        _RDB_HEADER_REC const& h = scan.header;                    \
        static_cast<void>(h);                                      \
        return VALUE;                                              \
      })

// A row updating the parameter NAME, added earlier, to the TYPE value of the expression VALUE
// (in terms of `scan` and `h`, as above).
#define VO_CONTROL_UPDATE(TYPE, NAME, VALUE)                       \
  ::VoRecon::Legacy::ControlRows::Update<TYPE>(                    \
      NAME,                                                        \
      [](::VoRecon::Legacy::ControlRows::Scan const& scan) -> TYPE \
      {                                                            \
        _RDB_HEADER_REC const& h = scan.header;                    \
        static_cast<void>(h);                                      \
        return VALUE;                                              \
      })
