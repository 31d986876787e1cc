/*
 * Stands in for a host with an undo history by wrapping a base host's extension lookup and logging
 * each undo callback in call order. The callbacks are plain function pointers without captures, so
 * they find their object through a shared registry, keyed by the host's address.
 */
#include "undo_host_fixture.h"

#include <algorithm>

namespace orvanta::test {

namespace {

UndoHost::Call call(const char* what) {
    UndoHost::Call c;
    c.what = what;
    return c;
}

std::vector<UndoHost*>& registry() {
    static std::vector<UndoHost*> hosts;
    return hosts;
}

UndoHost* undoHostOf(const clap_host_t* h) {
    for (UndoHost* u : registry())
        if (&u->base.host == h) return u;
    return nullptr;
}

} // namespace

UndoHost::UndoHost(bool offer) : offerUndo(offer) {
    registry().push_back(this);
    // Saved before the override below, which forwards other ids to it; saved afterwards, it would
    // call itself endlessly.
    baseExtension_ = base.host.get_extension;
    base.host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
        UndoHost* self = undoHostOf(h);
        if (std::strcmp(id, CLAP_EXT_UNDO) == 0) {
            // Logged here because this branch bypasses the base lookup, even when the answer is
            // null.
            self->base.extensionsAsked.emplace_back(id);
            return self->offerUndo ? &self->undo_ : nullptr;
        }
        return self->baseExtension_(h, id);
    };
    undo_.begin_change = [](const clap_host_t* h) { undoHostOf(h)->calls.push_back(call("begin")); };
    undo_.cancel_change = [](const clap_host_t* h) { undoHostOf(h)->calls.push_back(call("cancel")); };
    undo_.change_made = [](const clap_host_t* h, const char* name, const void* delta, std::size_t size,
                           bool canUndo) {
        // Keeps only whether the delta was null, not its bytes.
        undoHostOf(h)->calls.push_back({"change", name != nullptr ? name : "(null)", delta == nullptr, size, canUndo});
    };
    undo_.request_undo = [](const clap_host_t* h) { undoHostOf(h)->calls.push_back(call("undo")); };
    undo_.request_redo = [](const clap_host_t* h) { undoHostOf(h)->calls.push_back(call("redo")); };
    undo_.set_wants_context_updates = [](const clap_host_t* h, bool on) {
        undoHostOf(h)->calls.push_back(call(on ? "subscribe" : "unsubscribe"));
    };
}

// Lookups go through every registered pointer, so a destroyed host must leave the list.
UndoHost::~UndoHost() { std::erase(registry(), this); }

std::vector<std::string> UndoHost::whats() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.what);
    return out;
}

} // namespace orvanta::test
