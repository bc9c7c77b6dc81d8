#pragma once

#include <string>

/** size random bytes from the OS's secure random source as lowercase hex (2 × size
    characters); empty when the source gives nothing.
*/
std::string makeQuorvelRandomHex (size_t size);

/** Compares two texts in time that depends only on their lengths. */
bool quorvelTokensMatch (const std::string& a, const std::string& b) noexcept;
