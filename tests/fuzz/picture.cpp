// List formats and display pictures: any text either parses or is refused
// with invalid_argument, and what parses formats within its width.
#include "platform/runtime/picture.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace qv::rt;

namespace {

[[noreturn]] void wrong(const char* what, std::string_view input) {
    std::fprintf(stderr, "picture: %s: \"%.*s\"\n", what, static_cast<int>(input.size()),
                 input.data());
    std::abort();
}

void picture(std::string_view text) {
    Picture p;
    try {
        p = Picture::parse(text);
    } catch (const std::invalid_argument&) {
        return;
    }
    if (p.width < 0) wrong("a negative width", text);
    std::byte bytes[24];
    Var v{bytes, FieldType::String, sizeof bytes};
    v.setText("Jos\xC3\xA9 \xC3\x98rsted, 12345678");
    std::string shown = p.format(v);
    if (p.kind == Picture::Kind::String && p.width > 0 &&
        shown.size() > static_cast<std::size_t>(p.width))
        wrong("a text shown wider than its picture", text);
    std::int32_t n = -2147483647 - 1;
    (void)p.format(Var::of(n));
    (void)p.accepts(text);
    (void)p.accepts("-2147483648");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    picture(input);
    try {
        for (const ListColumn& c : parseListFormat(input)) {
            if (c.width < 0 || c.indent < 0 || c.scrollWidth < 0 || c.headerIndent < 0)
                wrong("a negative number in a list format", input);
            if (!c.picture.empty()) picture(c.picture);
        }
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
