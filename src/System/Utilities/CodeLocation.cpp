#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

namespace
{

char const* const ourUnknown = "Unknown";

// A text pointer of source that points into source's own store must point into the
// copy's store instead; any other pointer (a site's literal) is kept as it is.
char const* Rebase(char const* pointer, std::string const& sourceStore, std::string const& ownStore)
{
  return pointer == sourceStore.c_str() ? ownStore.c_str() : pointer;
}

// Keeps the archive registration of this class in every program that builds a location.
bool const ourSerializationRegistered = RegisterCodeLocationSerialization();

}  // namespace

CodeLocation::CodeLocation() : myFileName(ourUnknown), myLine(0), myFunctionName(ourUnknown)
{
  (void)ourSerializationRegistered;
}

CodeLocation::CodeLocation(char const* file, int line, char const* function)
    : myFileName(file), myLine(line), myFunctionName(function)
{
}

CodeLocation::CodeLocation(CodeLocation const& other)
    : myFileName(other.myFileName),
      myLine(other.myLine),
      myFunctionName(other.myFunctionName),
      myFileNameStore(other.myFileNameStore),
      myFunctionNameStore(other.myFunctionNameStore)
{
  myFileName = Rebase(other.myFileName, other.myFileNameStore, myFileNameStore);
  myFunctionName = Rebase(other.myFunctionName, other.myFunctionNameStore, myFunctionNameStore);
}

CodeLocation& CodeLocation::operator=(CodeLocation const& other)
{
  if (this != &other)
  {
    myLine = other.myLine;
    myFileNameStore = other.myFileNameStore;
    myFunctionNameStore = other.myFunctionNameStore;
    myFileName = Rebase(other.myFileName, other.myFileNameStore, myFileNameStore);
    myFunctionName = Rebase(other.myFunctionName, other.myFunctionNameStore, myFunctionNameStore);
  }
  return *this;
}

CodeLocation::~CodeLocation() {}

}  // namespace VoSystem
