// Binding scopes: names under which records and variables are known to the
// filter expressions. Each procedure opens a scope at entry and closes it at
// exit; names are looked up innermost scope first, without regard to case.
#pragma once

#include "platform/runtime/field.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::rt {

struct BindingScope {
    std::vector<std::pair<std::string, Var>> names;
};

// The scopes of the running thread (or of the main stack outside threads).
void pushScope();
void popScope();
void bind(std::string_view name, Var v);
// Binds every field of a record under its own name (for example "PER:STATE").
void bindRecord(const Layout& layout, std::byte* record);
std::optional<Var> lookup(std::string_view name);

// Opens a scope for as long as it lives.
class ScopeGuard {
public:
    ScopeGuard() { pushScope(); }
    ~ScopeGuard() { popScope(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
};

} // namespace qv::rt
