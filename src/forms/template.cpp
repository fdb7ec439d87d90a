// The form procedure: one record of one table in a window of entries, saved
// through the table's integrity procedures, with an optional child list of
// the records that refer to it, and the toolbar's moves between records.
#include "forms/forms.hpp"

#include "browse/actions.hpp"
#include "common/instances.hpp"
#include "common/procedure.hpp"
#include "common/rescode.hpp"
#include "common/toolbar.hpp"
#include "common/warnings.hpp"
#include "dictionary/dictionary.hpp"
#include "forms/integrity.hpp"
#include "forms/reserved.hpp"
#include "platform/runtime/runtime.hpp"

#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>

namespace qv::forms {

namespace {

namespace ev = rt::ev;
namespace key = rt::key;
namespace tb = common::toolbar;
namespace warning = common::warning;
using dict::request::Change;
using dict::request::Delete;
using dict::request::Insert;
using dict::response::Cancelled;
using dict::response::Completed;

using common::table;

// The comparison itself is the start index: "?Code" starts at 1 and gives "Code", while "Code"
// starts at 0 and stays whole. The text must not be empty, as front() reads its first character.
std::string_view fieldOf(std::string_view use) { return use.substr(use.front() == '?'); }

// What a form keeps from one call to the next during a run of the program.
struct Memory {
    bool entered = false;
    // Sized in prepare to one record, with the table's own field offsets, which ditto relies on.
    // Save fills it before the write is tried, so the values of a refused save can be repeated
    // too.
    std::vector<std::byte> history; // the record as last saved, for ditto
    std::int16_t x = 0, y = 0, placed = 0;
};

// A map keeps its entries in place as others are added, so a Form can hold the reference for its
// whole run. The keys are views, so the characters of a procedure's name must outlive the map.
Memory& memoryOf(const Instance& in) {
    static std::map<std::string_view, Memory> memories;
    return memories[in.procedure];
}

// The child list: its view, its range variables and the list engine on it.
struct Child {
    Child(const ChildList& c, rt::Table& parent)
        : decl(c), table(common::table(c.table)), view(rt::ViewDecl{&table, {}, {}}) {
        for (const Link& l : c.links) {
            rt::Var p = parent.field(l.parent);
            // Growing the outer vector moves the inner ones but leaves their heap storage where it
            // is, so the pointers already handed out in v stay good.
            ranges.emplace_back(p.width);
            rt::Var v{ranges.back().data(), p.type, p.width};
            v.clear();
            rt::bind("BRW2::Sort1:Reset:" + std::string(l.parent), v);
            links.push_back({v, p, table.field(l.child)});
        }
    }
    const ChildList& decl;
    // Declared before the view, whose initialiser takes the table's address.
    rt::Table& table;
    rt::View view;
    std::vector<std::vector<std::byte>> ranges; // storage of the range variables
    std::vector<list::RangeLink> links;
    // Empty until setUpChild, because the engine needs a loaded window with the list control in
    // it.
    std::optional<list::Engine> list;
    // Holds a pointer to the engine above; declared after it and so destroyed before it.
    std::optional<browse::ListActions> actions;
};

// One call of a form. The request at entry picks the path: a delete finishes inside prepare, while
// an insert first reserves its row and then, like a change, runs the event loop. The outcome goes
// back in response, and a wish to move on to another record in the global navigation value.
class Form : public common::Procedure {
public:
    // The reservation is declared after the table reference it is built from. Building it adds no
    // row yet; autoNumber does that.
    explicit Form(const Instance& in)
        : in_(in), n_(controlsOf(in)), t_(table(in.table)), memory_(memoryOf(in)),
          integrity_(*integrityOf(in.integrity)), reservation_(t_, in.numberField) {}
    // The child list and the queue inside it are destroyed with this class's members, before the
    // base class that hands out the window, so the control must let go of the queue here.
    ~Form() {
        // The row queue goes before the window does.
        if (hasWindow() && child_)
            if (rt::Control* l = win().control(n_.list)) l->queue = nullptr;
    }

    // Both steps run under one guard, and leave() in prepare must end the whole run: the lines
    // after it count on control not coming back, or a deleted record would still get its window.
    void run() {
        guard([&] {
            prepare();
            loop();
        });
    }

private:
    const Instance& in_;
    const Controls n_;
    rt::Table& t_;
    Memory& memory_;
    const Integrity& integrity_;
    // Save compares the buffer with this copy to see whether anything changed, and autoNumber
    // starts its attempts from it.
    std::vector<std::byte> saved_; // the record as the form found it
    std::optional<Child> child_;
    common::Resizer resizer_;
    // Set by whichever comes first, the opening or a gain of focus, so that the opening does not
    // fill the window a second time.
    bool initialised_ = false;
    bool toldCut_ = false;
    // 1 while the toolbar works for the form, 2 while it works for the child list; claimForList
    // alone sets 2, and needs a child.
    int toolbarMode_ = 1;
    Reservation reservation_; // the row auto-numbering reserved

    std::byte* record() { return t_.record(); }
    void keep() { saved_.assign(record(), record() + t_.recordLength()); }
    void putBack() { std::memcpy(record(), saved_.data(), saved_.size()); }

    // ------------------------------------------------------------ preparation

    void prepare() {
        if (!memory_.entered) {
            memory_.history.assign(t_.recordLength(), std::byte{});
            // Zero bytes are not a cleared value for every type, so the fields are cleared one by
            // one through their own type. Ditto before the first save then puts in a cleared
            // value.
            for (const rt::Field& f : t_.layout().fields())
                rt::Var::of(memory_.history.data(), f).clear();
            memory_.entered = true;
        }
        for (std::string_view t : in_.tables) tables.use(table(t));
        if (in_.child) child_.emplace(*in_.child, t_);
        if (!in_.namedBy.empty() && requestAtEntry != Insert && !findNamedRecord()) leave();
        // Must follow the read of the named record, which overwrites the buffer, and come before
        // numbering, which puts this copy back.
        keep();
        if (requestAtEntry == Insert && !in_.numberField.empty()) {
            response = Completed;
            if (!autoNumber()) {
                response = Cancelled;
                leave();
            }
            // From here an insert counts as cancelled until saveInsert has written it; closing
            // gives the reserved row back only in that state.
            response = Cancelled;
        }
        // A delete ends here whatever the user answers: no event loop runs, and response tells the
        // caller whether the record went.
        if (requestAtEntry == Delete) {
            if (!in_.namedBy.empty()) openWindow(); // the record is shown before it goes
            deleteRecord();
            leave();
        }
        openWindow();
        win().title = requestAtEntry == Insert ? in_.insertTitle : in_.changeTitle;
        win().display();
    }

    // Entries are bound and the child list is built before the window opens; the smallest size is
    // taken afterwards, from the size it opened with. A second call does nothing.
    void openWindow() {
        if (hasWindow()) return;
        rt::Window& w = load(common::windowId(in_.procedure));
        // An entry number of 0 is an unused slot, here and in the other loops over the entries.
        for (int e : n_.entries)
            if (e) w.bindVar(e, t_.field(fieldOf(w.control(e)->use)));
        if (child_) setUpChild(w);
        w.open();
        w.minWidth = w.at.w;
        w.minHeight = w.at.h;
        common::AttachResizer(resizer_, 2);
        // Only the place is remembered from the last run; width and height stay as the window
        // opened.
        if (memory_.placed)
            w.at = {memory_.x, memory_.y, w.at.w, w.at.h};
        else if (w.at.x != rt::DefaultPos) // the system's place is known once it moves
            remember();
        for (int e : n_.entries)
            if (e) w.alert(e, key::Ditto);
    }

    // Once per window, as a list does: an entry that shows a text cut to its
    // field says so, so that the user never takes it for the record's value.
    void tellCut() {
        if (toldCut_) return;
        rt::Window& w = win();
        for (int e : n_.entries) {
            std::string_view name = e ? fieldOf(w.control(e)->use) : std::string_view();
            // A control bound to something other than a field of this table gives -1 and is passed
            // over.
            int f = e ? t_.fieldIndex(name) : -1;
            std::optional<std::string> full =
                f < 0 ? std::nullopt : t_.storedText(static_cast<std::size_t>(f));
            if (!full) continue;
            // Only the first cut entry is told, as the return below ends the search. With none cut
            // the flag stays clear, and a later opening event looks again.
            toldCut_ = true;
            auto i = static_cast<std::size_t>(f);
            std::string text = std::string(name) + " of this record holds \"" + *full +
                               "\", longer than the field can show: the form shows it as \"" +
                               t_.field(i).trimmed() +
                               "\".  Left as it is, the record keeps the value the database "
                               "holds; what you type in its place is stored.";
            rt::runtime().message(std::move(text), "Value Shown Cut", rt::Icon::Information,
                                  rt::button::Ok, rt::button::Ok);
            return;
        }
    }

    void remember() {
        memory_.x = static_cast<std::int16_t>(win().at.x);
        memory_.y = static_cast<std::int16_t>(win().at.y);
        memory_.placed = 1;
    }

    // The record a caller over another table names: the State whose code the
    // highlighted row holds. Without one the user is told and nothing happens.
    bool findNamedRecord() {
        // The code is copied out first, since the clear below empties this table's record buffer.
        std::optional<rt::Var> named = rt::lookup(in_.namedBy);
        std::string code = named ? named->trimmed() : "";
        rt::Var id = t_.field(static_cast<std::size_t>(t_.primaryKey()->components.front()));
        // A code wider than the key field cannot be the key of a record here: a four-letter code
        // against a two-character field is refused, not cut down to a code that might name another
        // record.
        bool fits = !code.empty() && code.size() <= id.width;
        if (fits) {
            t_.clear();
            id.setText(code);
            // Armed before the read, so that a later write can tell whether the record has changed
            // since.
            t_.watch();
            t_.get(*t_.primaryKey());
        }
        // The fit is tested first: when nothing was read, the error code still belongs to some
        // earlier call.
        if (fits && !rt::errorCode()) return true;
        common::showWarning(warning::FieldNotInFile, in_.namedBy, in_.table);
        return false;
    }

    // Reserves the new record's number by adding the record at once: two
    // stations can never take the same number, and a number taken meanwhile
    // is skipped by reading the highest number again.
    bool autoNumber() {
        putBack();
        keep();
        // Refers to the field inside the record buffer, so setting the number changes the record
        // about to be added.
        rt::Var number = t_.field(in_.numberField);
        // Two failures are retried silently and the third asks the user; Retry sets the count back
        // to 0 and so allows three more attempts.
        for (int attempts = 0;;) {
            std::optional<std::int64_t> highest = reservation_.highest();
            if (!highest) {
                common::showWarning(warning::RecordRetrievalError, in_.table);
                return false;
            }
            putBack();
            // With 2147483646 as the highest, the new record takes 2147483647, the last number
            // that fits. With 2147483647 taken, adding 1 would no longer fit the 32-bit number the
            // reservation holds.
            if (*highest < std::numeric_limits<std::int32_t>::max()) {
                number.setNumber(*highest + 1);
                keep();
                reservation_.reserve();
            } else {
                // The error raised by hand is seen by the test below, so a full number range goes
                // through the same count and warning as a failed add.
                rt::setError({rt::err::Driver, rt::errorText(rt::err::Driver), "0",
                              "no number is left above " + std::to_string(*highest)});
            }
            if (!rt::errorCode()) return true;
            if (++attempts < 3) continue;
            if (common::showWarning(warning::AutoIncrementError) != rt::button::Retry) return false;
            attempts = 0;
        }
    }

    // Refusing the first question leaves response as it was. After that, response is Cancelled
    // until the integrity procedure reports the delete done, so giving up on a retry also ends as
    // Cancelled.
    void deleteRecord() {
        if (common::showWarning(warning::ConfirmDelete) != rt::button::Ok) return;
        for (;;) {
            response = Cancelled;
            rt::runtime().setCursor(rt::Cursor::Wait);
            std::int32_t r = IntegrityDelete(integrity_);
            rt::runtime().setCursor(rt::Cursor::Arrow);
            if (r == integrity::Done) {
                response = Completed;
                return;
            }
            if (common::showWarning(warning::RecordDeleteRetry) != rt::button::Yes) return;
        }
    }

    // ------------------------------------------------------------ the child list

    void setUpChild(rt::Window& w) {
        // The order matters: the engine is built first, then the actions that point to it. The
        // popup function reaches the actions through this form when it runs, so it may be written
        // down before they exist.
        Child& c = *child_;
        const ChildList& d = c.decl;
        list::ListSetup s{.window = &w, .list = n_.list, .view = &c.view,
                          .orders = {{d.key, d.filter, {}}}, .tableName = d.tableName,
                          .rowButtons = {n_.change, n_.erase},
                          .popup = [this] { child_->actions->popupMenu(); }, .range = c.links,
                          .sqlLine = n_.sql};
        for (std::string_view f : d.shown) s.shown.push_back({&c.table, f});
        // The fields not shown go into the rows as well, so that loading a row fills the child
        // table's whole record and not just the visible columns. Columns are matched by field
        // index, not by the spelling of their names.
        for (const rt::Field& f : c.table.layout().fields()) {
            bool shown = false;
            for (std::string_view col : d.shown) shown = shown || c.table.fieldIndex(col) ==
                                                                   c.table.layout().find(f.name);
            if (!shown) s.extra.push_back({&c.table, f.name});
        }
        c.list.emplace(std::move(s));
        c.list->AddRows = 1;
        browse::Controls bn{.list = n_.list, .insert = n_.insert, .change = n_.change,
                            .erase = n_.erase, .help = n_.help};
        // Request and response are passed by address: the list's actions work on this form's own
        // variables, not on copies.
        c.actions.emplace(browse::ListOwner{
            .window = &w, .list = &*c.list, .primary = &c.table, .view = &c.view,
            .form = d.form, .n = bn, .request = &request, .response = &response,
            .requestAtEntry = requestAtEntry, .prime = [this] {
                // Fills the child's link fields from the range variables, which ties a new child
                // record to its parent.
                for (const list::RangeLink& l : child_->links) l.link.copyFrom(l.variable);
            }});
        for (int k : {key::MouseLeft2, key::CtrlEnter, key::Delete, key::Insert})
            w.alert(n_.list, k);
    }

    // Brings the child table's buffer back to the highlighted row before OK, Cancel or Help goes
    // on; an empty list reads nothing.
    void reread() {
        if (child_) child_->list->RereadHighlighted();
    }

    bool listFocused() { return child_ && win().focus() == n_.list; }

    // ------------------------------------------------------------ the event loop

    void loop() {
        rt::Window& w = win();
        tb::setDisabled(tb::History, false);
        while (w.accept()) {
            if (windowEvent()) continue;
            int b = w.accepted();
            // While the list owns the toolbar, its buttons must not reach the form's handling
            // below, where the same codes mean save and move on. A press with the focus elsewhere
            // is dropped.
            if (toolbarMode_ == 2) {
                claimForList();
                if (tb::isButton(b)) {
                    if (listFocused()) child_->actions->toolbarButton(b);
                    continue;
                }
            }
            if (b == tb::History) ditto();
            if (w.event() == ev::Completed) save();
            if (toolbarMode_ == 1) {
                // The range test needs the codes of the move buttons to lie together between
                // Bottom and Up. The button is noted before the save is asked for, because save
                // reads it to choose the response.
                if (b == tb::Insert || (b >= tb::Bottom && b <= tb::Up)) {
                    dict::globals().navigation = b;
                    w.post(ev::Completed);
                } else if (b == tb::Help) {
                    rt::runtime().help(w);
                }
            }
            controlEvent();
        }
        tb::release(w);
    }

    // True means the event is dealt with and the loop takes the next one; false lets the controls
    // have it too.
    bool windowEvent() {
        rt::Window& w = win();
        switch (w.event()) {
        // Closing may be reached twice, here and at close-down; once the row is given back nothing
        // is held, and the second call returns at once.
        case ev::CloseWindow:
            closing();
            return true;
        case ev::CloseDown:
            closing();
            common::ReleaseResizer(resizer_);
            return true;
        case ev::OpenWindow:
            formToolbar();
            if (!initialised_) {
                refresh();
                initialised_ = true;
            }
            w.select(n_.firstEntry);
            tellCut();
            return true;
        // Another window may have used the toolbar meanwhile, so it is claimed again for whichever
        // side had it. The list is told to refresh by force, as its records may have changed too.
        case ev::GainFocus:
            toolbarMode_ == 2 ? claimForList() : formToolbar();
            if (child_) child_->list->ForceRefresh = 1;
            refresh();
            initialised_ = true;
            return true;
        case ev::Moved:
            remember();
            return true;
        case ev::Sized:
            common::ResizeControls(resizer_);
            if (w.acceptAll()) return true;
            if (child_)
                child_->list->Resized();
            else
                w.display();
            return true;
        case ev::Rejected:
            rt::runtime().beep(150, 16);
            w.display(w.field());
            w.select(w.field());
            // A refused entry keeps the form open: its caller does not move on.
            dict::globals().navigation = 0;
            return true;
        case ev::AlertKey:
            if (rt::runtime().keyCode() == key::Ditto) ditto();
            return false; // the focused control has it too
        default:
            return false;
        }
    }

    void controlEvent() {
        rt::Window& w = win();
        int f = w.field(), e = w.event();
        if (!f) return;
        if (f == n_.sheet) {
            if (e == ev::NewSelection) {
                const rt::Control* sheet = w.control(n_.sheet);
                // The first tab holds the form's own entries. Any other tab hands the toolbar to
                // the child list, or leaves it alone where there is none.
                if (sheet->choice == 1)
                    formToolbar();
                else if (child_)
                    claimForList();
                refresh();
            } else if (e == ev::Accepted || e == ev::TabChanging || e == ev::Selected) {
                refresh();
            }
            return;
        }
        if (child_ && f == n_.list) return child_->actions->listEvent(e);
        if (e != ev::Accepted) return;
        if (f == n_.ok) {
            reread();
            // An insert or change is validated before it is saved, which gives validate the chance
            // to stop it.
            if (requestAtEntry == Insert || requestAtEntry == Change)
                w.startValidation();
            else
                w.post(ev::Completed);
        } else if (f == n_.cancel) {
            reread();
            // Response must be Cancelled before the close is handled, as closing checks it to give
            // back a reserved row.
            response = Cancelled;
            dict::globals().navigation = 0;
            w.post(ev::CloseWindow);
        } else if (f == n_.help) {
            reread();
        } else if (child_ && child_->actions->button(f)) {
        } else if (in_.lookup && isEntryFor(f, in_.lookup->field)) {
            // Reached only if the child list's actions did not take the control: the empty branch
            // above does its work in its condition.
            validate(f);
        }
    }

    bool isEntryFor(int control, std::string_view field) {
        const rt::Control* c = win().control(control);
        return c && c->type == rt::ControlType::Entry && rt::equalsNoCase(fieldOf(c->use), field);
    }

    // The value must be the key of a record of the lookup table.
    void validate(int entry) {
        // A blank value is looked up like any other. Both declared names must be real fields,
        // since the -1 of an unknown one would turn into a huge index.
        const Lookup& l = *in_.lookup;
        rt::Table& lookup = table(l.table);
        // A value the read cut, and the user left alone, looks up by what is stored.
        lookup.copyField(static_cast<std::size_t>(lookup.fieldIndex(l.keyField)), t_,
                         static_cast<std::size_t>(t_.fieldIndex(l.field)));
        lookup.get(*lookup.primaryKey());
        if (!rt::errorCode()) return;
        rt::Window& w = win();
        common::showWarning(warning::FieldNotInFile, l.field, l.table);
        w.select(entry);
        // Ends the pass that OK began, so that the refused value does not go on to be saved.
        w.endValidation();
        w.cycle();
    }

    // ------------------------------------------------------------ saving

    void save() {
        rt::Window& w = win();
        std::memcpy(memory_.history.data(), record(), memory_.history.size());
        if (requestAtEntry == Insert) return saveInsert();
        if (requestAtEntry != Change) return;
        for (;;) {
            response = Cancelled;
            rt::runtime().setCursor(rt::Cursor::Wait);
            // A plain byte comparison; an untouched record is not written at all and counts as
            // done.
            bool changed = std::memcmp(record(), saved_.data(), saved_.size()) != 0;
            std::int32_t r = changed ? IntegrityUpdate(integrity_) : integrity::Done;
            rt::runtime().setCursor(rt::Cursor::Arrow);
            if (r == integrity::Done) {
                // Nothing changed and a toolbar move pending is the one case that closes as
                // Cancelled. OK on an unchanged record has navigation 0 and is Completed.
                if (changed || dict::globals().navigation == 0) response = Completed;
                w.post(ev::CloseWindow);
                return;
            }
            // Yes tries the same record again, No closes without saving, and Cancel falls through
            // to keep the form open. A result other than Done or Failed also stays open, without
            // this question.
            if (r == integrity::Failed) {
                int a = common::showWarning(warning::RecordUpdateRetry);
                if (a == rt::button::Yes) continue;
                if (a == rt::button::No) {
                    w.post(ev::CloseWindow);
                    return;
                }
            }
            stayOpen(); // Cancel, or another station's version now shows
            return;
        }
    }

    void saveInsert() {
        rt::Window& w = win();
        int e = 0;
        if (reservation_.held()) {
            std::int32_t reserved = reservation_.number();
            Reservation::Saved saved = reservation_.save();
            e = saved.error;
            // The transaction never began, so the reservation is still held and the user can
            // simply save again.
            if (saved.framing) {
                common::showWarning(warning::TransactionFramingError, "Insert", in_.table);
                stayOpen();
                w.cycle();
                return;
            }
            if (!e && saved.renumbered)
                common::showWarning(warning::RecordRenumbered, std::to_string(reserved),
                                    std::to_string(saved.renumbered));
        } else {
            // A form without a number field has no reserved row to write over; its record is added
            // directly.
            t_.add();
            e = rt::errorCode();
        }
        if (!e) {
            response = Completed;
            w.post(ev::CloseWindow);
            return;
        }
        // The primary key is the only unique key of these tables.
        if (e == rt::err::DuplicateKey)
            common::showWarning(warning::DuplicateKey, in_.keyName);
        else
            common::showWarning(warning::RecordInsertError);
        // After a failed save the reserved row is still held, so the user may correct the record
        // and try again, or cancel and have the row given back.
        stayOpen();
        w.cycle();
    }

    void stayOpen() {
        win().display();
        win().select(n_.firstEntry);
        // A move asked for by the failed save is forgotten; otherwise the next OK would still
        // carry it out.
        dict::globals().navigation = 0;
    }

    // An insert that ends cancelled gives back the row it reserved, while it
    // is still that blank row; the record buffer is left as the user left it.
    void closing() {
        // A saved insert no longer holds its row and returns here. If giving back fails the user
        // is told, but the window closes all the same.
        if (!reservation_.held() || requestAtEntry != Insert || response != Cancelled) return;
        if (!reservation_.giveBack())
            common::showWarning(warning::DeleteOperationError, in_.table);
    }

    // ------------------------------------------------------------ the rest

    void ditto() {
        int f = win().focus();
        for (int e : n_.entries) {
            // Testing for 0 first keeps an unused slot from matching when no control has the
            // focus.
            if (!e || e != f) continue;
            const rt::Field& field =
                t_.layout()[static_cast<std::size_t>(t_.fieldIndex(fieldOf(win().control(e)->use)))];
            std::memcpy(record() + field.offset, memory_.history.data() + field.offset,
                        field.width);
        }
        win().display();
    }

    void refresh() {
        rt::Window& w = win();
        if (w.acceptAll()) return;
        if (child_)
            child_->list->RefreshList();
        else
            w.display();
    }

    void formToolbar() {
        toolbarMode_ = 1;
        // Everything is switched off first, so that nothing the list enabled stays on. Requests
        // other than change and insert are left with History and perhaps Help.
        for (int b = tb::First; b <= tb::Last; ++b) tb::setDisabled(b, true);
        tb::setDisabled(tb::History, false);
        if (requestAtEntry == Change) {
            static constexpr std::pair<int, std::string_view> tips[] = {
                {tb::Bottom, "Save changes and go to last record"},
                {tb::Top, "Save changes and go to first record"},
                {tb::PageDown, "Save changes and page down to record"},
                {tb::PageUp, "Save changes and page up to record"},
                {tb::Down, "Save changes and go to next record"},
                {tb::Up, "Save changes and go to previous record"},
                {tb::Insert, "Save this record and add a new one"}};
            for (auto [b, tip] : tips) {
                tb::setDisabled(b, false);
                tb::setTip(b, tip);
            }
        } else if (requestAtEntry == Insert) {
            for (int b : {tb::Down, tb::Insert}) {
                tb::setDisabled(b, false);
                tb::setTip(b, "Save record and add another");
            }
        }
        // The toolbar's Help follows the form's own help button, which must therefore exist in the
        // window.
        tb::setDisabled(tb::Help, win().control(n_.help)->disabled);
        tb::redisplay();
    }

    void claimForList() {
        child_->actions->claimToolbar();
        toolbarMode_ = 2;
    }
};

} // namespace

// The form keeps a reference to the instance found here, so the instance must outlive the call.
std::function<void()> procedure(std::string_view name) {
    return common::procedureOf<Form>(instance(name));
}

} // namespace qv::forms
