#pragma once
// The header bar as an editor shows it, for pictures and layout checks: a full
// header with a dirty preset, undo, a status line, the page rail and the
// transport (optionally with its main menu open), a narrow header squeezed by
// an error notice, a separate-button transport while recording, the full
// header again clear of the menu, and a view of
// the settings window with its built-in audio section.
#include <string>
#include <string_view>
#include <vector>

#include "ui/chrome/header.h"
#include "ui/chrome/settings.h"
#include "ui/core/rect.h"
#include "ui/core/view.h"
#include "ui/param/param.h"
#include "ui/widgets/buttons.h"

namespace lumo::ui::test {

class HeaderGalleryView : public View {
public:
    explicit HeaderGalleryView(bool menuOpen);
    void draw(const FrameInfo& frame) override;

    // Where the headers were drawn in the last frame.
    Rect fullArea, narrowArea, railArea;
    HeaderResult full, narrow;

private:
    bool menuOpen_;
    bool opened_ = false;
    ParamInfo tempoInfo_, swingInfo_;
    float tempo_ = 124.0f, swing_ = 0.18f;
    std::vector<std::string_view> pages_{"Sound", "Effects", "Script", "Keys"};
    std::vector<IconPainter> marks_;
    std::vector<HeaderMenuEntry> entries_;
};

class SettingsGalleryView : public View {
public:
    SettingsGalleryView();
    void draw(const FrameInfo& frame) override;
    SettingsResult last;

private:
    bool opened_ = false;
    std::vector<std::string> outputs_{"Speakers (High Definition Audio)", "Headphones"};
    std::vector<std::string> rates_{"44100 Hz", "48000 Hz", "96000 Hz"};
    std::vector<std::string> buffers_{"64", "128", "256", "512"};
    std::vector<std::string> midi_{"Keystation 49"};
    std::vector<std::string_view> sections_{"Appearance", "Files"};
};

} // namespace lumo::ui::test
