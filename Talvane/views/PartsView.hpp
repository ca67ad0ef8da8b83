#pragma once

#include "Talvane/engine/LiveMeters.hpp"
#include "platform/appearance/Appearance.hpp"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvane {

// The five-segment gauge of a part rating. `filled` segments are lit, in the
// colour of `quality` (1 worst to 5 best) or a neutral one without it.
class SegmentBar : public QWidget {
public:
    static constexpr int count = 5;

    explicit SegmentBar(QWidget* parent = nullptr);

    // The fill of segment `index` (0 to 4).
    static QColor segmentColor(int index, std::optional<int> filled, std::optional<int> quality, Appearance appearance);

    // Changes glide to the new colours.
    void set(std::optional<int> filled, std::optional<int> quality);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QColor, count> colors(Appearance appearance) const;

    std::optional<int> filled_;
    std::optional<int> quality_;
    // Where the glide started: the colours shown when the last change came.
    std::optional<std::array<QColor, count>> from_;
    QVariantAnimation glide_;
};

// One part line as shown: what each piece of the row says and how it looks.
struct PartRowContent {
    QString title;
    QString word;
    std::optional<VerdictLevel> wordLevel; // none: the secondary colour
    std::optional<Fix> improve;            // the "Improve" button's fix; none: no button
    QString improveHelp;
    QString improveAccessible;
    std::optional<QString> caption; // the limit, else the rating's sentence
    std::optional<int> filled;
    std::optional<int> quality;
    double opacity = 1;

    static PartRowContent make(const PartLine& line, bool faded);
};

// The rated parts, one row each: title, word, "Improve" when a fix can help,
// the gauge, and the sentence under it. Faded when the ratings are not current.
class PartsView : public QWidget {
public:
    PartsView(std::function<void(const Fix&)> apply, QWidget* parent = nullptr);

    void set(const std::vector<PartLine>& lines, bool faded);

private:
    std::vector<PartLine> lines_;
    bool faded_ = false;
    bool shown_ = false;
    std::function<void(const Fix&)> apply_;
    std::vector<SegmentBar*> bars_; // one per row, owned by its row
};

} // namespace talvane
