#include "Talvane/views/ScrollBars.hpp"

#include <QEvent>
#include <QLayout>
#include <QObject>
#include <QScrollArea>
#include <QScrollBar>

namespace talvane::ScrollBars {

namespace {

// Qt's own test counts the content's minimum height, which can exceed the
// height it needs at the width it is given: the bar is switched on and off
// here instead, from the height for that width.
class Watcher : public QObject {
public:
    explicit Watcher(QScrollArea& area) : QObject(&area), area_(area) {}

    void sync() {
        const Qt::ScrollBarPolicy policy = overflows(area_) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (area_.verticalScrollBarPolicy() != policy) area_.setVerticalScrollBarPolicy(policy);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::ChildAdded && watched == area_.viewport())
            if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
                child->installEventFilter(this);
        if (type == QEvent::Resize || type == QEvent::LayoutRequest || type == QEvent::Show) sync();
        return QObject::eventFilter(watched, event);
    }

private:
    QScrollArea& area_;
};

} // namespace

bool overflows(const QScrollArea& area) {
    const QWidget* content = area.widget();
    if (content == nullptr) return false;
    const int width = area.viewport()->width();
    const int needed = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    return needed > area.viewport()->height();
}

void thin(QScrollArea& area) {
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 8px 2px 8px 0; }"
                       "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 0.55); border-radius: 3px;"
                       " min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    auto* watcher = new Watcher(area);
    area.installEventFilter(watcher);
    area.viewport()->installEventFilter(watcher);
    // The content, set now or later, is watched for its own layout requests.
    if (area.widget() != nullptr) area.widget()->installEventFilter(watcher);
}

} // namespace talvane::ScrollBars
