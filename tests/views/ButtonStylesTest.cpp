/*
 * Tests ButtonLook::make, the function that turns a button kind, hover amount, pressed and enabled
 * flags and an appearance into a fill, opacity, underline, colours and size. It also tests
 * StyledButton and IconButton, which draw with it. A table pins the fill alpha per kind and state.
 * Enter and leave events are sent straight to a button to follow its hover flag. An icon is
 * rendered into an image and its pixels are counted. The last test routes Qt's messages into a
 * vector to prove that hover values outside 0 to 1 raise no warnings.
 */
#include "Talvane/views/ButtonStyles.hpp"

#include "Talvane/views/Theme.hpp"
#include "tests/support/QtApp.hpp"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace talvane;

TEST(ButtonStyles, LookByKindAndState) {
    test::qtApp();
    const Appearance a = Appearance::light;
    struct Case {
        ButtonKind kind;
        double hover;
        bool pressed, enabled;
        double backgroundAlpha; // -1: no fill
        double opacity;
        bool underline;
    };
    // Primary fills fully and fades to 0.88 at full hover; disabled, it keeps the full fill and
    // fades the whole button to 0.4. Pressed secondary deepens to 0.18 and dims to 0.75. Quiet
    // never fills and underlines on hover. Icon goes from an invisible fill to 0.08.
    const Case cases[] = {
        {ButtonKind::primary, 0, false, true, 1.0, 1.0, false},
        {ButtonKind::primary, 1, false, true, 0.88, 1.0, false},
        {ButtonKind::primary, 0, true, false, 1.0, 0.4, false}, // disabled: full accent, faded whole
        {ButtonKind::secondary, 0, false, true, 0.12, 1.0, false},
        {ButtonKind::secondary, 1, true, true, 0.18, 0.75, false},
        {ButtonKind::quiet, 0, false, true, -1, 1.0, false},
        {ButtonKind::quiet, 1, false, true, -1, 1.0, true},
        {ButtonKind::icon, 0, false, true, 0.0, 1.0, false},
        {ButtonKind::icon, 1, false, true, 0.08, 1.0, false},
    };
    for (const Case& c : cases) {
        // The row's index, from the pointer difference, names the failing case.
        SCOPED_TRACE(static_cast<int>(&c - cases));
        const ButtonLook look = ButtonLook::make(c.kind, c.hover, c.pressed, c.enabled, a);
        if (c.backgroundAlpha < 0) {
            EXPECT_FALSE(look.background.has_value());
        } else {
            ASSERT_TRUE(look.background.has_value());
            // Alpha is stored in 8 bits, so 0.88 comes back as 224/255, about 0.878; hence the
            // tolerance.
            EXPECT_NEAR(look.background->alphaF(), c.backgroundAlpha, 0.005);
        }
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
        EXPECT_EQ(look.underline, c.underline);
    }
    const ButtonLook primary = ButtonLook::make(ButtonKind::primary, 0, false, true, a);
    EXPECT_EQ(primary.foreground, QColor(Qt::white));
    // rgb() drops alpha, so only the hue is compared with the theme accent.
    EXPECT_EQ(primary.background->rgb(), Theme::accent(a).rgb());
    EXPECT_EQ(primary.minimumHeight, 32);
    EXPECT_EQ(primary.horizontalPadding, 14);
    EXPECT_EQ(ButtonLook::make(ButtonKind::secondary, 0, false, true, a).foreground, Theme::accent(a));
}

TEST(ButtonStyles, HoverFollowsThePointerOnlyWhileEnabled) {
    test::qtApp();
    StyledButton button(ButtonKind::primary, "Check my mic");
    const auto enter = [&] {
        // Local, scene and global positions are all the same point; sendEvent delivers
        // synchronously, so no event loop is needed.
        QEnterEvent event(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
        QApplication::sendEvent(&button, &event);
    };
    const auto leave = [&] {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&button, &event);
    };
    // Entering while disabled must not set hover; the leave clears any state before the button is
    // enabled again.
    button.setEnabled(false);
    enter();
    EXPECT_FALSE(button.hovered());
    leave();
    button.setEnabled(true);
    enter();
    EXPECT_TRUE(button.hovered());
    leave();
    EXPECT_FALSE(button.hovered());

    // The height matches the look's minimum of 32, and the width grows with the text.
    const QSize size = button.sizeHint();
    EXPECT_GE(size.height(), 32);
    StyledButton longer(ButtonKind::primary, "Check my mic again, please");
    EXPECT_GT(longer.sizeHint().width(), size.width());
}

TEST(ButtonStyles, IconButtonIsARoundTargetDrawnInItsTint) {
    test::qtApp();
    const QColor red(220, 30, 30);
    // The second argument serves as both tooltip and accessible name, checked below.
    IconButton tinted("pin.fill", "Keep the panel open", red);
    EXPECT_EQ(tinted.sizeHint(), QSize(28, 28));
    EXPECT_EQ(tinted.toolTip(), "Keep the panel open");
    EXPECT_EQ(tinted.accessibleName(), "Keep the panel open");
    tinted.resize(tinted.sizeHint());
    // Qt renders into premultiplied ARGB; converting afterwards makes the colour channels
    // comparable with plain thresholds.
    QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    tinted.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    image = image.convertToFormat(QImage::Format_ARGB32);
    int redInk = 0, otherInk = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 28; ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            // Pixels under half opacity are skipped: the transparent background and antialiased
            // edges.
            if (c.alpha() < 128) continue;
            (c.red() > 150 && c.green() < 80 && c.blue() < 80 ? redInk : otherInk) += 1;
        }
    // The glyph must leave at least 20 strong red pixels, and every mostly opaque pixel must be in
    // the tint.
    EXPECT_GT(redInk, 20);
    EXPECT_EQ(otherInk, 0);
}

namespace {

// Qt's message handler is a plain function pointer that cannot capture, so the target vector is
// reached through this pointer; null means nothing is collected.
std::vector<std::string>* capturedWarnings = nullptr;

void captureWarning(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (capturedWarnings) capturedWarnings->push_back(message.toStdString());
}

} // namespace

// The hover spring overshoots on its way back to 0 (and past 1 on its way
// in): the fill's alpha must stay a colour Qt takes, without a warning.
TEST(ButtonStyles, AnOvershootingHoverKeepsTheFillAValidColourWithoutWarnings) {
    test::qtApp();
    std::vector<std::string> warnings;
    capturedWarnings = &warnings;
    // The previous handler is restored below; EXPECT failures do not abort, so the restore is
    // always reached.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    // 4 kinds times 3 hover values times 2 appearances gives 24 looks.
    for (const ButtonKind kind : {ButtonKind::primary, ButtonKind::secondary, ButtonKind::quiet, ButtonKind::icon})
        for (const double hover : {-0.0116, -0.2, 1.05})
            for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
                const auto look = ButtonLook::make(kind, hover, false, true, appearance);
                if (look.background) {
                    EXPECT_TRUE(look.background->isValid()) << hover;
                }
            }
    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
    EXPECT_EQ(warnings, std::vector<std::string>{});
    // At hover -0.0116 a primary fill stays fully opaque rather than going past its resting value.
    EXPECT_EQ(ButtonLook::make(ButtonKind::primary, -0.0116, false, true, Appearance::light).background->alpha(), 255);
}
