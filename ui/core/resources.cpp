/*
 * Points a UiResources at the font and skin data compiled into the program; the fonts must be
 * listed in FontIndex order, because they are looked up by it.
 */
#include "ui/core/context.h"
#include "ui/theme/embedded.h"

namespace lumo::ui {

UiResources UiResources::embedded() {
    using namespace lumo::ui::embedded;
    UiResources r;
    r.fonts = {bytes(interRegular, interRegularSize), bytes(interMedium, interMediumSize),
               bytes(interBold, interBoldSize), bytes(jetBrainsMono, jetBrainsMonoSize),
               bytes(jetBrainsMonoBold, jetBrainsMonoBoldSize)};
    r.skinPng = bytes(embedded::skinPng, skinPngSize);
    return r;
}

} // namespace lumo::ui
