#include "platform/odbc/options.hpp"

#include "platform/runtime/field.hpp"

namespace qv::odbc {

namespace {

std::string_view withoutSlash(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '/'))
        s.remove_prefix(1);
    return rt::trimRight(s);
}

} // namespace

Options Options::parse(std::string_view text) {
    Options o;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find_first_of(" \t", i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view token = withoutSlash(text.substr(i, end - i));
        i = end + 1;
        std::size_t eq = token.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = token.substr(0, eq);
        std::string value = rt::upper(token.substr(eq + 1));
        if (rt::equalsNoCase(name, "JoinType"))
            o.joinType = value;
        else if (rt::equalsNoCase(name, "Nesting"))
            o.nesting = value;
        else if (rt::equalsNoCase(name, "UsePrimary"))
            o.usePrimary = value == "TRUE";
    }
    return o;
}

std::optional<std::string> Options::answer(std::string_view command) const {
    std::string_view name = withoutSlash(command);
    if (rt::equalsNoCase(name, "JoinType")) return joinType;
    if (rt::equalsNoCase(name, "Nesting")) return nesting;
    if (rt::equalsNoCase(name, "UsePrimary")) return std::string(usePrimary ? "TRUE" : "FALSE");
    return std::nullopt;
}

} // namespace qv::odbc
