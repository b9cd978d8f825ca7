// The failure path of the checked downcast.
#include "System/Utilities/SafeCast.h"

namespace VoSystem
{

SafeCast::~SafeCast() {}

void SafeCast::ThrowBadCast(char const* dynamicType, char const* requested)
{
  // Reported at the fixed location of the As template that callers match, not of this helper.
  throw CommonExceptionBaseT<BadCastExceptionInfo>(
      FixedCodeLocation("SafeCast", 37, "As"), "Failed to cast %s into %s.",
      std::string(dynamicType), std::string(requested), true);
}

}  // namespace VoSystem
