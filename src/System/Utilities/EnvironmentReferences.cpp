// Expansion of $(NAME) environment references.

#include "System/Utilities/EnvironmentReferences.h"

#include "System/Utilities/SystemInfo.h"

namespace VoSystem
{

void FillEnvironmentVariables(std::string& text, const std::string& defaultText)
{
  unsigned replacements = 0;
  // Each pass takes the first "$", then the first "(" after it and the first ")" after that, and
  // replaces everything from "$" to ")"; e.g. "a$(HOME)b" replaces "$(HOME)". A "$" with no later
  // "(" or ")" ends the expansion.
  std::string::size_type position = text.find('$');
  while (position != std::string::npos)
  {
    const std::string::size_type open = text.find('(', position);
    if (open == std::string::npos)
    {
      return;
    }
    const std::string::size_type close = text.find(')', open + 1);
    if (close == std::string::npos)
    {
      return;
    }
    const std::pair<std::string, bool> variable =
        SystemInfo::GetEnvVariable(text.substr(open + 1, close - open - 1));
    if (variable.second || !defaultText.empty())
    {
      // A value or default that refers to itself would otherwise be expanded for ever.
      if (replacements == MaxEnvironmentReplacements)
      {
        return;
      }
      ++replacements;
      text.replace(position, close - position + 1, variable.second ? variable.first : defaultText);
      // The search restarts at the front so that references inside the inserted value are expanded
      // too.
      position = text.find('$');
    }
    else
    {
      // An unset variable with no default is kept as it is, so the search moves past its "$".
      position = text.find('$', position + 1);
    }
  }
}

}  // namespace VoSystem
