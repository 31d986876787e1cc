#pragma once
// A view that shows the code editor with a patch script, coloured as the
// script page colours it: the picture of the editor in the UI gallery.
#include <memory>

#include "ui/core/view.h"

namespace lumo::ui {

class CodeEditorGalleryView final : public View {
public:
    CodeEditorGalleryView();
    ~CodeEditorGalleryView() override;
    void draw(const FrameInfo& frame) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace lumo::ui
