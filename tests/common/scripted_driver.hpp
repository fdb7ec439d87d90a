// A table driver for these tests only, standing in for a SQL table whose
// open fails with the codes a real database rarely gives on demand (locked,
// invalid keys, invalid table). It answers from a script and logs each call.
#pragma once

#include "platform/runtime/file.hpp"

#include <deque>
#include <string>
#include <vector>

namespace qv::test {

struct Script {
    std::deque<int> opens; // the outcome of each open in turn; 0 once they run out
    int create = 0;
    int buildKeys = 0;
    int rollback = 0;
    std::vector<std::string> log;
};

inline Script& script() {
    static Script s;
    return s;
}

// The error a driver reports for a code; 90 comes with the database's own words.
inline rt::Error scriptedError(int code) {
    if (code == rt::err::Driver)
        return {code, rt::errorText(code), "HY000/5  ", "database is locked   "};
    return rt::makeError(code);
}

class ScriptedDriver final : public rt::TableDriver {
  public:
    explicit ScriptedDriver(rt::Table& t) : name_(t.decl().externalName) {}

    rt::Error open(int mode) override {
        script().log.push_back("open " + std::to_string(mode));
        int code = 0;
        if (!script().opens.empty()) {
            code = script().opens.front();
            script().opens.pop_front();
        }
        return scriptedError(code);
    }
    rt::Error close() override { return {}; }
    rt::Error create() override { return logged("create", script().create); }
    rt::Error buildKeys() override { return logged("buildKeys", script().buildKeys); }
    std::string send(std::string_view command) override {
        script().log.push_back("send " + std::string(command));
        return "ignored";
    }
    std::string name() const override { return name_; }
    rt::Error setStart(int) override { return no(); }
    rt::Error setAtKey(int) override { return no(); }
    rt::Error reset(int, std::string_view) override { return no(); }
    rt::Error next() override { return no(); }
    rt::Error previous() override { return no(); }
    rt::Error get(int) override { return no(); }
    std::string position(int) override { return {}; }
    rt::Error reget(int, std::string_view) override { return no(); }
    void watch() override {}
    rt::Error add() override { return no(); }
    rt::Error put() override { return no(); }
    rt::Error erase() override { return no(); }
    rt::Error begin(int) override { return no(); }
    rt::Error commit() override { return no(); }
    rt::Error rollback() override { return logged("rollback", script().rollback); }
    std::unique_ptr<rt::ViewCursor> view(const rt::ViewDecl&) override { return nullptr; }

  private:
    static rt::Error no() { return rt::makeError(rt::err::Unsupported); }
    static rt::Error logged(const char* what, int code) {
        script().log.push_back(what);
        return scriptedError(code);
    }
    std::string name_;
};

// The SQL tables of these tests go through the scripted driver.
inline void useScriptedSqlDriver() {
    rt::registerDriver(rt::DriverKind::Odbc,
                       [](rt::Table& t) { return std::make_unique<ScriptedDriver>(t); });
}

// A SQL table as the dictionary declares State.
inline const rt::TableDecl& stateDecl() {
    static const rt::TableDecl d{
        .label = "State",
        .prefix = "STA",
        .driver = rt::DriverKind::Odbc,
        .externalName = "VexTestSta",
        .createAllowed = true,
        .fields = {{"ID", rt::FieldType::String, 2}, {"NAME", rt::FieldType::String, 30}}};
    return d;
}

} // namespace qv::test
