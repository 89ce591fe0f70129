#pragma once

// Makes the bodies' view seam read the real viewport and cursor of
// windowHandle and apply look-at transforms with GLU. Idempotent.
void installSdlViewSeam();
