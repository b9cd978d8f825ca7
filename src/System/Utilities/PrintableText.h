// Text taken from a file, made safe to print: a name that a file or a record holds may carry
// any byte, and a message that shows it must stay on one line and send nothing to a terminal.
#pragma once

#include <string>

namespace VoSystem
{

// Control characters, DEL and '%' as "%XX" (two hexadecimal digits); every other byte as it
// is. '%' is escaped too, so that the text can be read back exactly.
std::string PrintableText(std::string const& text);

}  // namespace VoSystem
