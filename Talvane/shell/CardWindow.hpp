#pragma once

#include <QWidget>

#include <memory>

namespace talvane {

class DesktopWatch;

// A frameless window around a view tree that draws a rounded card. Its ground
// is clear, so how the corners look depends on the desktop: with a
// compositing manager the window keeps a clear margin around the card and
// draws there a soft shadow that follows the card's outline; without one
// clear pixels would show black, so the window is shaped to the outline
// instead. The window follows the compositing manager as it comes and goes.
// Framed, it is an ordinary window of the window manager: square and opaque.
class CardWindow : public QWidget {
public:
    // Room for the shadow on each side, with a compositing manager.
    static constexpr int shadowMargin = 16;

    CardWindow(double radius, Qt::WindowFlags flags);
    ~CardWindow() override;

    // The card on screen, in Qt's global coordinates; the window is larger
    // by the shadow's margin when it has one.
    QRect cardGeometry() const;
    void setCardGeometry(const QRect& card);
    void resizeCard(const QSize& card);
    bool hasShadow() const { return shadow_; }
    // An ordinary window in the window manager's frame, or the floating card.
    void setFramed(bool framed, Qt::WindowFlags flags);
    bool framed() const { return framed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void shape();
    QMargins margins() const;

    double radius_;
    bool shadow_ = false;
    bool framed_ = false;
    std::shared_ptr<void> watch_;
};

} // namespace talvane
