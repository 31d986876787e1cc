#pragma once
// The audio and MIDI device lists of the settings window, for a window that
// runs the instrument on its own devices. The plug-in runs inside a host that
// owns the devices and gives no provider, so none of this shows there.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::editor {

// Lists: outputs, sample rates, buffer sizes, MIDI inputs.
using DeviceLists = std::array<std::vector<std::string>, 4>;
// One index per list; -1 for none.
using DeviceSelection = std::array<std::int32_t, 4>;

class DeviceSettingsProvider {
public:
    virtual ~DeviceSettingsProvider() = default;
    virtual DeviceLists lists() const = 0;
    virtual DeviceSelection selection() const = 0;
    virtual void rescan() = 0;
    // Switches to the chosen devices; a message when that failed, else empty.
    virtual std::string apply(const DeviceSelection& choice) = 0;
};

class DeviceSettingsState {
public:
    explicit DeviceSettingsState(DeviceSettingsProvider* provider = nullptr) : provider_(provider) {}

    bool available() const { return provider_ != nullptr; }
    // The window opens at the next draw.
    void requestOpen() { openRequested_ = provider_ != nullptr; }
    void rescan();
    // Draws the window while it is open; a message for the status, else empty.
    std::string draw();

    const DeviceLists& lists() const { return lists_; }
    const DeviceSelection& selection() const { return selection_; }

private:
    void reload();

    DeviceSettingsProvider* provider_;
    DeviceLists lists_;
    DeviceSelection selection_{-1, -1, -1, -1};
    bool openRequested_ = false;
};

} // namespace lumo::editor
