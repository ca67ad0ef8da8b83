#pragma once

#include "Talvane/views/LiveTracker.hpp"
#include "core/diagnosis/CheckRow.hpp"

#include <QWidget>

#include <memory>
#include <vector>

namespace talvane {

class LiveMeters;

// Every check row in a grid of two columns, in table order across: a dot in
// the row's status colour, its name and, at the column's trailing edge, its value.
class ChecksRows : public QWidget {
public:
    explicit ChecksRows(QWidget* parent = nullptr);

    // The rows cut into consecutive pairs; with an odd count the last pair has one.
    static std::vector<std::vector<CheckRow>> pairs(const std::vector<CheckRow>& rows);

    void set(const std::vector<CheckRow>& rows);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<CheckRow> rows_;
};

// The grid over the live check rows, redrawn as they change.
class ChecksGrid : public ChecksRows {
public:
    ChecksGrid(const LiveMeters& live, std::shared_ptr<DispatchQueue> mainQueue, QWidget* parent = nullptr);

private:
    std::shared_ptr<LiveTracker> tracker_;
};

} // namespace talvane
