// What every window procedure does on entry and exit, as one piece.
//
// A procedure is an object whose constructor runs the entry protocol and whose
// destructor runs the exit protocol; its local routines are member functions
// sharing its state. leave() is the procedure's exit point: from any depth of
// its routines it ends the procedure, and only that procedure.
#pragma once

#include "dictionary/dictionary.hpp"
#include "platform/runtime/window.hpp"
#include "dictionary/globals.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::common {

// Thrown by the table-open check when a table cannot be opened because the
// connection to its database is gone: the procedure that needed it ends,
// the program goes on.
struct TableUnavailable {};

class Procedure {
public:
    Procedure(const Procedure&) = delete;
    Procedure& operator=(const Procedure&) = delete;

protected:
    Procedure();
    ~Procedure();

    // Runs the procedure's body; leave() from inside it returns here, and so
    // does a table it could not open for a lost connection (false then).
    template <typename Body> bool guard(Body&& body) {
        try {
            body();
        } catch (const ExitPoint& e) {
            if (e.owner != this) throw; // an enclosing procedure's exit point
        } catch (const TableUnavailable&) {
            return false;
        }
        return true;
    }
    [[noreturn]] void leave() { throw ExitPoint{this}; }

    // Loads the procedure's window by id; the exit protocol closes it.
    rt::Window& load(std::string_view windowId);
    rt::Window& win() { return *window_; }
    bool hasWindow() const { return window_.has_value(); }

    std::int32_t request = 0;        // may be changed while the procedure runs
    std::int32_t requestAtEntry = 0; // never changed
    std::int32_t response = dict::response::Cancelled;
    bool forceRefresh = false;
    dict::TableUse tables;

private:
    struct ExitPoint {
        const Procedure* owner;
    };
    std::optional<rt::Window> window_;
};

} // namespace qv::common
