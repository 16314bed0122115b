#include "menubar/status_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The icons are compiled into this static library; its resource is
// registered by name, since nothing else refers to it. At file scope, as
// the macro asks.
static void registerStatusIcons() {
    Q_INIT_RESOURCE(icons);
}

namespace corridex {

const char* statusIconResource(PathState state) {
    switch (state) {
    case PathState::aggregationReady:
        return ":/menubar/aggregation_ready.svg";
    case PathState::onePath:
        return ":/menubar/one_path.svg";
    case PathState::noUsablePath:
        return ":/menubar/no_usable_path.svg";
    case PathState::checking:
        break;
    }
    return ":/menubar/checking.svg";
}

const char* statusIconResource(PathState paths, TunnelState tunnel) {
    switch (tunnel) {
    case TunnelState::carrying:
        return ":/menubar/tunnel_carrying.svg";
    case TunnelState::relayNotReady:
        return ":/menubar/tunnel_relay_not_ready.svg";
    case TunnelState::off:
        break;
    }
    return statusIconResource(paths);
}

QIcon statusIcon(PathState state) {
    return statusIcon(state, TunnelState::off);
}

QIcon statusIcon(PathState paths, TunnelState tunnel) {
    static const bool registered = (registerStatusIcons(), true);
    (void)registered;
    QSvgRenderer renderer(QString::fromLatin1(statusIconResource(paths, tunnel)));
    QIcon icon;
    // The menu bar's 16 and 22 points at 1x and 2x, and the larger trays.
    for (const int size : {16, 22, 32, 44, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
#if defined(Q_OS_MACOS)
    icon.setIsMask(true); // a template image: the menu bar draws it in its own colour
#endif
    return icon;
}

} // namespace corridex
