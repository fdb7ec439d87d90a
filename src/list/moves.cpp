// What the user does to a list: scrolling, the thumb, a new highlighted row,
// a new tab, and the locator.
#include "list/engine.hpp"

#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <cstring>

namespace qv::list {

namespace ev = rt::ev;

void Engine::MoveOneRow() {
    bool up = CurrentEvent == ev::ScrollUp;
    if (up ? CurrentRow > 1 : CurrentRow < RowCount) {
        CurrentRow += up ? -1 : 1;
        RowsToRead = 0;
        return;
    }
    // At the edge of the page: the page shifts by one record, the highlight stays on the edge.
    RowsToRead = 1;
    ReadDirection = up ? Backwards : Forwards;
    ReadRows();
    if (RowsToRead == 0) CurrentRow = up ? 1 : RowCount;
}

void Engine::MovePage() {
    bool up = CurrentEvent == ev::PageUp;
    RowsToRead = pageSize();
    ReadDirection = up ? Backwards : Forwards;
    ReadRows();
    if (RowsToRead > 0)
        CurrentRow = up ? std::max(1, CurrentRow - RowsToRead)
                        : std::min(RowCount, CurrentRow + RowsToRead);
}

void Engine::MoveToEnd() {
    bool top = CurrentEvent == ev::ScrollTop;
    freeQueue();
    ReopenView();
    RowsToRead = pageSize();
    ReadDirection = top ? Forwards : Backwards;
    ReadRows();
    CurrentRow = top ? std::min(1, RowCount) : RowCount;
    // The table may have been emptied or filled since the page was read.
    if (RowCount == 0) clearPrimary();
    enableRowButtons(RowCount > 0);
}

void Engine::HandleScroll(int event) {
    // An empty list has no page to move, but its table may have been filled
    // under it since it was read (Populate Database, another station): the
    // first or the last page is read again from the table.
    if (RowCount == 0 && event != ev::ScrollTop && event != ev::ScrollBottom) return;
    CurrentEvent = event;
    switch (event) {
    case ev::ScrollUp:
    case ev::ScrollDown: MoveOneRow(); break;
    case ev::PageUp:
    case ev::PageDown: MovePage(); break;
    case ev::ScrollTop:
    case ev::ScrollBottom: MoveToEnd(); break;
    default: return;
    }
    list().selected = CurrentRow;
    PostSelectionEvent();
    bool up = event == ev::ScrollUp || event == ev::PageUp;
    ThumbPercent = 50;
    if (RowCount != pageSize())
        ThumbPercent = 0; // everything fits
    else if (event == ev::ScrollTop || event == ev::ScrollBottom)
        ThumbPercent = event == ev::ScrollTop ? 0 : 100; // a jump to an end shows that end
    else if (RowsToRead > 0)
        ThumbPercent = up ? 0 : 100;
}

void Engine::HandleThumbDrag() {
    rt::Control& l = list();
    int dropped = l.thumb;
    l.thumb = ThumbPercent; // the thumb only ever shows where the page is
    if (dropped <= 1)
        setup_.window->post(ev::ScrollTop, setup_.list);
    else if (dropped == 100)
        setup_.window->post(ev::ScrollBottom, setup_.list);
}

void Engine::PostSelectionEvent() {
    if (SelectionPosted) return;
    SelectionPosted = 1;
    setup_.window->post(ev::NewSelection, setup_.list);
}

void Engine::HandleNewSelection() {
    SelectionPosted = 0;
    if (rt::runtime().keyCode() == rt::key::MouseRight) {
        // The click is used up: a later new selection of the engine's own
        // must not open the menu again.
        rt::runtime().clearKey();
        if (setup_.popup) setup_.popup();
        return;
    }
    if (RowCount > 0) {
        CurrentRow = std::clamp(list().selected, 1, RowCount);
        getRow(CurrentRow);
        LoadRow();
        bool full = RowCount == pageSize();
        if (list().vscroll != full) list().vscroll = full;
    }
    RefreshList();
}

bool Engine::rangeMoved() const {
    for (const RangeLink& r : setup_.range)
        if (std::memcmp(r.variable.data, r.parent.data, r.variable.width) != 0) return true;
    return false;
}

void Engine::takeRange() {
    for (const RangeLink& r : setup_.range) r.variable.copyFrom(r.parent);
}

// A child list follows its parent's key: a new key (or the first display)
// starts the page at the first child, a forced refresh locates afresh.
void Engine::chooseInRange() {
    PreviousSortOrder = SortOrder;
    SortOrder = 1;
    if (PreviousSortOrder == 0 || rangeMoved()) {
        takeRange();
        RereadHighlighted();
        ReopenView();
        freeQueue();
        RebuildMode = 3;
        RebuildPage();
        PostSelectionEvent();
    } else if (ForceRefresh) {
        takeRange();
        RereadHighlighted();
        ReopenView();
        LocateMode = 2;
        LocateRecord();
    }
    if (RowCount > 0 && getRow(CurrentRow)) LoadRow();
}

void Engine::ChooseSortOrder() {
    if (!setup_.range.empty()) return chooseInRange();
    PreviousSortOrder = SortOrder;
    auto n = static_cast<int>(setup_.orders.size());
    int tab = 1;
    if (const rt::Control* sheet = setup_.sheet ? setup_.window->control(setup_.sheet) : nullptr)
        tab = sheet->choice;
    // The first tab shows the last sort order (the primary key); tab k the order k - 1.
    SortOrder = static_cast<std::uint8_t>(n == 1 ? 1 : tab >= 2 && tab <= n ? tab - 1 : n);
    if (SortOrder == PreviousSortOrder && !ForceRefresh) {
        if (RowCount > 0 && getRow(CurrentRow)) LoadRow();
        return;
    }
    RereadHighlighted();
    ReopenView();
    if (PreviousSortOrder == 0 && !setup_.selectMode) {
        freeQueue();
        RebuildMode = 3;
        RebuildPage();
        PostSelectionEvent();
    } else {
        LocateMode = 2;
        LocateRecord();
    }
    if (RowCount > 0 && getRow(CurrentRow)) LoadRow();
}

void Engine::RefreshList() {
    if (setup_.window->acceptAll()) return;
    ChooseSortOrder();
    list().thumb = ThumbPercent;
    setup_.window->display();
    ForceRefresh = 0;
}

void Engine::Resized() {
    if (setup_.window->acceptAll()) return;
    // Nothing shown yet, a view no longer open, or a parent that moved:
    // the page is built afresh.
    if (RowCount == 0 || SortOrder == 0 || !view().isOpen() || rangeMoved()) {
        ForceRefresh = 1;
        RefreshList();
        return;
    }
    const int size = pageSize();
    CurrentRow = std::clamp(list().selected, 1, RowCount);
    // Fewer rows fit: those below go first, then those above the highlight.
    while (RowCount > size && RowCount > CurrentRow) {
        queue_.erase(static_cast<std::size_t>(RowCount));
        --RowCount;
    }
    while (RowCount > size) {
        queue_.erase(1);
        --RowCount;
        --CurrentRow;
    }
    // More rows fit: the records after the page, then (at the end of the
    // data) those before it, which move the highlight down with the page.
    if (RowCount < size) {
        RowsToRead = size - RowCount;
        ReadDirection = Forwards;
        ReadRows();
        if (RowsToRead > 0) {
            std::int32_t had = RowCount;
            ReadDirection = Backwards;
            ReadRows();
            CurrentRow += RowCount - had;
        }
        RowsToRead = 0;
    }
    if (RowCount == 0) { // the records went meanwhile
        ForceRefresh = 1;
        RefreshList();
        return;
    }
    list().selected = CurrentRow;
    if (getRow(CurrentRow)) LoadRow();
    if (RowCount != size) ThumbPercent = 0; // everything fits
    PostSelectionEvent();
    list().thumb = ThumbPercent;
    setup_.window->display();
}

void Engine::Locate() {
    if (RowCount == 0 || !order().locator) return;
    char ch = rt::runtime().keyChar();
    if (!ch) return;
    rt::Table& primary = *view().decl().primary;
    rt::Var field = primary.field(order().locator->field);
    auto starts = [&] {
        std::string t = rt::isText(field.type) ? field.text() : std::to_string(field.number());
        return !t.empty() && t.front() == ch;
    };
    if (starts()) {
        CurrentEvent = ev::ScrollDown;
        MoveOneRow();
        if (getRow(CurrentRow)) LoadRow();
    }
    if (starts()) {
        list().selected = CurrentRow;
        return;
    }
    field.setText(std::string(1, ch)); // text: the character and blanks; a number: its value
    for (std::string_view c : order().locator->clears) primary.field(c).clear();
    LocateMode = 2;
    LocateRecord();
}

} // namespace qv::list
