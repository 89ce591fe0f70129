#pragma once

// Makes the bodies' view seam read the real viewport and cursor of
// windowHandle. Idempotent.
void installSdlViewSeam();
