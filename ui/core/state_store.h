#pragma once
// Widget state kept by id for as long as the UI context lives: a widget asks for
// the state of its id and gets the one it had last frame, or a fresh default.
#include <memory>
#include <typeindex>
#include <unordered_map>

#include <imgui.h>

namespace lumo::ui {

class StateStore {
public:
    // The state of type T kept for an id. An entry of another type under the
    // same id is replaced by a fresh T. References stay valid until the entry is
    // replaced by another type.
    template <class T> T& get(ImGuiID id) {
        auto& entry = entries_[id];
        if (!entry.state || entry.type != std::type_index(typeid(T))) {
            entry.type = std::type_index(typeid(T));
            entry.state = std::make_shared<T>();
        }
        return *static_cast<T*>(entry.state.get());
    }

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::type_index type = std::type_index(typeid(void));
        std::shared_ptr<void> state;
    };
    std::unordered_map<ImGuiID, Entry> entries_;
};

} // namespace lumo::ui
