// The status item's icons, one per path state, drawn from the project's
// SVG mark at the sizes menu bars and trays use. Distinct by shape as well
// as colour, so that the Mac's template images (shape only, in the menu
// bar's own light or dark) still tell them apart.
#pragma once

#include "app/path_state.h"
#include "app/tunnel_state.h"

#include <QIcon>

namespace corridex {

QIcon statusIcon(PathState state);

// The resource the state's icon is drawn from (":/menubar/one_path.svg").
const char* statusIconResource(PathState state);

// While the tunnel runs its state is the icon (on and carrying, or the
// relay not ready); off, the paths' state is.
QIcon statusIcon(PathState paths, TunnelState tunnel);
const char* statusIconResource(PathState paths, TunnelState tunnel);

} // namespace corridex
