#include "app/host.h"

#include <cstdio>

int runDesktop(int&, char**, const QStringList&)
{
    // PLACEHOLDER until the window lands: the desktop mode is not built yet.
    std::fputs("Murmurline's window is not built yet; only --test works.\n", stderr);
    return 1;
}
