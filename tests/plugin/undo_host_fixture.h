#pragma once
// A test host that also keeps an undo history ("clap.undo/4", or withholds
// it): it records every call the plug-in makes on its undo table, in order.
#include "clap_host_fixture.h"

#include <cstddef>
#include <string>
#include <vector>

namespace orvanta::test {

class UndoHost {
public:
    explicit UndoHost(bool offerUndo = true);
    ~UndoHost();
    UndoHost(const UndoHost&) = delete;
    UndoHost& operator=(const UndoHost&) = delete;

    struct Call {
        std::string what;  // begin, cancel, change, undo, redo, subscribe, unsubscribe
        std::string name;  // change: the step's name
        bool deltaNull = true;
        std::size_t deltaSize = 0;
        bool deltaCanUndo = false;
    };

    FakeHost base;  // hand `base` to a PluginInstance
    bool offerUndo;
    std::vector<Call> calls;
    std::vector<std::string> whats() const;

private:
    clap_host_undo_t undo_{};
    const void* (*baseExtension_)(const clap_host_t*, const char*) = nullptr;
};

} // namespace orvanta::test
