#pragma once
// A view that records every frame it is asked to draw and runs an optional
// body in it, for tests of what drives the frames.
#include <functional>
#include <vector>

#include "ui/core/view.h"

namespace lumo::ui::test {

class RecordingView final : public View {
public:
    std::vector<FrameInfo> frames;
    std::function<void(const FrameInfo&)> body;
    void draw(const FrameInfo& frame) override {
        frames.push_back(frame);
        if (body) body(frame);
    }
};

} // namespace lumo::ui::test
