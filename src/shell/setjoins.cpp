// The join settings: show how the ODBC driver phrases joins now and write the
// user's choice into the driver options string, which tables opened later
// hand to the driver. Nothing is sent to the driver here.
#include "common/procedure.hpp"
#include "shell/shell.hpp"

#include "platform/runtime/runtime.hpp"

#include <cstdint>
#include <string>

namespace qv::shell {

namespace {

constexpr int Ok = 1, Cancel = 2, JoinOption = 3, NestingOption = 11, UsePrimaryBox = 16;

// A driver answer and the choice it preselects; the last row takes any other answer.
struct Answer {
    std::string_view answer;
    char choice;
};
constexpr Answer joinAnswers[] = {{"MICROSOFT", 'M'}, {"DB2", 'D'},  {"FIRSTSQL", 'F'},
                                  {"INNER", 'I'},     {"NONE", 'N'}, {"", 'W'}};
constexpr Answer nestingAnswers[] = {{"PARTIAL", 'P'}, {"TRUE", 'F'}, {"", 'N'}};

// A choice and its part of the options string; the last row takes any other choice.
struct Part {
    char choice;
    std::string_view text;
};
constexpr Part joinParts[] = {{'D', "/JoinType=DB2"},
                              {'F', "/JoinType=FirstSQL"},
                              {'I', "/JoinType=Inner"},
                              {'M', "/JoinType=Microsoft"},
                              {'N', "/JoinType=None"},
                              {'W', "/JoinType=Watcom"},
                              {'\0', ""}};
constexpr Part nestingParts[] = {
    {'F', " /Nesting=TRUE"}, {'P', " /Nesting=Partial"}, {'\0', " /Nesting=FALSE"}};

template <std::size_t N> char choiceFor(const Answer (&rows)[N], std::string_view answer) {
    for (const Answer& r : rows)
        if (r.answer == answer) return r.choice;
    return rows[N - 1].choice;
}

template <std::size_t N> std::string_view partFor(const Part (&rows)[N], char choice) {
    for (const Part& p : rows)
        if (p.choice == choice) return p.text;
    return rows[N - 1].text;
}

class JoinSettings : public common::Procedure {
  public:
    void run() {
        guard([&] {
            rt::Window& w = load(window::JoinSettings);
            w.bindVar(JoinOption, joinType_.var());
            w.bindVar(NestingOption, nesting_.var());
            w.bindVar(UsePrimaryBox, rt::Var::of(usePrimary_));
            tables.use(dict::tables().person);
            w.open();
            loop();
        });
    }

  private:
    rt::FixedString<1> joinType_, nesting_;
    std::uint8_t usePrimary_ = 0;
    bool initialised_ = false;

    // The driver's answer as the program compares it: upper case, no trailing blanks.
    static std::string ask(std::string_view command) {
        return rt::upper(rt::trimRight(dict::tables().person.send(command)));
    }

    void refresh() {
        if (win().acceptAll()) return;
        win().display();
        forceRefresh = false;
    }

    void showCurrent() {
        joinType_.assign(std::string(1, choiceFor(joinAnswers, ask("/JoinType"))));
        nesting_.assign(std::string(1, choiceFor(nestingAnswers, ask("/Nesting"))));
        usePrimary_ = ask("/UsePrimary") == "TRUE" ? 1 : 0;
        win().display();
        if (!initialised_) {
            refresh();
            initialised_ = true;
        }
        win().select(Ok);
    }

    // Rebuilt from nothing every time, so choosing the same again gives the same text.
    void writeOptions() {
        std::string options(partFor(joinParts, joinType_.view()[0]));
        options += partFor(nestingParts, nesting_.view()[0]);
        if (usePrimary_ != 0) options += " /UsePrimary=TRUE";
        dict::globals().driverOptions.assign(options);
    }

    void loop() {
        rt::Window& w = win();
        while (w.accept()) {
            switch (w.event()) {
            case rt::ev::OpenWindow:
                showCurrent();
                break;
            case rt::ev::GainFocus:
                forceRefresh = true;
                refresh();
                break;
            case rt::ev::Rejected:
                rt::runtime().beep(150, 16);
                w.display(w.field());
                w.select(w.field());
                break;
            default:
                break;
            }
            switch (w.accepted()) {
            case Ok:
                writeOptions();
                response = dict::response::Cancelled;
                w.post(rt::ev::CloseWindow);
                break;
            case Cancel:
                response = dict::response::Cancelled;
                w.post(rt::ev::CloseWindow);
                break;
            default:
                break;
            }
        }
    }
};

} // namespace

void SetJoins() {
    JoinSettings s;
    s.run();
}

} // namespace qv::shell
