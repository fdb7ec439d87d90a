/*
 * Finds named settings in the driver options string and reports the ones in force. Options::parse
 * looks up each name on its own, so the order of items does not matter, and a name it does not
 * find keeps the member's default. Options::answer reads those members back, passing the join type
 * through effectiveJoinType so that Default itself is never reported.
 */
#include "platform/odbc/options.hpp"

#include "platform/odbc/joins.hpp"
#include "platform/runtime/field.hpp"

namespace qv::odbc {

namespace {

// The value of "/Name=Value" in the options string; items are separated by
// blanks or follow each other directly ("/JoinType=DB2/Nesting=TRUE").
std::optional<std::string_view> option(std::string_view options, std::string_view name) {
    std::size_t i = 0;
    while ((i = options.find('/', i)) != std::string_view::npos) {
        std::size_t end = options.find_first_of(" \t/", i + 1);
        std::string_view item = options.substr(
            i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
        std::size_t eq = item.find('=');
        if (eq != std::string_view::npos && rt::equalsNoCase(item.substr(0, eq), name))
            return item.substr(eq + 1);
        // An item ended by a slash is resumed at that slash, so in "/JoinType=DB2/Nesting=TRUE"
        // the next search finds Nesting. The first item with a matching name wins.
        i = end == std::string_view::npos ? options.size() : end;
    }
    return std::nullopt;
}

// Leading slashes go too, so "/Nesting" and "Nesting" compare alike.
std::string_view command(std::string_view s) {
    s = rt::trimRight(s);
    while (!s.empty() && (s.front() == ' ' || s.front() == '/'))
        s.remove_prefix(1);
    return s;
}

} // namespace

Options Options::parse(std::string_view text) {
    Options o;
    if (auto v = option(text, "JoinType"))
        o.joinType = joinTypeNamed(*v).value_or(JoinType::Watcom);
    // No Nesting item leaves Full, while an unknown word gives Flat.
    if (auto v = option(text, "Nesting")) o.nesting = nestingNamed(*v).value_or(Nesting::Flat);
    if (auto v = option(text, "UsePrimary")) o.usePrimary = rt::equalsNoCase(*v, "TRUE");
    return o;
}

JoinType Options::effectiveJoinType(bool leftOuterJoins) const {
    if (joinType != JoinType::Default) return joinType;
    return leftOuterJoins ? JoinType::Microsoft : JoinType::None;
}

std::optional<std::string> Options::answer(std::string_view text, bool leftOuterJoins) const {
    std::string_view name = command(text);
    if (rt::equalsNoCase(name, "JoinType"))
        return rt::upper(wordOf(effectiveJoinType(leftOuterJoins)));
    if (rt::equalsNoCase(name, "Nesting")) return rt::upper(wordOf(nesting));
    if (rt::equalsNoCase(name, "UsePrimary")) return std::string(usePrimary ? "TRUE" : "FALSE");
    return std::nullopt;
}

} // namespace qv::odbc
