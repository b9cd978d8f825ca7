// Code tables of the image series writer: rows of (code, value) and the one lookup that walks
// them.
#pragma once

#include <cstddef>
#include <type_traits>

namespace VoRecon
{
namespace Legacy
{

template <class Value>
struct CodeRow
{
  int code;
  Value value;
};

// The value of the first row with the code, or the fallback when no row has it.
template <class Value, std::size_t Rows>
Value Lookup(CodeRow<Value> const (&table)[Rows], int code,
             typename std::common_type<Value>::type fallback)
{
  for (CodeRow<Value> const& row : table)
  {
    if (row.code == code)
    {
      return row.value;
    }
  }
  return fallback;
}

}  // namespace Legacy
}  // namespace VoRecon
