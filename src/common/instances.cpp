/*
 * Stores generated texts permanently and finds dictionary tables by label, throwing when none
 * matches.
 */
#include "common/instances.hpp"

#include "dictionary/dictionary.hpp"

#include <memory>
#include <stdexcept>

namespace qv::common {

std::string_view keep(std::string s) {
    // Each string has its own allocation, so views stay valid as the vector grows.
    static std::vector<std::unique_ptr<std::string>> texts;
    texts.push_back(std::make_unique<std::string>(std::move(s)));
    return *texts.back();
}

rt::Table& table(std::string_view label) {
    rt::Table* t = dict::tables().byLabel(label);
    if (!t) throw std::logic_error("no table " + std::string(label));
    return *t;
}

} // namespace qv::common
