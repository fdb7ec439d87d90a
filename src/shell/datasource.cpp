// The first window: the ODBC data sources the driver manager knows, in
// alphabetical order without regard to case; the chosen name becomes the
// connect string of every SQL table.
#include "dictionary/globals.hpp"
#include "shell/shell.hpp"

#include "platform/odbc/sources.hpp"
#include "platform/runtime/queue.hpp"
#include "platform/runtime/runtime.hpp"

#include <stdexcept>
#include <string>

namespace qv::shell {

namespace {

enum Column : std::size_t { DisplayText, DataSourceName, SortKey };

rt::Layout entryLayout() {
    return {{"DSQ:DISPLAY", rt::FieldType::String, 165},
            {"DSQ:NAME", rt::FieldType::CString, 60},
            {"DSQ:SORTKEY", rt::FieldType::CString, 60}};
}

constexpr int List = 2, Cancel = 3, Ok = 4;

void fill(rt::Queue& q) {
    rt::runtime().setCursor(rt::Cursor::Wait);
    for (const odbc::DataSource& d : odbc::dataSources()) {
        q.clearEntry();
        q.field(DisplayText).setText(std::string(rt::trimRight(d.name)) + " (" + d.description + ")");
        q.field(DataSourceName).setText(d.name);
        q.field(SortKey).setText(rt::upper(d.name));
        q.addSorted(SortKey);
    }
    rt::runtime().setCursor(rt::Cursor::Arrow);
}

} // namespace

bool GetDataSource() {
    bool chosen = false;
    rt::Queue q(entryLayout());
    q.clearEntry();
    const rt::WindowDef* def = rt::findWindowDef(window::DataSource);
    if (!def) throw std::logic_error("the shell's windows are not registered");
    rt::Window w(*def);
    w.bindQueue(List, q);
    fill(q);
    w.open();
    w.select(List);
    if (q.count() > 0) w.control(List)->selected = 1;
    w.alert(List, rt::key::MouseLeft2);
    for (int c : {List, Cancel, Ok}) {
        w.alert(c, rt::key::Enter);
        w.alert(c, rt::key::Esc);
    }
    while (w.accept()) {
        if (w.accepted() == Ok) {
            // No row selected: the name stays empty and the first table open
            // reports that there is nothing to connect to.
            q.clearEntry();
            q.get(static_cast<std::size_t>(w.control(List)->selected));
            dict::globals().connectString.assign(q.field(DataSourceName).text());
            chosen = true;
            break;
        }
        if (w.accepted() == Cancel) {
            chosen = false;
            break;
        }
        if (w.event() == rt::ev::PreAlertKey) {
            int key = rt::runtime().keyCode();
            if (key == rt::key::Enter) w.post(rt::ev::Accepted, Ok);
            if (key == rt::key::Esc) w.post(rt::ev::Accepted, Cancel);
            if (key == rt::key::MouseLeft2 && w.field() == List) w.post(rt::ev::Accepted, Ok);
        }
    }
    w.close();
    return chosen;
}

} // namespace qv::shell
