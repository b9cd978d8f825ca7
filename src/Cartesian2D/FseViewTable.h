// The view table of a fast-spin-echo acquisition as the retrospective phase correction
// receives it: a handle the correction keeps alive without using, an integer table and three
// settings. Copies share the handle and the table's elements.
#pragma once

#include <blitz/array.h>
#include <boost/shared_ptr.hpp>

namespace VoRecon
{
namespace Cartesian2D
{

struct FseViewTable
{
  // Kept alive by every copy; never dereferenced here.
  boost::shared_ptr<void> myHandle;
  // A copy refers to the same elements; it is released before the handle.
  blitz::Array<int, 1> myTable;
  int myFirstInteger = 0;
  int mySecondInteger = 0;
  bool myFlag = false;
};

}  // namespace Cartesian2D
}  // namespace VoRecon
