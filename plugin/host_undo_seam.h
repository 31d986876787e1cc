#pragma once
// The host's undo service as the preset session sees it: steps are announced
// to the host (one beginChange for a gesture, one changeMade per finished
// step) and undo and redo are asked of it. The plug-in's adapter over the
// host's "clap.undo/4" implements it; without one the session keeps its own
// history. Main thread.
#include <string>
#include <string_view>

namespace lumo::instrument {

class HostUndo {
public:
    virtual ~HostUndo() = default;
    virtual void beginChange() = 0;
    virtual void changeMade(std::string_view name) = 0;
    virtual void requestUndo() = 0;
    virtual void requestRedo() = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual const std::string& undoName() const = 0;
    virtual const std::string& redoName() const = 0;
};

} // namespace lumo::instrument
