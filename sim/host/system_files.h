// The data files that the driver's installation puts in the system folder, made here as the installer would leave
// them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zyl::sim {

// The stabilisation logo's two files: the first version's and the later one's.
inline constexpr std::string_view kFirstLogoFileName = "sorveda.dat";
inline constexpr std::string_view kLogoFileName = "sorvedl.dat";

// A logo file: four 32-bit bitmaps, a camera on a dimmed plate, of 48 x 24 to 144 x 72 pixels for outputs from
// 241 rows up, scrambled word by word. The first version's logo has no plate.
std::vector<uint8_t> StabilisationLogoFile(bool firstVersion);

}  // namespace zyl::sim
