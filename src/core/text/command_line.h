#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tov {

// Tells whether a byte of the ANSI code page starts a two-byte character.
using LeadBytePredicate = std::function<bool(unsigned char)>;

// Splits a whole command line (the program's path first) into its arguments:
// runs of characters 1..32 separate; a double quote opens a stretch that ends at
// the next one or at the end; quotes are dropped; "" where an argument would
// begin is skipped, so no argument is empty. Multi-byte characters are stepped
// over whole.
std::vector<std::string> SplitCommandLine(const std::string& line,
                                          const LeadBytePredicate& isLeadByte = {});

// Characters 1..32 (blank, tab and the other control characters) separate arguments.
bool IsArgumentSeparator(unsigned char c);

} // namespace tov
