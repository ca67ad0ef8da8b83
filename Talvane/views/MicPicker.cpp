/*
 * Builds the mic picker, a name button that opens a list of mics, and the row label shared by mic
 * lists. MicPicker::set stores the values, updates the name and its accessible name, and when the
 * rows or the choice change trims the picture cache and refreshes an open list. The dropdown calls
 * makeRows whenever it needs the list; makeRows pairs the static rows() with a label per row. Row
 * 0 is always the automatic choice, so list row i after it stands for values_.rows[i - 1].
 */
#include "Talvane/views/MicPicker.hpp"

#include "Talvane/views/DevicePicture.hpp"
#include "Talvane/views/Dropdown.hpp"
#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace talvane {

namespace {

// A 22-point picture in a 26-point frame leaves 2 points on each side.
constexpr double pictureSize = 22;
constexpr int pictureFrame = 26;

QColor primary(Appearance a) { return Theme::labelColor(a); }
QColor secondary(Appearance a) { return Theme::secondaryLabel(a); }

// A device's picture, centred in its frame.
class PictureView : public QWidget {
public:
    // Fixed at the frame size so rows line up whatever the picture.
    PictureView(DeviceFacts device, QWidget* parent) : QWidget(parent), device_(std::move(device)) {
        setFixedSize(pictureFrame, pictureFrame);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double inset = (pictureFrame - pictureSize) / 2;
        DevicePicture::paint(painter, QRectF(inset, inset, pictureSize, pictureSize), device_,
                             ViewEnvironment::appearance(this), ViewEnvironment::isSnapshot(this));
    }

private:
    DeviceFacts device_;
};

// A picture or symbol, then a title over a one-line caption, then a spacer:
// the start of every row of a mic list.
QHBoxLayout* rowStart(QWidget* picture, const QString& title, const QString& caption, QWidget* owner) {
    // The layout is installed on owner; callers add their trailing widgets to the returned row,
    // after the spacer.
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(picture, 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(1);
    words->addWidget(new TextBlock(title, Fonts::rounded(13, Fonts::Weight::medium), primary, false, owner));
    words->addWidget(new TextBlock(caption, Theme::captionFont(), secondary, false, owner));
    row->addLayout(words, 1);
    row->addSpacing(8);
    return row;
}

} // namespace

// "Best" appears only for a row marked best; the chip is always added, hidden when there is no
// score, and told whether the score is stale.
MicRowLabel::MicRowLabel(const MicRowContent& row, QWidget* parent) : QWidget(parent) {
    auto* layout = rowStart(new PictureView(row.device, this), QString::fromStdString(row.device.name),
                            QString::fromStdString(row.detail), this);
    if (row.best) {
        auto* best = new TextBlock(
            QStringLiteral("Best"), Fonts::rounded(12, Fonts::Weight::semibold),
            [](Appearance a) { return Theme::levelColor(VerdictLevel::good, a); }, false, this);
        best->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(best, 0, Qt::AlignVCenter);
    }
    auto* chip = new ScoreChip(this);
    chip->set(row.score, row.stale);
    chip->setVisible(row.score.has_value());
    layout->addWidget(chip, 0, Qt::AlignVCenter);
}

// The automatic entry comes first, selected when the choice is automatic; each mic follows in the
// given order, selected when the choice for its uid equals the current one.
std::vector<MicPicker::Row> MicPicker::rows(const std::vector<MicRowContent>& mics, const DeviceChoice& choice) {
    std::vector<Row> rows;
    // One more than the mics, for the automatic entry.
    rows.reserve(mics.size() + 1);
    rows.push_back({DeviceChoice::automatic(), choice.isAutomatic()});
    for (const MicRowContent& mic : mics) {
        DeviceChoice device = DeviceChoice::device(mic.device.uid);
        const bool selected = device == choice;
        rows.push_back({std::move(device), selected});
    }
    return rows;
}

MicPicker::MicPicker(std::function<void(const DeviceChoice&)> choose, QWidget* parent)
    : QWidget(parent), choose_(std::move(choose)) {
    auto* label = new QWidget;
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(6);
    name_ = new TextBlock(QString(), Theme::titleFont(), primary, true, label);
    labelRow->addWidget(name_);
    // Level with the first line of the name, which may wrap.
    auto* chevron = new SymbolView("chevron.down", 11, secondary, label);
    auto* chevronColumn = new QVBoxLayout;
    // Half the gap between the title's line height and the chevron's height: a 17-point line and
    // an 11-point chevron give a 3-point top margin; a negative gap is clamped to 0.
    const double drop = (QFontMetricsF(Theme::titleFont()).height() - chevron->sizeHint().height()) / 2;
    chevronColumn->setContentsMargins(0, std::max(0, static_cast<int>(drop)), 0, 0);
    chevronColumn->addWidget(chevron);
    // The stretch keeps the chevron at the top when the name wraps to more lines.
    chevronColumn->addStretch(1);
    labelRow->addLayout(chevronColumn);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The list is built on demand by makeRows, which receives the dropdown's close callback.
    dropdown_ = new Dropdown(
        Dropdown::Opens::below, listWidth, false, QStringLiteral("Choose the mic to listen to"), label,
        [this](std::function<void()> close) { return makeRows(close); }, this);
    layout->addWidget(dropdown_);
    layout->addStretch(1); // the button is as wide as its label, the chevron right after the name
    // A long name wraps rather than widening the panel.
    QSizePolicy wrapping(QSizePolicy::Preferred, QSizePolicy::Preferred);
    wrapping.setHeightForWidth(true);
    // Height-for-width lets the button grow taller for a wrapped name.
    dropdown_->button()->setSizePolicy(wrapping);
    // The prefix alone until the first set() supplies a name.
    dropdown_->button()->setAccessibleName(QStringLiteral("Mic: "));
}

void MicPicker::set(const Values& values) {
    // Compared before values_ is overwritten; a change of name alone does not rebuild the list.
    const bool rowsChanged = values.rows != values_.rows || values.choice != values_.choice;
    values_ = values;
    const QString name = QString::fromStdString(values_.name);
    name_->setText(name);
    dropdown_->button()->setAccessibleName(QStringLiteral("Mic: ") + name);

    if (rowsChanged) {
        // The picture cache keeps only the mics that are still around.
        std::vector<std::string> present;
        present.reserve(values_.rows.size());
        for (const MicRowContent& row : values_.rows) present.push_back(row.device.uid);
        // Passes the uids of all current rows, so pictures of mics that left are dropped.
        DevicePicture::keepOnly(present);
        if (dropdown_->isOpen()) dropdown_->refresh();
    }
    // A new name can change the picker's size.
    updateGeometry();
}

QWidget* MicPicker::makeRows(const std::function<void()>& close) {
    auto* list = new QWidget;
    auto* stack = new QVBoxLayout(list);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    const std::vector<Row> rows = MicPicker::rows(values_.rows, values_.choice);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QWidget* content = nullptr;
        if (i == 0) {
            content = new QWidget;
            // The call's mic row shows a symbol in place of a device picture.
            rowStart(new SymbolView("phone.bubble", 15, secondary, nullptr, pictureFrame),
                     QStringLiteral("The call's mic"), QStringLiteral("Follows the mic your call app uses"), content);
        } else {
            // Minus one because list row 0 is the automatic entry.
            content = new MicRowLabel(values_.rows[i - 1]);
        }
        // The choice is handed on even when it is already the current one.
        auto action = [choose = choose_, choice = rows[i].choice, close] {
            choose(choice);
            close();
        };
        stack->addWidget(new DropdownRow(rows[i].selected, std::move(action), content));
    }
    return list;
}

} // namespace talvane
