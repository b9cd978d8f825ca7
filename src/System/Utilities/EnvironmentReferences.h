#pragma once
// Expansion of $(NAME) environment references in strings.

#include <string>

namespace VoSystem
{

// Replaces each $(NAME) in `text` by the variable's value; an unset variable's reference is
// replaced by `defaultText`, or left as it is when that is empty. Expansion stops after a
// bounded number of replacements so that a self-referring variable cannot hang.
void FillEnvironmentVariables(std::string& text, const std::string& defaultText);

// The bound on replacements in one FillEnvironmentVariables call.
constexpr unsigned MaxEnvironmentReplacements = 1000;

}  // namespace VoSystem
