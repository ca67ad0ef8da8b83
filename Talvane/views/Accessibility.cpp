/*
 * Lets a widget be marked so that assistive technology sees it as one static-text element.
 * readAsOne sets a dynamic property on the widget. A factory, installed once on first use, answers
 * with a childless interface for any widget carrying that property.
 */
#include "Talvane/views/Accessibility.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace talvane::Accessibility {

namespace {

constexpr const char* oneElement = "talvaneReadAsOne";

// Reports no children, and no child at any index or point, so nothing inside the widget can be
// reached on its own.
class OneElement : public QAccessibleWidget {
public:
    explicit OneElement(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }
    QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }
};

QAccessibleInterface* oneElementFactory(const QString& /*className*/, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->property(oneElement).toBool()) return new OneElement(widget);
    return nullptr;
}

} // namespace

void readAsOne(QWidget& widget) {
    // A function-local static runs its initialiser once, so the factory is installed on the first
    // call only, even if calls come from several threads.
    static const bool installed = [] {
        QAccessible::installFactory(oneElementFactory);
        return true;
    }();
    (void)installed;
    widget.setProperty(oneElement, true);
}

} // namespace talvane::Accessibility
