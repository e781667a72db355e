#pragma once

namespace desk {

// What assistive technology gets from the Desk beyond Qt Quick 6.4's own accessibility:
// - Positions and sizes in screen pixels, which AT-SPI clients on X11 read and ask about; Qt
//   Quick answers in its scaled units, so at 125 % a screen magnifier or a screen reader's mouse
//   review would look a quarter off. On Wayland, where a window's content has no screen
//   position and its units are the compositor's own, positions stay as Qt Quick gives them.
// - The press action of the Desk's buttons, check box, menus and lists, which Qt Quick
//   Controls 6.4 offers for some and carries out for none: a screen reader's "activate" presses
//   them as the Space key does.
// - A menu's title in the menu bar is a menu item of the bar, not a second menu bar.
// Installs once; later calls only keep it ahead of factories installed since.
void installAccessibility();

} // namespace desk
