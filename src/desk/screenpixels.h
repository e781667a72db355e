#pragma once

namespace desk {

// Assistive technology on X11 reads positions and sizes in screen pixels, and points it asks
// about are screen pixels too; Qt Quick 6.4 answers in its scaled units, so at 125 % a screen
// magnifier or a screen reader's mouse review would look a quarter off. This makes the Desk's
// accessible windows and items answer in screen pixels. On Wayland, where a window's content
// has no screen position and its units are the compositor's own, nothing changes. Installs
// once; later calls only keep it ahead of factories installed since.
void reportScreenPixels();

} // namespace desk
