// talvane-views sheet DIR: the views one by one, each on a sheet of its own.

#include "Talvane/views/CardBackground.hpp"
#include "Talvane/views/CheckWords.hpp"
#include "Talvane/views/ChecksGrid.hpp"
#include "Talvane/views/FixControl.hpp"
#include "Talvane/views/LevelMeterView.hpp"
#include "Talvane/views/MicRing.hpp"
#include "Talvane/views/PartsView.hpp"
#include "Talvane/views/StreamSelfCheck.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "Talvane/views/VoiceTimeline.hpp"
#include "Talvane/views/WaveformView.hpp"
#include "platform/symbols/Symbols.hpp"
#include "tools/talvane-views/Common.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace talvane::viewstool {

namespace {

// Every symbol with its name under it.
class SymbolSheet : public QWidget {
public:
    // The grid is six cells of 120 by 64 pixels, and both sizeHint and paintEvent use these
    // constants, so the size asked for always fits every cell painted.
    static constexpr int columns = 6;
    static constexpr int cellWidth = 120;
    static constexpr int cellHeight = 64;

    QSize sizeHint() const override {
        // Rows are rounded up so a part-filled last row still gets room: 13 symbols give (13 + 5)
        // / 6 = 3 rows, a hint of 720 by 192.
        const auto rows = (static_cast<int>(Symbols::table().size()) + columns - 1) / columns;
        return {columns * cellWidth, rows * cellHeight};
    }

protected:
    // The card surface covers the whole widget first. Entries are then laid out in table order,
    // left to right and top to bottom. Each symbol is drawn at size 20 in the top 30 pixels of its
    // cell, with its text in a 10 point secondary colour below it.
    void paintEvent(QPaintEvent*) override {
        const Appearance appearance = ViewEnvironment::appearance(this);
        QPainter painter(this);
        Theme::paintCardSurface(painter, QRectF(rect()), std::nullopt, appearance);
        int i = 0;
        for (const Symbols::Entry& e : Symbols::table()) {
            // The index picks the cell: entry 7 lands in column 1, row 1, a cell starting at (120,
            // 64).
            const int column = i % columns;
            const int row = i / columns;
            const QRectF cell(column * cellWidth, row * cellHeight, cellWidth, cellHeight);
            Symbols::draw(painter, e.symbol, QRectF(cell.left(), cell.top() + 6, cellWidth, 30),
                          Theme::labelColor(appearance), 20);
            painter.setFont(Theme::roundedFont(10));
            painter.setPen(Theme::secondaryLabel(appearance));
            painter.drawText(QRectF(cell.left() + 2, cell.top() + 40, cellWidth - 4, 20), Qt::AlignCenter,
                             QString::fromUtf8(e.symbol.data(), static_cast<qsizetype>(e.symbol.size())));
            ++i;
        }
    }
};

// A column of views on one card, as the panel would hold them.
std::unique_ptr<QWidget> card(int width, const std::vector<QWidget*>& views) {
    // Adding the views to the layout reparents them onto content, and content is handed to the
    // CardBackground that the caller owns through the returned pointer.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    for (QWidget* view : views) column->addWidget(view);
    // Only the width is fixed; the height follows from the column of views.
    auto shown = std::make_unique<CardBackground>(content);
    shown->setFixedWidth(width);
    return shown;
}

// Live pictures over live values of their own, drawn as a snapshot (every
// motion at its end).
class LiveSheet : public QWidget {
public:
    // The given size is both applied at once and returned by sizeHint, so the sheet keeps the size
    // its children were placed for.
    explicit LiveSheet(QSize size) : size_(size) {
        ViewEnvironment::setSnapshot(*this, true);
        resize(size);
    }
    QSize sizeHint() const override { return size_; }

    // Each call makes a separate LiveMeters with the given meters, an empty Timeline and no check
    // rows. The vector holds unique_ptrs, so the returned reference stays valid as more are added,
    // for as long as the sheet lives.
    LiveMeters& live(const Meters& meters = Meters()) {
        return *lives_.emplace_back(std::make_unique<LiveMeters>(meters, Timeline(), std::vector<CheckRow>{}));
    }

private:
    QSize size_;
    std::vector<std::unique_ptr<LiveMeters>> lives_;
};

// The meter at -70, -30, -10 and 0 dB.
std::unique_ptr<QWidget> meters() {
    // There are four 60-pixel columns, and each 160-pixel meter sits 8 pixels down, so 8 + 160 + 8
    // gives the 176 height.
    auto sheet = std::make_unique<LiveSheet>(QSize(4 * 60, 176));
    int x = 8;
    for (const float db : {-70.0f, -30.0f, -10.0f, 0.0f}) {
        Meters m;
        m.levelDB = db;
        // The peak is always 3 dB over the level, so the 0 dB meter shows a +3 dB peak, while the
        // floor stays at -52 dB for all four.
        m.peakDB = db + 3;
        m.floorDB = -52;
        // Each meter reads its own LiveMeters, so the four levels do not mix.
        auto* meter = new LevelMeterView(sheet->live(m), sheet.get());
        meter->setGeometry(x, 8, 44, 160);
        meter->setListening(true);
        x += 60;
    }
    return sheet;
}

// The ring idle, good and poor (rows) with the halo at rest, half and full (columns).
std::unique_ptr<QWidget> rings() {
    // This is a 3 by 3 grid of 110-pixel cells; the offset of 19 centres each 72-pixel ring, since
    // 19 + 72 + 19 = 110.
    auto sheet = std::make_unique<LiveSheet>(QSize(3 * 110, 3 * 110));
    DeviceFacts mic;
    mic.uid = "usb";
    mic.name = "USB Microphone";
    mic.transport = Transport::usb;
    int row = 0;
    // Rows follow the verdict level and columns the halo energy, so "good" at 0.5 sits at (129,
    // 129).
    for (const VerdictLevel level : {VerdictLevel::idle, VerdictLevel::good, VerdictLevel::poor}) {
        int column = 0;
        for (const double energy : {0.0, 0.5, 1.0}) {
            auto* ring = new MicRing(sheet.get(), sheet.get());
            ring->setGeometry(19 + 110 * column, 19 + 110 * row, 72, 72);
            // Every cell shows the same USB mic, so only the level and the energy differ between
            // the pictures.
            ring->set(mic, level, nullptr);
            ring->halo()->setEnergy(energy);
            ++column;
        }
        ++row;
    }
    return sheet;
}

// The voice timeline over a generated talk.
std::unique_ptr<QWidget> timeline() {
    auto sheet = std::make_unique<LiveSheet>(QSize(520, 151));
    LiveMeters& live = sheet->live();
    // 150 ticks are appended in order before the view exists, and the waveform is refreshed once
    // they are all in.
    for (int i = 0; i < 150; ++i) live.append(StreamSelfCheck::tick(i));
    auto* view = new VoiceTimeline(live, sheet.get());
    view->setGeometry(0, 0, 520, 151);
    view->waveform()->refresh();
    return sheet;
}

// The entries are factories rather than widgets, so sheet() can build a fresh widget for every
// look; the list order is the order in which images are written.
std::vector<std::pair<QString, std::function<std::unique_ptr<QWidget>()>>> sheets() {
    return {
        {"symbols", [] { return std::make_unique<SymbolSheet>(); }},
        {"meter", meters},
        {"ring", rings},
        {"timeline", timeline},
        {"parts",
         [] {
             // Both views get a fix handler that does nothing and the same lines; only the second
             // is set with the flag true.
             auto* live = new PartsView([](const Fix&) {});
             live->set(partLinesShown(), false);
             auto* faded = new PartsView([](const Fix&) {});
             faded->set(partLinesShown(), true);
             return card(340, {live, faded});
         }},
        {"checks",
         [] {
             auto* words = new CheckWords();
             words->set(checkRowsShown());
             auto* grid = new ChecksRows();
             grid->set(checkRowsShown());
             return card(420, {words, grid});
         }},
        {"fixes",
         [] {
             std::vector<QWidget*> views;
             views.push_back(new FixControl(Fix::volume(true), [](const Fix&) {}));
             views.push_back(
                 new FixControl(Fix::useInput("usb", "USB Microphone with a long name"), [](const Fix&) {}));
             for (const FixStatus& status : {
                      FixStatus{"Applying…", false, true, std::nullopt},
                      FixStatus{"Raised the input volume to 80 %.", true, false, std::nullopt},
                      FixStatus{"Switched to USB Microphone. Your calls now use it.", true, false, "Use Desk Mic"},
                      FixStatus{"Undone.", false, false, std::nullopt},
                  }) {
                 // Each status in the list gets a line of its own with an empty PanelActions, and
                 // the lines are stacked under the two controls.
                 auto* line = new FixStatusLine(PanelActions{});
                 line->set(status);
                 views.push_back(line);
             }
             return card(360, views);
         }},
    };
}

} // namespace

// A missing folder returns 1 before anything is drawn. Otherwise every sheet is written once per
// entry in looks, named by the sheet name, a dash and the look's label. A failed write sets the
// status to 1 but the remaining images are still written.
int sheet(const QString& folder) {
    if (!folderExists(folder)) return 1;
    int status = 0;
    for (const auto& [name, make] : sheets()) {
        for (const auto& [appearance, label] : looks) {
            // A new widget is built for each look and destroyed at the end of the loop pass, so
            // nothing from one appearance carries into the next.
            const std::unique_ptr<QWidget> view = make();
            if (!writeImage(*view, name + QStringLiteral("-") + QString::fromUtf8(label), appearance, folder))
                status = 1;
        }
    }
    return status;
}

} // namespace talvane::viewstool
