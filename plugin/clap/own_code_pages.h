#pragma once
// The plug-in's own code and constant data, mapped into the process before
// the audio thread first plays. The system maps a library's pages at their
// first use, reading them from the file when they are not in memory; without
// this, the first block that takes a path no sound before it took (another
// unison shape, an effect switched on by a preset) would fault on its code
// page and could sleep until the disk or another thread's read-ahead brings
// it. [main-thread]
#include <cstddef>
#include <vector>

namespace lumo::instrument {

// A stretch of the plug-in's image that holds code or data no one writes.
struct CodeRange {
    const std::byte* begin = nullptr;
    std::size_t bytes = 0;
};

// The stretches of the image this function's own code is part of: its code
// and read-only segments (Linux) or sections (Windows), each widened to whole
// pages. Empty where the system does not say.
std::vector<CodeRange> ownCodeRanges();

// Maps every page of ownCodeRanges() into the process; returns the bytes
// covered. Pages stay the system's to evict under memory pressure: this
// locks nothing. Does its work on the first call only (the next return the
// first one's figure), so every activation may call it.
std::size_t mapOwnCodePages() noexcept;

} // namespace lumo::instrument
