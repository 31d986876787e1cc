#pragma once
// The host undo service over a host's "clap.undo/4" table.
//
// Threads: every call, in both directions, is a main-thread call.
#include <string>
#include <string_view>

#include "plugin/clap/clap_abi.h"
#include "plugin/core/host_undo.h"

namespace lumo::instrument {

// The adapter over the host's undo table. Changes carry no delta: the host
// records names only. The host's cancel_change is never called. The flags and
// names are those the host last reported through the context callbacks.
class ClapHostUndo final : public HostUndo {
public:
    // Both pointers must outlive the adapter; the table's functions may be null
    // (a careless host), and such calls are skipped.
    ClapHostUndo(const clap_host_t* host, const clap_host_undo_t* table);

    void beginChange() override;
    void changeMade(std::string_view name) override;
    void requestUndo() override;
    void requestRedo() override;
    bool canUndo() const override { return canUndo_; }
    bool canRedo() const override { return canRedo_; }
    const std::string& undoName() const override { return undoName_; }
    const std::string& redoName() const override { return redoName_; }

    // The host's context callbacks. A null name becomes the empty name.
    void setCanUndo(bool on) { canUndo_ = on; }
    void setCanRedo(bool on) { canRedo_ = on; }
    void setUndoName(const char* name) { undoName_ = name != nullptr ? name : ""; }
    void setRedoName(const char* name) { redoName_ = name != nullptr ? name : ""; }

    // Asks the host for the context callbacks (done once the adapter is installed).
    void subscribe();

private:
    bool canUndo_ = false;
    bool canRedo_ = false;
    std::string undoName_;
    std::string redoName_;
    const clap_host_t* host_;
    const clap_host_undo_t* table_;
};

} // namespace lumo::instrument
