/*
 * Keeps one page of a view's records as rows of a queue bound to a list control, and extends or
 * rebuilds that page by reading on from its edges. Reads are steered by shared fields: RowsToRead,
 * ReadDirection and AddRows say what to fetch, and the count left over in RowsToRead tells the
 * caller that the data ran out. Rows carry their view position, by which edges and the highlighted
 * record are found again. The tables' record buffers are shared with the caller: storing a row
 * copies out of them, loading one overwrites them. A view that is not open yields no rows.
 */
#include "list/engine.hpp"

#include "common/warnings.hpp"
#include "list/sql_line.hpp"
#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qv::list {

namespace {

// Must hold the longest position a view gives, since edges and anchors are compared as whole text.
constexpr std::uint16_t PositionWidth = 512;

rt::Var fieldOf(const RowField& f) { return f.table->field(f.name); }

} // namespace

// Row field i must match fields_[i], so the order is shown, extra, then the two added ones. With 3
// shown and 2 extra, the mark is field 5 and the position field 6.
rt::Layout Engine::rowLayout(const ListSetup& s) {
    rt::Layout layout;
    for (const auto* part : {&s.shown, &s.extra})
        for (const RowField& f : *part) {
            const rt::Field& tf = f.table->layout()[static_cast<std::size_t>(
                f.table->fieldIndex(f.name))];
            layout.append({tf.name, tf.type, tf.width});
        }
    layout.append({"MARK", rt::FieldType::Byte});
    layout.append({"POSITION", rt::FieldType::String, PositionWidth});
    return layout;
}

Engine::Engine(ListSetup setup) : setup_(std::move(setup)), queue_(rowLayout(setup_)) {
    if (!setup_.window || !setup_.view || setup_.orders.empty() ||
        !setup_.window->control(setup_.list))
        throw std::logic_error("a list needs a window, its list control, a view and a sort order");
    for (const auto* part : {&setup_.shown, &setup_.extra})
        for (const RowField& f : *part) fields_.push_back(fieldOf(f));
    for (const RowField& f : setup_.shown)
        shownFields_.push_back(static_cast<std::size_t>(f.table->fieldIndex(f.name)));
    markField_ = fields_.size();
    positionField_ = markField_ + 1;
    rt::Table& primary = *setup_.view->decl().primary;
    // Keys are kept in step with the orders, so one index serves both, and a missing key is found
    // here and not at the first opening.
    for (const struct SortOrder& o : setup_.orders) {
        const rt::Key* k = primary.key(o.key);
        if (!k) throw std::logic_error(std::string(primary.label()) + " has no key " +
                                       std::string(o.key));
        keys_.push_back(k);
    }
    // Bound last, so that a constructor that throws leaves the control with no pointer to a queue
    // that is gone.
    setup_.window->bindQueue(setup_.list, queue_);
}

const struct SortOrder& Engine::order() const {
    // Orders count from 1, and 0 means the first as well: 0 and 1 give index 0, 2 gives index 1.
    return setup_.orders[std::max<std::size_t>(SortOrder, 1) - 1];
}

const rt::Key& Engine::key() const { return *keys_[std::max<std::size_t>(SortOrder, 1) - 1]; }

int Engine::pageSize() const {
    // At least 1, so that a list too low for a single row still reads one.
    return std::max(1, setup_.window->control(setup_.list)->itemCapacity);
}

std::string Engine::rowPosition(std::int32_t row) {
    const std::byte* entry = queue_.at(static_cast<std::size_t>(row));
    if (!entry) return {};
    const rt::Field& f = queue_.layout()[positionField_];
    return rt::Var::of(const_cast<std::byte*>(entry), f).trimmed();
}

bool Engine::getRow(std::int32_t row) {
    // Checked before the cast, which would turn a negative row into a huge index.
    return row >= 1 && queue_.get(static_cast<std::size_t>(row));
}

void Engine::freeQueue() {
    queue_.free();
    RowCount = 0;
}

// ------------------------------------------------------------------ rows

void Engine::StoreRow() {
    // Copies what the table buffers hold now, so it must run right after the read, before anything
    // else moves them.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        std::memcpy(queue_.entry() + queue_.layout()[i].offset, fields_[i].data, fields_[i].width);
    queue_.field(positionField_).setText(view().position());
    noteCut();
}

void Engine::noteCut() {
    if (toldCut_ || cut_) return;
    for (std::size_t i = 0; i < shownFields_.size(); ++i)
        if (std::optional<std::string> full = setup_.shown[i].table->storedText(shownFields_[i])) {
            cut_ = Cut{setup_.shown[i].name, std::move(*full), fields_[i].trimmed()};
            return;
        }
}

// Once per window, when the rows are in place: a list that shows a value
// other than the stored one says so, so that the user never takes the cut
// text for the record's value.
void Engine::tellCut() {
    if (!cut_ || toldCut_) return;
    toldCut_ = true;
    std::string text = std::string(cut_->field) + " of a record in this list holds \"" +
                       cut_->full + "\", longer than the field can show: the list shows it as \"" +
                       cut_->shown + "\".  The record is still read, changed and deleted by the " +
                       "value the database holds.";
    cut_.reset();
    rt::runtime().message(std::move(text), "Value Shown Cut", rt::Icon::Information,
                          rt::button::Ok, rt::button::Ok);
}

void Engine::LoadRow() {
    // Takes the queue's current entry, so getRow must have fetched the wanted row first.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        std::memcpy(fields_[i].data, queue_.entry() + queue_.layout()[i].offset, fields_[i].width);
}

void Engine::clearPrimary() { view().decl().primary->clear(); }

void Engine::enableRowButtons(bool enable) {
    for (int b : setup_.rowButtons)
        enable ? setup_.window->enable(b) : setup_.window->disable(b);
}

// ------------------------------------------------------------------ the view

void Engine::primeLinks() {
    for (const RangeLink& r : setup_.range) r.link.copyFrom(r.parent);
}

void Engine::openView(Start from, std::string_view position) {
    rt::View& v = view();
    // A child list starts at the parent's first child.
    if (from != Start::Position) primeLinks();
    if (v.isOpen()) v.close();
    // Asks whether any order has a filter, not just the current one: changing to an order without
    // one must still set the empty filter, or the last order's would stay in force.
    bool filtered = std::any_of(setup_.orders.begin(), setup_.orders.end(),
                                [](auto& o) { return !o.filter.empty(); });
    auto open = [&] {
        switch (from) {
        case Start::Key: v.open(key()); break;
        case Start::KeyValue: v.openAtKey(key()); break;
        case Start::Position: v.openAt(key(), position); break;
        }
    };
    if (filtered) v.setFilter(order().filter);
    v.setSqlFilter(setup_.sqlFilter);
    open();
    if (!rt::errorCode()) return;
    // The warning tells the user the filters are ignored: the list reads on without them.
    common::showWarning(common::warning::ViewOpenError);
    if (!filtered && setup_.sqlFilter.empty()) return; // nothing to leave out: the same again
    v.setFilter({});
    v.setSqlFilter({});
    open();
    if (rt::errorCode()) common::showWarning(common::warning::ViewOpenError);
}

void Engine::ReopenView() { openView(Start::Key); }

void Engine::LocateRecord() {
    if (LocateMode == 3) {
        // The position comes from the record now in the primary table's buffer, so it is taken
        // before the view moves.
        AnchorPosition = view().decl().primary->position(key());
        openView(Start::Position, AnchorPosition);
    } else {
        openView(Start::KeyValue);
    }
    freeQueue();
    RowsToRead = 1;
    ReadDirection = Forwards;
    // One record is read but not stored, just to see whether there is any from here on. If so,
    // RowsToRead falls to 0 and the page starts at that record (mode 1); if not, it stays 1 and
    // the page is filled backwards from the end (mode 4).
    AddRows = 0;
    ReadRows();
    AddRows = 1;
    RebuildMode = RowsToRead == 1 ? 4 : 1;
    RebuildPage();
    PostSelectionEvent();
    LocateMode = 0;
}

void Engine::ReadRows() {
    readRows();
    ShowSql();
    tellCut();
}

void Engine::ShowSql() {
    if (setup_.sqlLine) showSql(*setup_.window, setup_.sqlLine, view().sent());
}

void Engine::readRows() {
    std::string edge;
    if (RowCount > 0) {
        edge = rowPosition(ReadDirection == Forwards ? RowCount : 1);
        // The view is set back on the edge row, so the first read may return that row again. It is
        // skipped only if its position matches: were the row deleted meanwhile, the first record
        // read is already a new one.
        view().reset(edge);
        SkipEdgeRecord = 1;
    } else {
        SkipEdgeRecord = 0;
    }
    while (RowsToRead > 0) {
        if (readFailed_) return; // reported once; the window is closing
        // A view that could not be opened was reported then, and yields nothing.
        if (!view().isOpen()) break;
        ReadDirection == Forwards ? view().next() : view().previous();
        if (int e = rt::errorCode()) {
            // The end of the data is no failure; RowsToRead keeps the number of rows still
            // missing.
            if (e == rt::err::NoRecord) break;
            readFailed_ = true;
            common::showWarning(common::warning::RecordRetrievalError, setup_.tableName);
            setup_.window->post(rt::ev::CloseWindow);
            return;
        }
        if (SkipEdgeRecord) {
            SkipEdgeRecord = 0;
            if (view().position() == edge) continue; // the edge row itself
        }
        if (AddRows == 1) {
            // Room is made at the end away from the reading. It loops because the list may have
            // shrunk: with 12 rows and a page of 8, five go, and the new row makes 8.
            while (RowCount > 0 && RowCount >= pageSize()) {
                queue_.erase(ReadDirection == Forwards ? 1 : static_cast<std::size_t>(RowCount));
                --RowCount;
            }
            queue_.clearEntry();
            StoreRow();
            ReadDirection == Forwards ? queue_.add() : queue_.add(1);
            ++RowCount;
        }
        --RowsToRead;
    }
    AddRows = 1;
}

void Engine::RebuildPage() {
    rt::runtime().setCursor(rt::Cursor::Wait);
    if (RebuildMode == 1) {
        // In mode 1 the record the view stands on becomes the first row. Otherwise the page keeps
        // its first row, and the highlighted one is remembered to be found again. Both are read
        // before the queue is freed, since the positions live in it.
        AnchorPosition = view().position();
        view().reset(AnchorPosition);
    } else if (RowCount > 0) {
        AnchorPosition = rowPosition(CurrentRow >= 1 && CurrentRow <= RowCount ? CurrentRow
                                                                                : RowCount);
        view().reset(rowPosition(1));
    } else {
        AnchorPosition.clear();
        ReopenView();
    }
    freeQueue();
    RowsToRead = pageSize();
    ReadDirection = RebuildMode == 4 ? Backwards : Forwards;
    ReadRows();
    if (!AnchorPosition.empty() && RowsToRead > 0) {
        // Near the end of the data: the page is topped up with the records before it.
        if (RowCount == 0) ReopenView();
        // With a page of 10 and 4 records left, the first read leaves RowsToRead at 6, and up to 6
        // earlier records go in front.
        ReadDirection = RebuildMode == 4 ? Forwards : Backwards;
        ReadRows();
    }
    if (RowCount == 0) {
        // With no row left the buffer is emptied, so that the last record shown does not linger
        // there as if it were selected.
        clearPrimary();
        CurrentRow = 0;
        enableRowButtons(false);
    } else {
        CurrentRow = 0;
        if (!AnchorPosition.empty())
            for (std::int32_t r = 1; r <= RowCount && !CurrentRow; ++r)
                if (rowPosition(r) == AnchorPosition) CurrentRow = r;
        // An anchor that is gone, or a page filled from the end, highlights the last row; a list
        // opened afresh highlights the first.
        if (!CurrentRow) CurrentRow = AnchorPosition.empty() && RebuildMode != 4 ? 1 : RowCount;
        list().selected = CurrentRow;
        getRow(CurrentRow);
        LoadRow();
        enableRowButtons(true);
    }
    rt::runtime().setCursor(rt::Cursor::Arrow);
    RebuildMode = 0;
}

void Engine::RereadHighlighted() {
    // Also needed for the clamp below, whose upper bound must not be less than 1.
    if (RowCount == 0) return;
    CurrentRow = std::clamp(list().selected, 1, RowCount);
    getRow(CurrentRow);
    // Armed before the read, so that a later change or delete can tell whether the record is still
    // as read.
    view().watch();
    view().reget(rowPosition(CurrentRow));
}

} // namespace qv::list
