#pragma once
// The movement editor: the popup a knob opens to shape how its parameter
// moves. This holds the request a knob makes (which parameter, from which
// rectangle); the popup itself draws over the page, last in the frame.
#include <cstdint>
#include <optional>

#include "ui/core/rect.h"

namespace lumo::editor {

struct EditorContext;

class MovementEditor {
public:
    struct Request {
        std::uint32_t row = 0;
        lumo::ui::Rect anchor;
    };

    // Opens the popup for a parameter row next to the rectangle it was asked from.
    void request(std::uint32_t row, const lumo::ui::Rect& anchor) { pending_ = Request{row, anchor}; }
    const std::optional<Request>& pending() const { return pending_; }
    void close() { pending_.reset(); }

    // The popup's content is drawn by the movement editor's own page work;
    // until then a request is only held.
    void draw(EditorContext& context);

private:
    std::optional<Request> pending_;
};

} // namespace lumo::editor
