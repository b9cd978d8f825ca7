// A finished message text; its archive forms are in ValueSerialization.cpp.
#include "System/Utilities/FormattedString.h"

namespace VoSystem
{

FormattedString::FormattedString() : myValid(false), myFormatValid(true), myMessage() {}

FormattedString::FormattedString(char const* text)
    : myValid(true), myFormatValid(true), myMessage(text != nullptr ? text : "")
{
}

FormattedString::~FormattedString() {}

}  // namespace VoSystem
