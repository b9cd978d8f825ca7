// The modes of a memory-mapped segment file of the writing side, kept apart from the file
// class so that the flush records of the performance monitor can carry them. The numbers are
// stored in records and printed in messages.
#pragma once

namespace VoRecon
{
namespace Acquisition
{

enum class SharedResourceCreateMode : unsigned int
{
  Create = 1001,  // the file must not exist; it is created at the resource size
  Attach = 1002   // the file must exist with exactly the resource size
};

enum class SharedResourceAccessMode : unsigned int
{
  ReadWrite = 2001,
  ReadOnly = 2002
};

}  // namespace Acquisition
}  // namespace VoRecon
