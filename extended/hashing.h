#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostvale::extended {

// `size` bytes as lowercase hexadecimal, two digits per byte in order.
std::string lowerHex(const unsigned char* bytes, size_t size);

// Lowercase hexadecimal SHA-256 of the text's bytes; empty only if the
// crypto library fails.
std::string sha256Hex(std::string_view text);

// One SHA-256 over the byte strings concatenated in order, in the same form.
// The suite's test hashes fold the run seed's hexadecimal text with the raw
// digest of the test's own data, so the same data under another seed hashes
// differently.
std::string foldHash(const std::vector<std::string>& parts);

// 0 for no values; otherwise the middle value, or the mean of the two middle
// values for an even count.
double medianNumber(std::vector<double> values);

}  // namespace ostvale::extended
