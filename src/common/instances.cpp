#include "common/instances.hpp"

#include <memory>

namespace qv::common {

std::string_view keep(std::string s) {
    static std::vector<std::unique_ptr<std::string>> texts;
    texts.push_back(std::make_unique<std::string>(std::move(s)));
    return *texts.back();
}

} // namespace qv::common
