#pragma once
// The host's undo service as an instance sees it. When the host keeps the
// undo history ("clap.undo/4"), the instance announces every change it makes
// with a short name and forwards the editor's undo and redo to the host; the
// host tells the instance, through the instance's "clap.undo_context/4"
// callbacks, whether it can undo or redo and what those steps are called
// (ClapHostUndo, plugin/clap/clap_host_undo.h).
//
// Threads: every call, in both directions, is a main-thread call.
#include <string>
#include <string_view>

namespace lumo::instrument {

class HostUndo {
public:
    virtual ~HostUndo() = default;
    // A change that takes several edits (a drag) starts.
    virtual void beginChange() = 0;
    // A change was made; the name is the undo step's name.
    virtual void changeMade(std::string_view name) = 0;
    virtual void requestUndo() = 0;
    virtual void requestRedo() = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual const std::string& undoName() const = 0;
    virtual const std::string& redoName() const = 0;
};

} // namespace lumo::instrument
