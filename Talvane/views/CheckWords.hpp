#pragma once

#include "Talvane/views/LiveTracker.hpp"
#include "core/diagnosis/CheckRow.hpp"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvane {

class LiveMeters;
class TextBlock;

// One quiet line naming what is off but not (yet) a finding: "Noticed, not a
// problem yet: " and the plain names of those rows. Shows nothing when there
// are none.
class CheckWords : public QWidget {
public:
    explicit CheckWords(QWidget* parent = nullptr);

    // The sentence for these rows: the rows not raised whose status is fair or
    // poor, in table order; none when there are none.
    static std::optional<std::string> line(const std::vector<CheckRow>& rows);

    void set(const std::vector<CheckRow>& rows);
    // Whether the section holding the line wants it at all; even then an empty
    // line stays hidden, so that it leaves no gap in its section.
    void setWanted(bool wanted);

private:
    void showIfSaid();

    std::vector<CheckRow> rows_;
    bool wanted_ = true;
    QWidget* symbol_;
    TextBlock* text_;
};

// The words line over the live check rows, redrawn as they change.
class ChecksInWords : public CheckWords {
public:
    ChecksInWords(const LiveMeters& live, std::shared_ptr<DispatchQueue> mainQueue, QWidget* parent = nullptr);

private:
    std::shared_ptr<LiveTracker> tracker_;
};

} // namespace talvane
