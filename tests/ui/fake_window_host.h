/*
 * Lets tests check window commands by their order in one list, while the two state queries answer
 * from plain flags.
 */
#pragma once
// A window host that records which of its services were called.
#include <string>
#include <vector>

#include "ui/core/view.h"

namespace lumo::ui::test {

class FakeWindowHost final : public WindowHost {
public:
    void startMove() override { calls.push_back("startMove"); }
    void minimise() override { calls.push_back("minimise"); }
    // The toggles only log; a test sets maximised or fullscreen itself.
    void toggleMaximise() override { calls.push_back("toggleMaximise"); }
    void toggleFullscreen() override { calls.push_back("toggleFullscreen"); }
    void close() override { calls.push_back("close"); }
    bool isMaximised() const override { return maximised; }
    bool isFullscreen() const override { return fullscreen; }
    // std::to_string writes six decimals, so 1.5 is logged as "setUiSize 1.500000".
    void setUiSize(float factor) override { calls.push_back("setUiSize " + std::to_string(factor)); }

    std::vector<std::string> calls;
    bool maximised = false;
    bool fullscreen = false;
};

} // namespace lumo::ui::test
