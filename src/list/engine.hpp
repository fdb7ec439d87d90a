// The list engine: one page of a view in a list control. It keeps exactly the
// visible rows in a queue, each with its record's position, and reads further
// records only when the user moves past the edge of the page, so a page costs
// the same at the top of a million rows as at the bottom.
//
// The engine knows a list control, a view and a row layout; whether its owner
// is a table browse, a form's child list or a joined-view browse, it does not
// know. Owners hand it their data (ListSetup) and route their list's events
// to it. Operations keep the names and the shared state of a window
// procedure's local routines: none takes arguments.
#pragma once

#include "platform/runtime/file.hpp"
#include "platform/runtime/queue.hpp"
#include "platform/runtime/window.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::list {

// Incremental search on the first component of a sort order's key.
struct Locator {
    std::string_view field;                // "PER:ID"
    std::vector<std::string_view> clears;  // further key components, cleared first
};

struct SortOrder {
    std::string_view key;    // a key of the primary table, "PER:StaKey"
    std::string_view filter; // record filter, empty for none
    std::optional<Locator> locator;
};

// A field of a row: a field of one of the view's tables.
struct RowField {
    rt::Table* table = nullptr;
    std::string_view name;
};

// A range limit of a child list: the rows are the records whose linking
// field holds the parent's key field. The range variable keeps the parent's
// value as of the last reset, so that a changed parent key is noticed.
struct RangeLink {
    rt::Var variable; // the range variable, named in the sort order's filter
    rt::Var parent;   // the parent's key field
    rt::Var link;     // the child's linking field, in the view's record buffer
};

struct ListSetup {
    rt::Window* window = nullptr;
    int list = 1;                        // the list control
    int sheet = 0;                       // the sheet whose tabs choose the sort order; 0 = none
    rt::View* view = nullptr;            // read in the sort order's key of its primary table
    std::vector<SortOrder> orders;       // sort order 1 to n
    std::string_view sqlFilter;          // handed to the view after every open
    std::vector<RowField> shown;         // the list's columns, in order
    std::vector<RowField> extra;         // what else restores the record buffers
    std::string_view tableName;          // named when a read fails
    std::vector<int> rowButtons;         // disabled while the list is empty (Change, Delete)
    bool selectMode = false;             // the first page starts at the caller's record
    std::function<void()> popup;         // a right click on the list
    std::vector<RangeLink> range;        // a child list's range limit; empty for none
    int sqlLine = 0;                     // shows the SQL of the last page read; 0 none
};

class Engine {
public:
    explicit Engine(ListSetup setup);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The list state, named as the owners and the tests read it.
    std::int32_t RowCount = 0;
    std::int32_t CurrentRow = 0;
    std::int32_t RowsToRead = 0;
    std::uint8_t ReadDirection = 2;
    std::int32_t CurrentEvent = 0;
    std::uint8_t SortOrder = 0;
    std::uint8_t PreviousSortOrder = 0;
    std::uint8_t LocateMode = 0;
    std::uint8_t RebuildMode = 0;
    std::uint8_t AddRows = 0;
    std::uint8_t SkipEdgeRecord = 0;
    std::string AnchorPosition;
    std::uint8_t ThumbPercent = 0;
    std::int32_t ForceRefresh = 0;
    std::uint8_t SelectionPosted = 0;

    static constexpr std::uint8_t Backwards = 1, Forwards = 2;

    void StoreRow();
    void LoadRow();
    void ReopenView();
    void LocateRecord();
    void RebuildPage();
    void ReadRows();
    void RereadHighlighted();
    void MoveOneRow();
    void MovePage();
    void MoveToEnd();
    void HandleScroll(int event);
    void HandleThumbDrag();
    void HandleNewSelection();
    void ChooseSortOrder();
    void RefreshList();
    // The list's height changed: the page takes as many rows as now fit,
    // reading only the rows it gains, and the highlight keeps its row where
    // that still fits (else it comes to the last row).
    void Resized();
    void PostSelectionEvent();
    // A key the owner does not take itself: the sort order's locator.
    void Locate();
    // The SQL line says what the view sent for the last page read.
    void ShowSql();

    // What the owners need besides the operations.
    int pageSize() const; // read from the control every time: the window may have been resized
    rt::Queue& queue() { return queue_; }
    rt::View& view() { return *setup_.view; }
    const rt::Key& key() const; // of the sort order in force
    std::string rowPosition(std::int32_t row); // of a row in the queue
    const ListSetup& setup() const { return setup_; }

private:
    static rt::Layout rowLayout(const ListSetup& s);
    rt::Control& list() { return *setup_.window->control(setup_.list); }
    const struct SortOrder& order() const;
    enum class Start { Key, KeyValue, Position };
    void openView(Start from, std::string_view position = {});
    void enableRowButtons(bool enable);
    void clearPrimary();
    void freeQueue();
    bool getRow(std::int32_t row);
    void readRows();
    void primeLinks();
    bool rangeMoved() const;
    void takeRange();
    void chooseInRange();

    ListSetup setup_;
    rt::Queue queue_;
    std::vector<rt::Var> fields_; // record-buffer side of each row field, in row order
    std::size_t markField_ = 0, positionField_ = 0;
    std::vector<const rt::Key*> keys_; // per sort order
    bool readFailed_ = false;          // a read failed and was reported: the window closes
    // A shown text the database holds longer than its field: found while
    // rows are stored, told once per window when the page is read.
    struct Cut {
        std::string_view field;
        std::string full, shown;
    };
    std::optional<Cut> cut_;
    std::vector<std::size_t> shownFields_; // each shown field's index in its table
    bool toldCut_ = false;
    void noteCut();
    void tellCut();
};

} // namespace qv::list
