#include "platform/runtime/binding.hpp"

#include "platform/runtime/runtime.hpp"

namespace qv::rt {

namespace {

std::vector<BindingScope>& scopes() {
    // Outside any thread (start-up, tests) one stack serves the main stack.
    static std::vector<BindingScope> mainScopes;
    Thread* t = runtime().current();
    return t ? t->scopes : mainScopes;
}

} // namespace

void pushScope() { scopes().emplace_back(); }

void popScope() {
    auto& s = scopes();
    if (!s.empty()) s.pop_back();
}

void bind(std::string_view name, Var v) {
    auto& s = scopes();
    if (s.empty()) s.emplace_back();
    auto& names = s.back().names;
    for (auto& [n, var] : names)
        if (equalsNoCase(n, name)) {
            var = v;
            return;
        }
    names.emplace_back(std::string(name), v);
}

void bindRecord(const Layout& layout, std::byte* record) {
    // Qualified: with a std::string argument, ADL would pick std::bind.
    for (const Field& f : layout.fields()) rt::bind(f.name, Var::of(record, f));
}

std::optional<Var> lookup(std::string_view name) {
    auto& s = scopes();
    for (auto scope = s.rbegin(); scope != s.rend(); ++scope)
        for (auto& [n, var] : scope->names)
            if (equalsNoCase(n, name)) return var;
    return std::nullopt;
}

} // namespace qv::rt
