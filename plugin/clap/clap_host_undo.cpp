/*
 * Forwards undo notifications and requests to the host through its CLAP undo table, silently
 * skipping entries the host left null; the table pointer itself must be valid.
 */
#include "plugin/clap/clap_host_undo.h"

namespace lumo::instrument {

ClapHostUndo::ClapHostUndo(const clap_host_t* host, const clap_host_undo_t* table) : host_(host), table_(table) {}

void ClapHostUndo::beginChange() {
    if (table_->begin_change != nullptr) table_->begin_change(host_);
}

void ClapHostUndo::changeMade(std::string_view name) {
    if (table_->change_made == nullptr) return;
    // The host gets a terminated copy: a view need not end in a terminator.
    const std::string text(name);
    // With no delta (null, size 0, not undoable), the host must rely on saved plugin state to undo
    // this change.
    table_->change_made(host_, text.c_str(), nullptr, 0, false);
}

void ClapHostUndo::requestUndo() {
    if (table_->request_undo != nullptr) table_->request_undo(host_);
}

void ClapHostUndo::requestRedo() {
    if (table_->request_redo != nullptr) table_->request_redo(host_);
}

void ClapHostUndo::subscribe() {
    if (table_->set_wants_context_updates != nullptr) table_->set_wants_context_updates(host_, true);
}

} // namespace lumo::instrument
