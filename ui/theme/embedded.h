#pragma once
// Resources compiled into the program (see ui/CMakeLists.txt): each array ends
// in one extra 0 byte that its size does not count.
#include <cstddef>
#include <span>

namespace lumo::ui::embedded {

extern const unsigned char interRegular[];
extern const std::size_t interRegularSize;
extern const unsigned char interMedium[];
extern const std::size_t interMediumSize;
extern const unsigned char interBold[];
extern const std::size_t interBoldSize;
extern const unsigned char jetBrainsMono[];
extern const std::size_t jetBrainsMonoSize;
extern const unsigned char jetBrainsMonoBold[];
extern const std::size_t jetBrainsMonoBoldSize;
// The 76 x 76 background tile ("lumo-skin.png").
extern const unsigned char skinPng[];
extern const std::size_t skinPngSize;

inline std::span<const unsigned char> bytes(const unsigned char* data, std::size_t size) { return {data, size}; }

} // namespace lumo::ui::embedded
