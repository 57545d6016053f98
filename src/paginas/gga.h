// SPDX-License-Identifier: MIT
// GGA sentence handler: turns each received line into what the window shows.
#pragma once

// Handles the line now in VARI. A GGA line of a talker read (EsLineaGGA: one
// beginning with "$GPGG"; with every talker, with "$", two capital letters
// and "GG") fills value boxes 0 to 7 and the "GPS ok" lamp, and logs the fix
// while the store flag is set; any line repaints the lamps and presents the
// frame. While another
// page shows, the boxes, the lamp's state and the log are kept up the same
// and only the painting and the presenting wait.
void ProcesoEntradas();
